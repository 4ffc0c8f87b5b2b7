// The MORV-A2 and MORV-B1 device libraries on the device tree the system reports, from a copy of
// the sysfs of a machine with one display of each model and its screen's RandR answers: the
// displays, their ports and the MORV-A2's HID device and camera as the libraries look for them.
#include <a2b1/ga/ga_device.hpp>
#include <a2b1/wn/wn_device.hpp>

#include <platform/simulated/machine_fixture.hpp>
#include <platform/devices/system_device_tree.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace qxz::ga_dev {
namespace {

namespace fs = std::filesystem;
using vaxo::platform::DeviceInterfaceClass;

const fs::path kFixtures = MACHINE_FIXTURES;
constexpr char16_t kA2Composite[] = u"USB\\VID_05C6&PID_90CB\\A2COMPOSITE";

vaxo::platform::DeviceTreeSnapshot systemTree() {
    const vaxo::platform::SysfsFixture sysfs(kFixtures / "three_displays.sysfs");
    const vaxo::platform::RandrFixture screen(kFixtures / "three_displays.randr");
    return vaxo::platform::readSystemDeviceTree(sysfs.root(), screen);
}

TEST(SystemDeviceTree, TheMorvA2sPortsHidDeviceAndCameraHangUnderItsCompositeDevice) {
    const auto tree = systemTree();
    std::vector<std::pair<std::u16string, std::int32_t>> ports;
    for (const auto& port : ListDeviceInterfaces(tree, DeviceInterfaceClass::SerialPort)) {
        if (port.parentId == kA2Composite) ports.emplace_back(port.instanceId, ComPortNumber(port.friendlyName));
    }
    const std::vector<std::pair<std::u16string, std::int32_t>> expected{
        {u"USB\\VID_05C6&PID_90CB&MI_00\\1-2_1.0", 1}, {u"USB\\VID_05C6&PID_90CB&MI_02\\1-2_1.2", 2}};
    EXPECT_EQ(ports, expected);
    const auto hid = ListDeviceInterfaces(tree, DeviceInterfaceClass::Hid);
    ASSERT_EQ(hid.size(), 1u);
    EXPECT_EQ(hid[0].grandparentId, kA2Composite);
    const auto cameras = tree.interfacesOf(DeviceInterfaceClass::VideoCapture);
    ASSERT_EQ(cameras.size(), 1u);
    EXPECT_EQ(tree.findNode(cameras[0].instanceId)->parentId, "USB\\VID_05C6&PID_90CB\\A2COMPOSITE");

    const auto ids = QueryMonitorIds(tree, u"Lyr Display HX");
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_EQ(ids[0].serialNumber, u"A2SER00");  // the library keeps seven characters
    const auto monitors = EnumerateMonitorEntries(tree);
    EXPECT_EQ(std::count_if(monitors.begin(), monitors.end(),
                            [&](const GaDisplayEntry& m) { return ids[0].instanceName.rfind(m.devicePath, 0) == 0; }),
              1);
}

TEST(SystemDeviceTree, TheMorvB1IsDiscoveredWithItsMonitor) {
    const auto displays = com::vaxo::zkt::small_dev::DiscoverWnDisplays(systemTree());
    ASSERT_TRUE(displays);
    ASSERT_EQ(displays->size(), 1u);
    EXPECT_EQ((*displays)[0].rect, (vaxo::platform::MonitorRect{9600, 0, 13440, 2160}));
    EXPECT_EQ((*displays)[0].primaryRect, (vaxo::platform::MonitorRect{0, 0, 1920, 1080}));
}

}  // namespace
}  // namespace qxz::ga_dev
