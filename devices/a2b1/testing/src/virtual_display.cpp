#include "a2b1_testing/virtual_display.hpp"

#include <platform/window/native_window.hpp>

#include <chrono>
#include <csignal>
#include <filesystem>

namespace qxz::ga_dev::testing {
namespace {

// Numbers above the other tests' virtual displays, so that parallel tests never race for one.
constexpr int kFirstNumber = 51000;
constexpr int kNumberRange = 10000;
constexpr int kAttempts = 20;

bool numberInUse(int number) {
    const std::string n = std::to_string(number);
    return std::filesystem::exists("/tmp/.X11-unix/X" + n) || std::filesystem::exists("/tmp/.X" + n + "-lock");
}

}  // namespace

VirtualDisplay::VirtualDisplay() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return;
    const int base = vaxo::platform::currentProcessId() % kNumberRange;
    for (int attempt = 0; attempt < kAttempts && name_.empty(); ++attempt) {
        const int number = kFirstNumber + (base + attempt * 499) % kNumberRange;
        if (numberInUse(number)) continue;
        const std::string name = ":" + std::to_string(number);
        // -noreset: without it the server resets whenever its last client leaves, as our own
        // availability check does, and drops a client that connects during the reset.
        auto server = vaxo::platform::ChildProcess::start(
            "/usr/bin/Xvfb", {name, "-screen", "0", "800x600x24", "-nolisten", "tcp", "-noreset"});
        if (!server) return;
        // Our server must be the one that answers: one that ended lost the number to another.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        bool ended = false;
        while (std::chrono::steady_clock::now() < deadline && name_.empty() && !ended) {
            ended = server->wait(std::chrono::milliseconds(20)).has_value();
            if (!ended && vaxo::platform::window::DisplayAvailable(name)) name_ = name;
        }
        if (!name_.empty()) {
            server_ = std::move(server);
        } else if (!ended) {
            server->kill(SIGTERM);
            server->wait(std::chrono::seconds(5));
        }
    }
}

VirtualDisplay::~VirtualDisplay() {
    if (server_) {
        server_->kill(SIGTERM);
        server_->wait(std::chrono::seconds(5));
    }
}

}  // namespace qxz::ga_dev::testing
