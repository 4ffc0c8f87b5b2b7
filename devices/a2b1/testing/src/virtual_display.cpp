#include "a2b1_testing/virtual_display.hpp"

#include <platform/window/native_window.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace qxz::ga_dev::testing {

VirtualDisplay::VirtualDisplay() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    const int number = 600 + vaxo::platform::currentProcessId() % 20000;
    const std::string name = ":" + std::to_string(number);
    server_ = vaxo::platform::ChildProcess::start("/usr/bin/Xvfb", {name, "-screen", "0", "800x600x24", "-nolisten", "tcp"});
    if (!server_) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline && name_.empty()) {
        if (vaxo::platform::window::DisplayAvailable(name)) name_ = name;
        if (server_->wait(std::chrono::milliseconds(20))) break;
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (server_) {
        server_->kill(SIGTERM);
        server_->wait(std::chrono::seconds(5));
    }
}

}  // namespace qxz::ga_dev::testing
