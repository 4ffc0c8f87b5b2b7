// The device tree's file backend and its look-ups.
#include <platform/devices/device_tree.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vaxo::platform {
namespace {

// Points the device tree's environment variable at a temp file named after the process id, so test
// processes running side by side do not share one. SetUp only names the file. Whether it exists,
// and what it holds, is up to the test, which is how one test can cover a missing file.
class DeviceTreeFile : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = (std::filesystem::temp_directory_path() /
                 ("orvane-device-tree-test-" + std::to_string(::getpid()) + ".json")).string();
        ::setenv("ORVANE_DEVICE_TREE_FILE", path_.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("ORVANE_DEVICE_TREE_FILE");
        // Returns false instead of throwing when no test wrote the file, so the missing-file test
        // needs no special case.
        std::filesystem::remove(path_);
    }
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // next read. Opening truncates, so each text replaces the one before.
    void writeText(const std::string& text) { std::ofstream(path_) << text; }

    // A display's composite device under a hub, with a command port, a second port and HID.
    static DeviceTreeSnapshot displayTree() {
        DeviceTreeSnapshot t;
        // The interfaces below take their ids from this list by position (2, 3 and 4), so
        // inserting or reordering a node here changes which device a port belongs to. The HID node
        // names a parent that is not in the list.
        t.nodes = {
            {"USB\\ROOT_HUB30\\4&1", "", "USB Root Hub (USB 3.0)", "", -1},
            {"USB\\VID_05C6&PID_90CB\\0001", "USB\\ROOT_HUB30\\4&1", "USB Composite Device", "", 3},
            {"USB\\VID_05C6&PID_90CB&MI_00\\7&1&0&0000", "USB\\VID_05C6&PID_90CB\\0001", "USB Serial Device",
             "USB Serial Device (COM7)", 0},
            {"USB\\VID_05C6&PID_90CB&MI_02\\7&1&0&0002", "USB\\VID_05C6&PID_90CB\\0001", "USB Serial Device",
             "USB Serial Device (COM12)", 2},
            {"HID\\VID_05C6&PID_90CB&MI_04\\8&2&0&0000", "USB\\VID_05C6&PID_90CB&MI_04\\7&1&0&0004", "HID device", "", -1},
        };
        // The HID entry sits between the two serial ports, so a look-up by class has to step over
        // it and still give COM7 before COM12.
        t.interfaces = {
            {DeviceInterfaceClass::SerialPort, t.nodes[2].instanceId, "\\\\?\\usb#a", "\\\\.\\COM7", "/dev/ttyACM0"},
            {DeviceInterfaceClass::Hid, t.nodes[4].instanceId, "\\\\?\\hid#b", "", "/dev/hidraw3"},
            {DeviceInterfaceClass::SerialPort, t.nodes[3].instanceId, "\\\\?\\usb#c", "\\\\.\\COM12", "/dev/ttyACM1"},
        };
        // The four rectangle values all differ, so two of them swapped on the way through the file
        // would show.
        t.monitors = {{"DISPLAY\\LYR0001\\5&1&0&UID4353_0", "Lyr Display HX", "A123456", "0001", true,
                       "\\\\?\\DISPLAY#LYR0001#5&1&0&UID4353", {1920, 0, 3840, 1080}}};
        return t;
    }

    std::string path_;
};

TEST_F(DeviceTreeFile, RoundTripsEveryField) {
    const auto written = displayTree();
    ASSERT_TRUE(writeDeviceTreeFile(path_, written));
    // Takes no path: the file is found through the variable set in SetUp, so this covers that
    // route as well as the parser.
    const auto tree = currentDeviceTree();
    // Must be an ASSERT: with a longer tree than was written, the loop below would index past the
    // end of the written nodes.
    ASSERT_EQ(tree.nodes.size(), written.nodes.size());
    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        EXPECT_EQ(tree.nodes[i].instanceId, written.nodes[i].instanceId);
        EXPECT_EQ(tree.nodes[i].parentId, written.nodes[i].parentId);
        EXPECT_EQ(tree.nodes[i].description, written.nodes[i].description);
        EXPECT_EQ(tree.nodes[i].friendlyName, written.nodes[i].friendlyName);
        EXPECT_EQ(tree.nodes[i].address, written.nodes[i].address);
    }
    ASSERT_EQ(tree.interfaces.size(), written.interfaces.size());
    for (std::size_t i = 0; i < tree.interfaces.size(); ++i) {
        EXPECT_EQ(tree.interfaces[i].interfaceClass, written.interfaces[i].interfaceClass);
        EXPECT_EQ(tree.interfaces[i].instanceId, written.interfaces[i].instanceId);
        EXPECT_EQ(tree.interfaces[i].interfacePath, written.interfaces[i].interfacePath);
        EXPECT_EQ(tree.interfaces[i].windowsName, written.interfaces[i].windowsName);
        EXPECT_EQ(tree.interfaces[i].devicePath, written.interfaces[i].devicePath);
    }
    ASSERT_EQ(tree.monitors.size(), 1u);
    const auto& m = tree.monitors[0];
    EXPECT_EQ(m.instanceName, written.monitors[0].instanceName);
    EXPECT_EQ(m.friendlyName, "Lyr Display HX");
    EXPECT_EQ(m.serialNumber, "A123456");
    EXPECT_EQ(m.productCode, "0001");
    EXPECT_TRUE(m.active);
    EXPECT_EQ(m.devicePath, written.monitors[0].devicePath);
    EXPECT_EQ(m.rect, (MonitorRect{1920, 0, 3840, 1080}));
}

TEST_F(DeviceTreeFile, LooksUpNodesInterfacesAndWindowsNames) {
    ASSERT_TRUE(writeDeviceTreeFile(path_, displayTree()));
    const auto tree = currentDeviceTree();

    const auto ports = tree.interfacesOf(DeviceInterfaceClass::SerialPort);
    ASSERT_EQ(ports.size(), 2u);
    EXPECT_EQ(ports[0].windowsName, "\\\\.\\COM7");  // listing order kept
    EXPECT_EQ(ports[1].windowsName, "\\\\.\\COM12");
    ASSERT_EQ(tree.interfacesOf(DeviceInterfaceClass::Hid).size(), 1u);

    const auto* port = tree.findNode(ports[0].instanceId);
    ASSERT_NE(port, nullptr);
    // One step up the tree: COM7's interface gives its node, and that node's parentId is itself an
    // id findNode accepts.
    const auto* composite = tree.findNode(port->parentId);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(composite->description, "USB Composite Device");
    EXPECT_EQ(tree.findNode("USB\\NOPE"), nullptr);

    struct NameCase {
        const char* name;
        std::optional<std::string> path;
    };
    // "com12" shows that case is ignored. "COM1" is a prefix of "COM12" and must not match it. A
    // bare "COM" and an empty name give no path.
    const NameCase names[] = {
        {"\\\\.\\COM7", "/dev/ttyACM0"}, {"\\\\.\\com12", "/dev/ttyACM1"}, {"\\\\.\\COM1", std::nullopt},
        {"\\\\.\\COM", std::nullopt},     {"", std::nullopt},
    };
    for (const auto& n : names) EXPECT_EQ(tree.resolveWindowsName(n.name), n.path) << n.name;
}

TEST_F(DeviceTreeFile, MissingFileIsAnEmptyTree) {
    const auto tree = currentDeviceTree();
    EXPECT_TRUE(tree.nodes.empty());
    EXPECT_TRUE(tree.interfaces.empty());
    EXPECT_TRUE(tree.monitors.empty());
}

TEST_F(DeviceTreeFile, MalformedDescriptionsAreReportedAndSeenAsEmpty) {
    // In order: text that is no JSON, an array as the root, a number where an id belongs, an
    // unknown interface class, a rectangle with three values, and text where an address belongs.
    const char* bad[] = {
        "{ not json",
        "[1, 2]",
        R"({"nodes": [{"instanceId": 5}]})",
        R"({"interfaces": [{"class": "parallel", "windowsName": "\\\\.\\LPT1"}]})",
        R"({"monitors": [{"rect": [1, 2, 3]}]})",
        R"({"nodes": [{"address": "three"}]})",
    };
    for (const char* text : bad) {
        writeText(text);
        // Declared inside the loop, so a path found in it cannot be left over from the previous
        // text.
        std::string error;
        EXPECT_FALSE(readDeviceTreeFile(path_, &error).has_value()) << text;
        EXPECT_NE(error.find(path_), std::string::npos) << text;
        // currentDeviceTree hands back no error, so here a malformed file looks the same as a
        // missing one.
        EXPECT_TRUE(currentDeviceTree().interfaces.empty()) << text;
    }
}

}  // namespace
}  // namespace vaxo::platform
