#include "a2b1_testing/ga_server_lock.hpp"

#include <platform/os/process.hpp>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace qxz::ga_dev::testing {
namespace {

// A server of the first display that the previous holder's session started can outlive the lock
// for a while; a client of the next test would join it, with that test's environment.
bool firstDisplayServed() {
    for (const vaxo::platform::ProcessInfo& process : vaxo::platform::listProcesses()) {
        if (process.name == "trackd" && process.arguments.size() >= 3 && process.arguments.back() == "0") return true;
    }
    return false;
}

}  // namespace

GaServerLock::GaServerLock() : mutex_(vaxo::platform::NamedMutex::open("orvane-test-morv-a2-server")) {
    // A test that died holding it leaves it free for the next one.
    if (!mutex_ || mutex_->lock() == vaxo::platform::NamedMutex::LockResult::Failed) {
        throw std::runtime_error("the MORV-A2 server lock cannot be taken");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (firstDisplayServed() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

GaServerLock::~GaServerLock() { mutex_->unlock(); }

}  // namespace qxz::ga_dev::testing
