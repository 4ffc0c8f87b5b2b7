/*
 * Tests the step from a device tree to the list of displays, and the search for a camera behind a
 * given USB hub. BuildMonitorList filters the tree's monitors into a DeviceList, from which
 * entries and details are then taken by index; ListMorvA1Displays does the whole path in one call.
 * Tests either pass a tree directly or write it to temporary folders from which the library reads
 * it.
 */
#include <a1/display_discovery.hpp>
#include <a1/list_morv_a1_displays.hpp>
#include <a1_testing/a1_rig.hpp>

#include <gtest/gtest.h>

#include <fstream>

namespace xrd_xr_dev {
namespace {

using vaxo::platform::MonitorNode;

// Builds the two names under which one monitor appears, this path with '#' separators and the
// instance below with backslashes. A monitor is listed only when both carry the same id, so tests
// that want a listed monitor use one id for both.
std::string path(const std::string& id) { return "\\\\?\\DISPLAY#" + id + "#5&1&0&UID1#{e6f07b5f}"; }
std::string instance(const std::string& id) { return "DISPLAY\\" + id + "\\5&1&0&UID1_0"; }

TEST(DisplayDiscovery, ListsActiveMorvMonitorsInOrderWithTheOriginAsPrimary) {
    vaxo::platform::DeviceTreeSnapshot tree;
    MonitorNode blank = testing::MorvMonitor("AAAAAAA", instance("LYR0003"), path("LYR0003"), {0, 2160, 100, 100});
    blank.friendlyName = "Lyr Display ";
    MonitorNode inactive = testing::MorvMonitor("BBBBBBB", instance("LYR0004"), path("LYR0004"), {0, 3000, 100, 100});
    inactive.active = false;
    MonitorNode second = testing::MorvMonitor("LYR0002", instance("LYR0002"), path("LYR0002"), {5760, 0, 9600, 2160});
    second.friendlyName = "VAXO MORVD";
    // Two of these five are listed. The ones left out leave no gap in the numbering: second stands
    // last in the tree and still gets index 1. The origin monitor is not listed either, but gives
    // the entries their primaryRect.
    tree.monitors = {testing::MorvMonitor("LYR0001XYZ", instance("LYR0001"), path("LYR0001"), {1920, 0, 5760, 2160}),
                     blank, inactive, testing::OriginMonitor(), second};
    DeviceList list;
    ASSERT_EQ(BuildMonitorList(list, tree), 0);
    std::vector<DeviceListEntry> entries;
    AppendDeviceListEntries(list, entries);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].index, 0);
    EXPECT_EQ(entries[1].index, 1);
    EXPECT_EQ(entries[0].monitorRect, (Rect{1920, 0, 5760, 2160}));
    EXPECT_EQ(entries[1].primaryRect, (Rect{0, 0, 1920, 1080}));
    // Ten characters keep their length with a NUL as the eighth.
    EXPECT_EQ(entries[0].serial, std::u16string(u"LYR0001\0YZ", 10));
    DeviceMonitorInfo info;
    EXPECT_EQ(GetDeviceMonitorInfo(list, 1, info), 0);
    EXPECT_EQ(info.serial, "LYR0002");
    // Two displays give the valid indices 0 and 1, so 2 is the first refused one.
    EXPECT_EQ(GetDeviceMonitorInfo(list, 2, info), 4);
}

// One path has no '#' to take an id from, and the other names LYR0009 while its instance says
// LYR0002. Finding no display is still a success: the result is 0 with an empty list.
TEST(DisplayDiscovery, MonitorWithoutMatchingIdentificationOrPathIsNotListed) {
    vaxo::platform::DeviceTreeSnapshot tree;
    MonitorNode noHash = testing::MorvMonitor("LYR0001", instance("LYR0001"), "\\\\?\\DISPLAY", {1, 1, 2, 2});
    MonitorNode other = testing::MorvMonitor("LYR0002", instance("LYR0002"), path("LYR0009"), {1, 1, 2, 2});
    tree.monitors = {noHash, other};
    DeviceList list;
    ASSERT_EQ(BuildMonitorList(list, tree), 0);
    EXPECT_TRUE(list.records.empty());
}

// A failed read returns 1 without touching the list passed in, so a caller keeps its last good
// state. ListMorvA1Displays has no earlier list to fall back on and returns nothing.
TEST(DisplayDiscovery, UnreadableTreeKeepsThePreviousList) {
    testing::ScopedTestFolders folders;
    vaxo::platform::DeviceTreeSnapshot tree;
    tree.monitors = {testing::MorvMonitor("LYR0001", instance("LYR0001"), path("LYR0001"), {1, 1, 2, 2})};
    folders.writeTree(tree);
    DeviceList list;
    ASSERT_EQ(BuildMonitorList(list), 0);
    std::ofstream(folders.root() / "tree.json") << "{ not json";
    EXPECT_EQ(BuildMonitorList(list), 1);
    EXPECT_EQ(list.records.size(), 1u);
    EXPECT_TRUE(ListMorvA1Displays().empty());
}

TEST(DisplayDiscovery, ListOfTheAttachedDisplays) {
    testing::ScopedTestFolders folders;
    vaxo::platform::DeviceTreeSnapshot tree;
    // The origin monitor comes first in the tree, yet the display gets index 0, since indices
    // count listed displays and not tree positions.
    tree.monitors = {testing::OriginMonitor(),
                     testing::MorvMonitor("LYR0001", instance("LYR0001"), path("LYR0001"), {1920, 0, 5760, 2160})};
    folders.writeTree(tree);
    const auto displays = ListMorvA1Displays();
    ASSERT_EQ(displays.size(), 1u);
    EXPECT_EQ(displays[0].index, 0);
    EXPECT_EQ(displays[0].monitorRect, (Rect{1920, 0, 5760, 2160}));
    EXPECT_EQ(displays[0].primaryRect, (Rect{0, 0, 1920, 1080}));
}

TEST(DisplayDiscovery, CameraBehindTheNamedParentIsFound) {
    testing::ScopedTestFolders folders;
    vaxo::platform::DeviceTreeSnapshot tree;
    tree.nodes.push_back({"USB\\VID_05E3&PID_0610\\5&2", "", "Generic USB Hub", "", 1});
    // The second field holds the parent's instance id and has to equal the hub's first field
    // exactly, since that is what links the camera to the hub. The checks below then try the real
    // parent, an id that is not the parent, and a camera that is not in the tree.
    tree.nodes.push_back({"USB\\VID_3A7D&PID_00A1\\CAM1", "USB\\VID_05E3&PID_0610\\5&2", "Camera", "", 2});
    folders.writeTree(tree);
    EXPECT_TRUE(IsCameraBehindUsb2Hub(u"VID_3A7D&PID_00A1", u"VID_05E3&PID_0610"));
    EXPECT_FALSE(IsCameraBehindUsb2Hub(u"VID_3A7D&PID_00A1", u"VID_3A7D&PID_01A1"));
    EXPECT_FALSE(IsCameraBehindUsb2Hub(u"VID_1111&PID_2222", u""));
}

}  // namespace
}  // namespace xrd_xr_dev
