#pragma once
// A whole simulated MORV-B1 display: its command port (the display simulator) and its
// notification port on two ptys, both under one USB composite device of a test device tree,
// beside a primary monitor and the display's own monitor.
#include "a2b1_testing/display_simulator.hpp"
#include "a2b1_testing/scoped_device_tree.hpp"
#include "a2b1_testing/wn_notification_simulator.hpp"

#include <a2b1/common/maker_usb_ids.hpp>
#include <a2b1/wn/wn_calibration.hpp>
#include <a2b1/wn/wn_notification_frame.hpp>
#include <middleware/records/head_pose.hpp>

#include <cstdint>
#include <vector>

namespace com::vaxo::zkt::small_dev::testing {

struct WnDisplayRigOptions {
    std::uint16_t productId = ::qxz::ga_dev::wnProductId;
    int commandCom = 21;
    int notifyCom = 22;
    std::string commandPortName = "USB Serial Device";
    ::vaxo::platform::MonitorRect rect{2560, 0, 6400, 2160};
    bool withMonitor = true;
};

inline constexpr ::vaxo::platform::MonitorRect kRigPrimaryRect{0, 0, 2560, 1440};

// The calibration the rig's display holds unless a test stores other blocks.
struct WnRigCalibration {
    CalibrationBytes block128{};
    CalibrationBytes block256{};
    CalibrationBytes block384{};
    CalibrationBytes block512{};
};
WnRigCalibration DefaultRigCalibration();
void StoreCalibration(::qxz::ga_dev::xrd_usbutil::testing::DisplaySimulator& display, const WnRigCalibration& c);
// The head pose a node makes of these eye positions on the rig's display: the notifier's decoding
// followed by the view-pose geometry of the display's body.
::vaxo::zorq::head_pose::HeadPose ExpectedHeadPose(const PosePayload& words);
// Command 9's reply for a whole-degree temperature.
std::vector<std::uint8_t> TemperatureReply(double celsius);

::vaxo::platform::DeviceTreeSnapshot WnRigTree(const WnDisplayRigOptions& options, const std::string& commandPath,
                                               const std::string& notifyPath);

struct WnDisplayRig {
    explicit WnDisplayRig(WnDisplayRigOptions rigOptions = {})
        : options(std::move(rigOptions)),
          tree(WnRigTree(options, command.devicePath(), notifications.devicePath())) {
        StoreCalibration(command, DefaultRigCalibration());
        command.setRegister(10, {'B', '1', 'S', 'E', 'R', '0', '0'});  // the monitor's serial, cut to 7
        command.setRegister(9, TemperatureReply(30.0));
    }

    WnDisplayRigOptions options;
    ::qxz::ga_dev::xrd_usbutil::testing::DisplaySimulator command;
    WnNotificationSimulator notifications;
    ::qxz::ga_dev::xrd_usbutil::testing::ScopedDeviceTree tree;
};

}  // namespace com::vaxo::zkt::small_dev::testing
