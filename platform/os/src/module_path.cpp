/*
 * Finds the file of the loaded module that holds an address: empty when dladdr names none,
 * unresolved when canonical fails.
 */
#include "platform/os/module_path.hpp"

#include <dlfcn.h>

namespace vaxo::platform {

std::filesystem::path modulePathContaining(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr || info.dli_fname[0] == '\0') return {};
    std::error_code error;
    auto path = std::filesystem::canonical(info.dli_fname, error);
    return error ? std::filesystem::path(info.dli_fname) : path;
}

}  // namespace vaxo::platform
