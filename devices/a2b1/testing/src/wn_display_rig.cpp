/*
 * Builds the data behind a simulated display: calibration blocks, temperature replies, an expected
 * head pose and a device tree. DefaultRigCalibration fills the blocks and StoreCalibration loads
 * them into the simulator's registers. ExpectedHeadPose runs a payload through a WnCdcNotify of
 * its own, so its result follows the library's arithmetic. WnRigTree ties two serial port names to
 * the paths it is given and lists the monitors beside them.
 */
#include "a2b1_testing/wn_display_rig.hpp"

#include <a2b1/wn/wn_cdc_notify.hpp>
#include <a2b1/wn/wn_display_body.hpp>
#include <a2b1/xr_user_cmd_port.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>

namespace com::vaxo::zkt::small_dev::testing {
namespace {

using ::vaxo::platform::DeviceInterfaceClass;

// The type of the value decides how many bytes are written: 4.75f fills four, 498.7 fills eight.
// memcpy copes with unaligned offsets such as 25 and 41. The caller keeps offset plus size within
// the block.
template <typename T>
void putAt(CalibrationBytes& block, std::size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

// 0x5C6 with prefix "VID_" gives "VID_05C6". A 16-bit id never needs more than four digits, so
// prefixes of up to 11 characters fit the buffer.
std::string idPart(const char* prefix, std::uint16_t id) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%04X", prefix, static_cast<unsigned>(id));
    return text;
}

}  // namespace

WnRigCalibration DefaultRigCalibration() {
    WnRigCalibration c;
    putAt(c.block128, 0, 4.75f);
    putAt(c.block128, 4, 2.5f);
    putAt(c.block128, 8, 9.25f);
    putAt(c.block128, 12, 25.0f);
    const Matrix4 identity = kIdentityMatrix4;
    std::memcpy(c.block256.data(), identity.data(), sizeof identity);
    putAt(c.block384, 0, std::int32_t{24});
    putAt(c.block384, 25, 29.88f);
    putAt(c.block384, 29, 89.64f);
    putAt(c.block384, 41, 498.7);
    putAt(c.block384, 49, 0.4731);
    putAt(c.block384, 57, 0.88);
    putAt(c.block384, 65, 1.61);
    putAt(c.block384, 73, 0.3057);
    // Ten floats back to back: 0.5 at offset 0, 1.0 at 4, up to 5.0 at 36.
    for (std::size_t i = 0; i < 10; ++i) putAt(c.block512, 4 * i, 0.5f * static_cast<float>(i + 1));
    return c;
}

void StoreCalibration(::qxz::ga_dev::xrd_usbutil::testing::DisplaySimulator& display, const WnRigCalibration& c) {
    auto store = [&](std::uint16_t block, const CalibrationBytes& bytes) {
        display.setRegister(61, block, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    };
    store(128, c.block128);
    store(256, c.block256);
    store(384, c.block384);
    store(512, c.block512);
}

::vaxo::zorq::head_pose::HeadPose ExpectedHeadPose(const PosePayload& words) {
    WnCdcNotify reference(UniqueEventName("wn-reference"));
    const WnDisplayBody body;
    // The geometry is set before the payload is applied, with the identity matrix as the
    // transform.
    reference.SetGeometry(body.size[1], body.size[2], kIdentityMatrix4);
    reference.Apply(words);
    ::vaxo::zorq::head_pose::HeadPose expected;
    exeHeadPoseProcess(&reference, true, expected);
    return expected;
}

std::vector<std::uint8_t> TemperatureReply(double celsius) {
    // Status byte, then a 9-bit value in half degrees, left-aligned in 16 big-endian bits.
    const auto halfSteps = static_cast<std::int16_t>(std::lround(celsius * 2.0));
    // 25.5 degrees is 51 half steps, shifted to 0x1980, so the reply is 0, 0x19, 0x80. -0.5 is -1
    // and gives 0xFF80; the unsigned cast keeps the shift off a negative number. Nine signed bits
    // hold -128.0 to 127.5.
    const auto raw = static_cast<std::uint16_t>(static_cast<std::uint16_t>(halfSteps) << 7);
    return {0, static_cast<std::uint8_t>(raw >> 8), static_cast<std::uint8_t>(raw & 0xFF)};
}

::vaxo::platform::DeviceTreeSnapshot WnRigTree(const WnDisplayRigOptions& o, const std::string& commandPath,
                                               const std::string& notifyPath) {
    ::vaxo::platform::DeviceTreeSnapshot tree;
    const std::string ids = idPart("VID_", ::qxz::ga_dev::makerVendorId) + "&" + idPart("PID_", o.productId);
    const std::string composite = "USB\\" + ids + "\\B1RIG0001";
    tree.nodes.push_back({composite, "USB\\ROOT_HUB30\\4&1&0", "USB Composite Device", "USB Composite Device", 3});
    tree.nodes.push_back({"USB\\ROOT_HUB30\\4&1&0", "", "USB Root Hub", "USB Root Hub", -1});
    auto addPort = [&](const std::string& function, const std::string& name, int com, const std::string& path) {
        // One instance string serves both the node and its interface, which lets the two entries
        // be matched. The composite device is the parent of both ports.
        const std::string instance = "USB\\" + ids + "&" + function + "\\7&b1&0&" + function;
        tree.nodes.push_back({instance, composite, name, name + " (COM" + std::to_string(com) + ")", 0});
        tree.interfaces.push_back({DeviceInterfaceClass::SerialPort, instance, "\\\\?\\" + instance + "#{86e0d1e0}",
                                   ::qxz::ga_dev::xrd_usbutil::ComPortName(com), path});
    };
    addPort("MI_00", o.commandPortName, o.commandCom, commandPath);
    addPort("MI_02", "USB Serial Device", o.notifyCom, notifyPath);
    tree.monitors.push_back({"DISPLAY\\DEL0001\\5&1&0&UID1_0", "DELL U2720Q", "ABC1234", "A0A0", true,
                             "\\\\?\\DISPLAY#DEL0001#5&1&0&UID1#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", kRigPrimaryRect});
    // Without this entry the USB side is still complete, which gives a display that is plugged in
    // but shows no monitor.
    if (o.withMonitor) {
        tree.monitors.push_back({"DISPLAY\\LYR0B1\\5&1&0&UID2_0", "Lyr Display JW", "B1SER0042", "B100", true,
                                 "\\\\?\\DISPLAY#LYR0B1#5&1&0&UID2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", o.rect});
    }
    return tree;
}

}  // namespace com::vaxo::zkt::small_dev::testing
