#pragma once
// A MORV-A2 display for tests: its command port is a DisplaySimulator, its landmark port a pty,
// its HID tracker a report pipe, all described in a device tree with the display's monitor
// beside a primary monitor. The process's settings folder and pose history are made private.
#include "a2b1_testing/display_simulator.hpp"
#include "a2b1_testing/scoped_device_tree.hpp"

#include <platform/devices/device_tree.hpp>
#include <platform/devices/hid_device.hpp>
#include <platform/devices/pty.hpp>
#include <platform/simulated/simulated_video_source.hpp>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace qxz::ga_dev::testing {

using xrd_usbutil::testing::DisplaySimulator;
using xrd_usbutil::testing::ScopedDeviceTree;

inline constexpr int kGaCommandCom = 7;
inline constexpr int kGaLandmarkCom = 8;
inline constexpr const char* kGaSerialNumber = "A2S0001";
inline constexpr const char* kGaHidInterfacePath =
    "\\\\?\\HID#VID_05C6&PID_00A2&MI_04#8&a2&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}";

// One 64-byte HID input report.
struct HidReport {
    std::uint32_t frameCounter = 0;
    std::uint32_t lost = 0;
    std::uint64_t timestamp = 0;
    float roll = 0.0f;
    std::array<float, 3> position{0.0f, 0.3f, -0.5f};
    std::array<float, 4> orientation{0.0f, 0.0f, 0.0f, 1.0f};

    std::array<std::uint8_t, 64> bytes() const;
};

// XDG_DATA_HOME of this process set to a fresh folder, and a pose history of its own.
class PrivateUserData {
public:
    PrivateUserData();
    ~PrivateUserData();
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
    std::optional<std::string> previous_;
};

struct GaDisplayOptions {
    vaxo::platform::MonitorRect rect{1920, 0, 5760, 2160};
    std::string softwareVersion = "1.30.00";
    bool withHid = true;
    bool withCamera = true;
    vaxo::platform::VideoFormat cameraFormat{64, 48};
};

class GaSimulatedDisplay {
public:
    explicit GaSimulatedDisplay(const GaDisplayOptions& options = {});
    ~GaSimulatedDisplay();

    DisplaySimulator& display() { return display_; }
    vaxo::platform::HidReportPipe& hid() { return *hid_; }
    vaxo::platform::PseudoTerminal& landmarkPort() { return *landmark_; }
    // The display's camera: frames sent here are what its capture reads (BGR, top-down).
    vaxo::platform::SimulatedVideoSource& camera() { return *camera_; }
    bool send(const HidReport& report) { return hid_->send(report.bytes()); }

private:
    DisplaySimulator display_;
    std::unique_ptr<vaxo::platform::PseudoTerminal> landmark_;
    std::unique_ptr<vaxo::platform::HidReportPipe> hid_;
    std::unique_ptr<vaxo::platform::SimulatedVideoSource> camera_;
    std::optional<ScopedDeviceTree> tree_;
};

// The tree of one MORV-A2 display: command port, landmark port and (optionally) HID device and
// camera under one composite device, and its monitor to the right of a primary monitor.
vaxo::platform::DeviceTreeSnapshot GaDisplayTree(const std::string& commandDevice, const std::string& landmarkDevice,
                                                 const std::string& hidDevice, const vaxo::platform::MonitorRect& rect,
                                                 const std::string& cameraDevice = "");

}  // namespace qxz::ga_dev::testing
