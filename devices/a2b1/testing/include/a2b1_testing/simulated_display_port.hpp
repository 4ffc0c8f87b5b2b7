#pragma once
// A simulated display reachable as COM port `comNumber` through a test device tree, and a
// user-command port opened on it.
#include "a2b1_testing/display_simulator.hpp"
#include "a2b1_testing/scoped_device_tree.hpp"

#include <a2b1/xr_user_cmd_port.hpp>

#include <memory>

namespace qxz::ga_dev::xrd_usbutil::testing {

inline constexpr int kSimulatedComNumber = 7;

struct SimulatedDisplayPort {
    explicit SimulatedDisplayPort(std::uint32_t retryCount = 0, double timeoutScale = 1.0,
                                  int comNumber = kSimulatedComNumber)
        : tree(SingleComPortTree(comNumber, display.devicePath())),
          port(XrUserCmdPort::Open(comNumber, retryCount, kDeviceDataLessTimeoutMs, timeoutScale)) {}

    DisplaySimulator display;
    ScopedDeviceTree tree;
    std::shared_ptr<XrUserCmdPort> port;
};

}  // namespace qxz::ga_dev::xrd_usbutil::testing
