/*
 * Simulates a whole display: a command port, a landmark port, a HID pipe and a camera, joined by a
 * device tree that lists them under one composite USB device. GaSimulatedDisplay creates the
 * endpoints first, because the tree holds their paths, then loads the registers, resets the
 * display list and shortens the command timeouts. PrivateUserData separately keeps a test's user
 * files and pose history apart from other processes by putting the pid into their names.
 */
#include "a2b1_testing/ga_simulated_display.hpp"

#include <a2b1/ga/ga_device.hpp>
#include <a2b1/ga/pose_predictor.hpp>
#include <a2b1/xr_user_cmd_port.hpp>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace qxz::ga_dev::testing {
namespace {

namespace fs = std::filesystem;
using vaxo::platform::DeviceInterfaceClass;

// The tree links child to parent and interface to node by these strings. The diagnostic port's id
// is written out twice in GaDisplayTree instead, and both places must match.
constexpr const char* kComposite = "USB\\VID_05C6&PID_90CB\\A2COMPOSITE";
constexpr const char* kCommandNode = "USB\\VID_05C6&PID_90CB&MI_00\\7&A2&0&0000";
constexpr const char* kLandmarkNode = "USB\\VID_05C6&PID_90CB&MI_02\\7&A2&0&0002";
constexpr const char* kHidParent = "USB\\VID_05C6&PID_00A2&MI_04\\7&A2&0&0004";
constexpr const char* kHidNode = "HID\\VID_05C6&PID_00A2&MI_04\\8&A2&0&0000";
constexpr const char* kCameraNode = "USB\\VID_05C6&PID_90CB&MI_05\\7&A2&0&0005";

std::string pidText() { return fs::read_symlink("/proc/self").string(); }

// Pads short text with zeros and cuts long text: "AB" in 7 bytes is followed by five zeros. Text
// that fills the register has no terminating zero.
std::vector<std::uint8_t> textRegister(const std::string& text, std::size_t size) {
    std::vector<std::uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), text.data(), std::min(size, text.size()));
    return bytes;
}

}  // namespace

// Copies the fields to fixed offsets in the machine's byte order: position fills bytes 20 to 31,
// orientation 32 to 47, and 48 to 63 stay zero.
std::array<std::uint8_t, 64> HidReport::bytes() const {
    std::array<std::uint8_t, 64> b{};
    std::memcpy(b.data(), &frameCounter, 4);
    std::memcpy(b.data() + 4, &lost, 4);
    std::memcpy(b.data() + 8, &timestamp, 8);
    std::memcpy(b.data() + 16, &roll, 4);
    std::memcpy(b.data() + 20, position.data(), 12);
    std::memcpy(b.data() + 32, orientation.data(), 16);
    return b;
}

PrivateUserData::PrivateUserData()
    : root_(fs::temp_directory_path() / ("ga-user-data-" + pidText())) {
    // The name varies only with the pid, so a process should hold one such object at a time.
    // Leftovers of an earlier process with the same pid are cleared here.
    fs::remove_all(root_);
    fs::create_directories(root_);
    if (const char* old = std::getenv("XDG_DATA_HOME")) previous_ = old;
    ::setenv("XDG_DATA_HOME", root_.c_str(), 1);
    SetPoseHistoryName("ga-test-pose-history-" + pidText());
}

PrivateUserData::~PrivateUserData() {
    if (previous_) {
        ::setenv("XDG_DATA_HOME", previous_->c_str(), 1);
    } else {
        ::unsetenv("XDG_DATA_HOME");
    }
    // The named memory can outlive its users, so it is unlinked here. The error code below keeps a
    // failed folder removal from throwing out of the destructor.
    vaxo::platform::SharedMemory::unlink(PoseHistoryName());
    std::error_code ignored;
    fs::remove_all(root_, ignored);
}

// An empty cameraDevice leaves out both the camera's node and its interface; an empty hidDevice
// keeps the HID node and drops only its interface. The diagnostic port on /dev/null is a third
// serial port under the same composite device, beside the command and landmark ports.
vaxo::platform::DeviceTreeSnapshot GaDisplayTree(const std::string& commandDevice, const std::string& landmarkDevice,
                                                 const std::string& hidDevice, const vaxo::platform::MonitorRect& rect,
                                                 const std::string& cameraDevice) {
    vaxo::platform::DeviceTreeSnapshot tree;
    tree.nodes = {
        {kComposite, "USB\\ROOT_HUB30\\4&1", "USB Composite Device", "USB Composite Device", 3},
        {kCommandNode, kComposite, "USB Serial Device", "USB Serial Device (COM7)", 0},
        {kLandmarkNode, kComposite, "USB Serial Device", "USB Serial Device (COM8)", 2},
        {"USB\\VID_05C6&PID_90CB&MI_03\\7&A2&0&0003", kComposite, "Diagnostic", "Qualcomm HS-USB Diagnostic 90CB (COM9)", 3},
        {kHidParent, kComposite, "USB Input Device", "USB Input Device", 4},
        {kHidNode, kHidParent, "HID-compliant device", "HID-compliant device", -1},
    };
    tree.interfaces = {
        {DeviceInterfaceClass::SerialPort, kCommandNode, "\\\\?\\USB#VID_05C6&PID_90CB&MI_00#7&a2&0&0000#{86e0d1e0}",
         xrd_usbutil::ComPortName(kGaCommandCom), commandDevice},
        {DeviceInterfaceClass::SerialPort, "USB\\VID_05C6&PID_90CB&MI_03\\7&A2&0&0003", "\\\\?\\USB#diag",
         xrd_usbutil::ComPortName(9), "/dev/null"},
        {DeviceInterfaceClass::SerialPort, kLandmarkNode, "\\\\?\\USB#VID_05C6&PID_90CB&MI_02#7&a2&0&0002#{86e0d1e0}",
         xrd_usbutil::ComPortName(kGaLandmarkCom), landmarkDevice},
    };
    if (!cameraDevice.empty()) {
        tree.nodes.push_back({kCameraNode, kComposite, "USB Video Device", "USB Video Device", 5});
        tree.interfaces.push_back({DeviceInterfaceClass::VideoCapture, kCameraNode,
                                   "\\\\?\\USB#VID_05C6&PID_90CB&MI_05#7&a2&0&0005#{e5323777}", "", cameraDevice});
    }
    if (!hidDevice.empty()) {
        tree.interfaces.push_back({DeviceInterfaceClass::Hid, kHidNode, kGaHidInterfacePath, "", hidDevice});
    }
    tree.monitors = {
        {"DISPLAY\\DEL40F0\\5&1a2b&0&UID4352_0", "DELL P2419H", "PRIMARY", "40F0", true,
         "\\\\?\\DISPLAY#DEL40F0#5&1a2b&0&UID4352#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", {0, 0, 1920, 1080}},
        {"DISPLAY\\LYR0A20\\5&1a2b&0&UID4353_0", "Lyr Display HX", kGaSerialNumber, "0A20", true,
         "\\\\?\\DISPLAY#LYR0A20#5&1a2b&0&UID4353#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", rect},
    };
    return tree;
}

GaSimulatedDisplay::GaSimulatedDisplay(const GaDisplayOptions& options)
    : landmark_(vaxo::platform::PseudoTerminal::open()),
      hid_(vaxo::platform::HidReportPipe::create()),
      camera_(vaxo::platform::SimulatedVideoSource::create(options.cameraFormat)) {
    // All endpoints are created whatever the options say; an option that is off only passes an
    // empty path to the tree.
    if (!landmark_ || !hid_ || !camera_) throw std::runtime_error("no pty, pipe or camera for the simulated display");
    tree_.emplace(GaDisplayTree(display_.devicePath(), landmark_->peerPath(), options.withHid ? hid_->devicePath() : "",
                                options.rect, options.withCamera ? camera_->devicePath() : ""));
    display_.setRegister(10, textRegister(kGaSerialNumber, 7));
    display_.setRegister(3, textRegister(options.softwareVersion, 9));
    // Low byte first: 0x39 + 0x30 * 256 = 57 + 12288.
    display_.setRegister(1, {0x39, 0x30, 0x00});  // 12345
    ResetGaDisplayListForTesting();
    SetGaCommandTimeoutScale(0.2);
}

// The body runs before the members are destroyed, so the list is reset while the simulated devices
// still exist. The scale goes back to 1.0, whatever it was before.
GaSimulatedDisplay::~GaSimulatedDisplay() {
    ResetGaDisplayListForTesting();
    SetGaCommandTimeoutScale(1.0);
}

}  // namespace qxz::ga_dev::testing
