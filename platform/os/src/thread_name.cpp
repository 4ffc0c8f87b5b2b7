/*
 * Sets and reads the name of the calling thread, within the length Linux allows.
 */
#include "platform/os/thread_name.hpp"

#include <pthread.h>

namespace vaxo::platform {

namespace {
constexpr std::size_t kMaxThreadNameLength = 15;  // the kernel keeps 16 bytes with the NUL
}

void setCurrentThreadName(const std::string& name) {
    // Cut beforehand, because pthread_setname_np refuses a longer name instead of shortening it.
    pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadNameLength).c_str());
}

std::string currentThreadName() {
    char name[kMaxThreadNameLength + 1] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) {
        return {};
    }
    return name;
}

}  // namespace vaxo::platform
