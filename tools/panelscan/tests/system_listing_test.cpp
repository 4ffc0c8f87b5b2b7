// panelscan's listing on a machine with one display of each model attached: from what the system
// reports (a copy of its sysfs, its screen's RandR answers) the same records as from the
// device-tree file that describes the machine.
#include "device_enumeration.hpp"

#include <a1/display_discovery.hpp>
#include <a2b1_testing/virtual_display.hpp>
#include <platform/devices/device_tree.hpp>
#include <platform/devices/system_device_tree.hpp>
#include <platform/simulated/machine_fixture.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace vaxo::zorq::panelscan {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = MACHINE_FIXTURES;

struct Record {
    std::int32_t index;
    std::string name;
    std::string productId;
    platform::MonitorRect rectA;
    platform::MonitorRect rectB;
    bool operator==(const Record&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << r.productId << " #" << r.index << " '" << r.name << "' [" << r.rectA.left << ',' << r.rectA.top << ','
               << r.rectA.right << ',' << r.rectA.bottom << "] primary [" << r.rectB.left << ',' << r.rectB.top << ','
               << r.rectB.right << ',' << r.rectB.bottom << ']';
}

// The listing as the library makes it, over this tree: the MORV-A1 displays as the camera
// display's device library finds them, the others through the discovery.
std::vector<Record> listing(const platform::DeviceTreeSnapshot& tree) {
    const auto listA1 = [&] {
        xrd_xr_dev::DeviceList list;
        std::vector<xrd_xr_dev::DeviceListEntry> entries;
        if (xrd_xr_dev::BuildMonitorList(list, tree) == 0) xrd_xr_dev::AppendDeviceListEntries(list, entries);
        std::vector<MorvA1Display> displays;
        for (const auto& e : entries) {
            displays.push_back({e.index,
                                {e.monitorRect.left, e.monitorRect.top, e.monitorRect.right, e.monitorRect.bottom},
                                {e.primaryRect.left, e.primaryRect.top, e.primaryRect.right, e.primaryRect.bottom}});
        }
        return displays;
    };
    DisplayDiscovery discovery([&] { return tree; });
    const DisplaySources sources{listA1, discovery, [] { return 0; }};
    std::uint64_t count = 0;
    EXPECT_EQ(CountDevices(sources, &count), kEnumerationOk);
    std::vector<DeviceEnumerationRecord> records(count);
    EXPECT_EQ(FillDevices(sources, records.size(), records.data()), kEnumerationOk);
    std::vector<Record> out;
    for (const auto& r : records) {
        out.push_back({r.index, r.name, r.productId, {r.rectA[0], r.rectA[1], r.rectA[2], r.rectA[3]},
                       {r.rectB[0], r.rectB[1], r.rectB[2], r.rectB[3]}});
    }
    return out;
}

TEST(SystemListing, OneDisplayOfEachModelListsAsTheDeviceTreeFileDoes) {
    constexpr platform::MonitorRect kPrimary{0, 0, 1920, 1080};
    const std::vector<Record> expected{
        {0, "", "MORV-A1", {1920, 0, 5760, 2160}, kPrimary},
        {0, "", "MORV-A2", {5760, 0, 9600, 2160}, kPrimary},
        {0, "", "MORV-B1", {9600, 0, 13440, 2160}, kPrimary},
        {0, "", kDevicelessProductId, kDevicelessRect, kDevicelessRect},
    };
    std::string error;
    const auto described = platform::readDeviceTreeFile((kFixtures / "three_displays.json").string(), &error);
    ASSERT_TRUE(described) << error;
    EXPECT_EQ(listing(*described), expected);

    const platform::SysfsFixture sysfs(kFixtures / "three_displays.sysfs");
    const platform::RandrFixture screen(kFixtures / "three_displays.randr");
    EXPECT_EQ(listing(platform::readSystemDeviceTree(sysfs.root(), screen)), expected);
}

// A real X server's RandR: Xvfb's one screen is an output without an EDID, where the desktop is.
TEST(X11Randr, TheVirtualScreenIsOneUnnamedMonitorOfItsSize) {
    qxz::ga_dev::testing::VirtualDisplay x;
    if (x.name().empty()) GTEST_SKIP() << "no virtual X display";
    const char* previous = std::getenv("DISPLAY");
    const std::string kept = previous != nullptr ? previous : "";
    setenv("DISPLAY", x.name().c_str(), 1);
    const auto outputs = platform::x11RandrSource()->outputs();
    if (kept.empty()) unsetenv("DISPLAY"); else setenv("DISPLAY", kept.c_str(), 1);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].rect, (platform::MonitorRect{0, 0, 800, 600}));
    EXPECT_TRUE(outputs[0].edid.empty());
}

}  // namespace
}  // namespace vaxo::zorq::panelscan
