/*
 * Reports a message both to the log as an error and to stderr, without waiting for an answer.
 */
#include "platform/os/message_box.hpp"

#include <spdlog/spdlog.h>

#include <cstdio>

namespace vaxo::platform {

void showMessageBox(const std::string& caption, const std::string& text) {
    spdlog::error("{}: {}", caption, text);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
}

}  // namespace vaxo::platform
