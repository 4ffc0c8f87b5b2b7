/*
 * Collects return addresses with backtrace and maps an address to its loaded object with dladdr.
 */
#include "platform/os/call_stack.hpp"

#include <dlfcn.h>
#include <execinfo.h>

namespace vaxo::platform {

std::vector<void*> captureCallStack(std::size_t maxFrames) {
    std::vector<void*> frames(maxFrames);
    const int count = maxFrames == 0 ? 0 : ::backtrace(frames.data(), static_cast<int>(maxFrames));
    // backtrace returns how many slots it filled: 5 of 64 leaves a vector of 5.
    frames.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
    return frames;
}

std::string moduleFileName(const void* address) {
    Dl_info info{};
    // dladdr returns 0 when no loaded object contains the address.
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    const std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace vaxo::platform
