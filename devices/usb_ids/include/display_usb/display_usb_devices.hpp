#pragma once
// The displays' USB devices by vendor and product id: what the device libraries look for in the
// device tree and open, and what the installer gives the logged-in user. The maker's ids are
// configuration values; the converter chips' ids are their makers'.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vaxo::zorq::display_usb {

enum class Role {
    MorvA1Camera,
    MorvA1CameraParent,  // the display's own hub; the camera is told apart by sitting behind it
    MorvA1ControlBoard,  // second channel of a dual-channel serial converter
    MorvA2,
    MorvA2Bridge,
    MorvA2HeadPose,      // the HID interface that reports the head pose
    MorvB1,
    MorvB1Alternative,
};

struct UsbDevice {
    Role role;
    std::uint16_t vendorId;
    std::uint16_t productId;
    const char* what;
};

inline constexpr std::uint16_t kMakerVendorId = 0x3A7D;
inline constexpr std::uint16_t kBridgeVendorId = 0x05C6;
inline constexpr std::uint16_t kConverterVendorId = 0x0403;

// In the order of Role.
inline constexpr std::array<UsbDevice, 8> kUsbDevices{{
    {Role::MorvA1Camera, kMakerVendorId, 0x00A1, "MORV-A1 camera"},
    {Role::MorvA1CameraParent, kMakerVendorId, 0x01A1, "MORV-A1 camera hub"},
    {Role::MorvA1ControlBoard, kConverterVendorId, 0x6010, "MORV-A1 control board"},
    {Role::MorvA2, kMakerVendorId, 0x00A2, "MORV-A2"},
    {Role::MorvA2Bridge, kBridgeVendorId, 0x90CB, "MORV-A2 USB bridge"},
    {Role::MorvA2HeadPose, kBridgeVendorId, 0x00A2, "MORV-A2 head pose"},
    {Role::MorvB1, kMakerVendorId, 0x00B1, "MORV-B1"},
    {Role::MorvB1Alternative, kMakerVendorId, 0x01B1, "MORV-B1"},
}};

constexpr const UsbDevice& usbDevice(Role role) { return kUsbDevices[static_cast<std::size_t>(role)]; }

constexpr bool rolesInOrder() {
    for (std::size_t i = 0; i < kUsbDevices.size(); ++i) {
        if (static_cast<std::size_t>(kUsbDevices[i].role) != i) return false;
    }
    return true;
}
static_assert(rolesInOrder());

// "VID_3A7D&PID_00A1": the hardware id a device tree's instance ids carry, upper-case hex.
inline std::string hardwareId(Role role) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    const auto hex4 = [&](std::uint16_t id) {
        return std::string{kDigits[id >> 12], kDigits[(id >> 8) & 0xF], kDigits[(id >> 4) & 0xF], kDigits[id & 0xF]};
    };
    const UsbDevice& device = usbDevice(role);
    return "VID_" + hex4(device.vendorId) + "&PID_" + hex4(device.productId);
}

}  // namespace vaxo::zorq::display_usb
