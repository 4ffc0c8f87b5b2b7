#pragma once
// An Xvfb server of the test process's own, on a display number no other test uses.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/os/process.hpp"
#include "platform/window/native_window.hpp"

namespace vaxo::openxr::testing {

inline constexpr char kXvfbPath[] = "/usr/bin/Xvfb";

class VirtualDisplay {
public:
    // Empty name when Xvfb is missing or would not start.
    static VirtualDisplay& Shared() {
        static VirtualDisplay display("1920x1200x24");
        return display;
    }
    // A screen that holds a whole 3840 x 2160 panel, for what measures a window of that size.
    static VirtualDisplay& PanelSized() {
        static VirtualDisplay display("3840x2160x24");
        return display;
    }
    const std::string& Name() const { return name_; }
    ~VirtualDisplay() {
        keeper_.reset();
        if (server_) {
            server_->kill(SIGTERM);
            server_->wait(std::chrono::seconds(5));
        }
    }

private:
    explicit VirtualDisplay(const char* screen) {
        if (!std::filesystem::exists(kXvfbPath)) return;
        const int base = 400 + platform::currentProcessId() % 20000;
        for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) {
            const int number = base + attempt * 20011 % 30000;
            if (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)) ||
                std::filesystem::exists("/tmp/.X" + std::to_string(number) + "-lock")) {
                continue;
            }
            const std::string name = ":" + std::to_string(number);
            // The server ends with its last client: the keeper connection of this process, so that
            // no server outlives a test that crashed.
            auto server = platform::ChildProcess::start(
                kXvfbPath, {name, "-screen", "0", screen, "-nolisten", "tcp", "-terminate"});
            if (!server) return;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                try {
                    platform::window::WindowCreateInfo info;
                    info.displayName = name;
                    info.title = "virtual display keeper";
                    keeper_ = platform::window::NativeWindow::Create(info);
                    name_ = name;
                    server_ = std::move(server);
                    break;
                } catch (const std::runtime_error&) {
                }
                if (server->wait(std::chrono::milliseconds(20))) break;  // ended: number taken
            }
            if (name_.empty() && server) server->kill(SIGTERM);
        }
    }

    std::string name_;
    std::unique_ptr<platform::ChildProcess> server_;
    std::unique_ptr<platform::window::NativeWindow> keeper_;
};

// Skips the test when no virtual display could be started.
#define REQUIRE_VIRTUAL_DISPLAY(nameVariable)                                                              \
    const std::string nameVariable = ::vaxo::openxr::testing::VirtualDisplay::Shared().Name();             \
    if (nameVariable.empty()) GTEST_SKIP() << "Xvfb (" << ::vaxo::openxr::testing::kXvfbPath                \
                                           << ") is not installed or did not start"

// Polls `condition` until it holds or `timeout` passes.
template <class Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace vaxo::openxr::testing
