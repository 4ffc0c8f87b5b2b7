/*
 * Writes text by its length to stderr, then flushes it.
 */
#include "platform/os/debug_output.hpp"

#include <cstdio>

namespace vaxo::platform {

void writeDebugOutput(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

}  // namespace vaxo::platform
