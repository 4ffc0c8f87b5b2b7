#pragma once
// A MORV-A2 display for an OpenXR test: the simulated display (command port, HID tracker, camera)
// lives in this process and is described to the trackd that the session starts. A MORV-A2
// display's graph is its index, so the environment of such a test uses graph 0, and the server
// lock keeps the other tests that serve that display waiting meanwhile. Made before the
// XrEnvironment, so that the server sees the display.
#include <a2b1_testing/ga_server_lock.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <cstdint>

namespace openxr_test {

inline constexpr std::int32_t kMorvA2GraphId = 0;

struct MorvA2Display {
    qxz::ga_dev::testing::GaServerLock serverLock;
    qxz::ga_dev::testing::GaSimulatedDisplay simulated;
};

}  // namespace openxr_test
