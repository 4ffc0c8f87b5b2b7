#pragma once
// Keeps the tests that run a MORV-A2 trackd apart: a MORV-A2 display's graph is its index, so
// every such test serves the first display, and two servers of it would share their buffers and
// channels. Held from construction (which waits) to destruction.
#include <platform/os/named_mutex.hpp>

#include <memory>

namespace qxz::ga_dev::testing {

class GaServerLock {
public:
    GaServerLock();
    ~GaServerLock();
    GaServerLock(const GaServerLock&) = delete;
    GaServerLock& operator=(const GaServerLock&) = delete;

private:
    std::unique_ptr<vaxo::platform::NamedMutex> mutex_;
};

}  // namespace qxz::ga_dev::testing
