// The MORV-A1 device library on the device tree the system reports, from a copy of the sysfs of a
// machine with one display of each model: the camera behind the display's hub and the control
// board's channel.
#include <a1/board_port.hpp>
#include <a1/display_discovery.hpp>

#include <platform/devices/device_tree.hpp>
#include <platform/simulated/machine_fixture.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace xrd_xr_dev {
namespace {

TEST(SystemDeviceTree, TheCameraBehindTheDisplaysHubAndTheControlBoardAreFound) {
    if (std::filesystem::exists("/etc/orvane/device_tree.json")) GTEST_SKIP() << "this machine's file overrides the system";
    const vaxo::platform::SysfsFixture sysfs(std::filesystem::path(MACHINE_FIXTURES) / "three_displays.sysfs");
    setenv(vaxo::platform::kSysfsRootVariable, sysfs.root().c_str(), 1);
    unsetenv("ORVANE_DEVICE_TREE_FILE");
    const char* display = std::getenv("DISPLAY");
    const std::string keptDisplay = display != nullptr ? display : "";
    unsetenv("DISPLAY");  // no screen: only the USB part matters here

    EXPECT_TRUE(IsCameraBehindUsb2Hub(u"VID_3A7D&PID_00A1", u"VID_3A7D&PID_01A1"));
    EXPECT_FALSE(IsCameraBehindUsb2Hub(u"VID_3A7D&PID_00A1", u"VID_05E3&PID_0610"));
    // The converter's second channel only, on its port.
    std::vector<BoardInfo> boards;
    ASSERT_EQ(EnumerateBoards(boards), 1);
    EXPECT_EQ(boards[0].description.substr(0, boards[0].description.find('\0')), "Dual RS232-HS B");
    EXPECT_EQ(boards[0].serial.substr(0, boards[0].serial.find('\0')), "FT4A1BB");
    EXPECT_EQ(boards[0].comPort, 130);

    unsetenv(vaxo::platform::kSysfsRootVariable);
    if (!keptDisplay.empty()) setenv("DISPLAY", keptDisplay.c_str(), 1);
}

}  // namespace
}  // namespace xrd_xr_dev
