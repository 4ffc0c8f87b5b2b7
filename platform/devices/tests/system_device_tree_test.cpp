// The device tree the system reports, on a copy of the sysfs of a machine with a MORV-A1, a
// MORV-A2 and a MORV-B1 attached and on the RandR answers of its screen; the EDID reader; and the
// choice between the system and a device-tree file.
#include "platform/devices/edid.hpp"
#include "platform/devices/system_device_tree.hpp"
#include "platform/simulated/machine_fixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>

namespace vaxo::platform {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = MACHINE_FIXTURES;

// Reports no outputs, so the USB tests need no display server and their trees gain no monitors
// from it.
struct NoScreen final : RandrSource {
    std::vector<RandrOutput> outputs() const override { return {}; }
};

TEST(SystemDeviceTree, UsbDevicesComeWithTheirParentsFunctionsAndPorts) {
    const SysfsFixture sysfs(kFixtures / "three_displays.sysfs");
    const DeviceTreeSnapshot tree = readSystemDeviceTree(sysfs.root(), NoScreen());

    // A sample of nodes, looked up by id. The last part of an id is the serial number or, as for
    // the hub, the position on the bus. Functions carry their sysfs name with the colon replaced,
    // so 1-2:1.0 becomes 1-2_1.0. The address of an MI_ function is its interface number, 2 for
    // MI_02, and the HID device has none, hence -1.
    const struct {
        const char* instanceId;
        const char* parentId;
        const char* description;
        const char* friendlyName;
        std::int32_t address;
    } nodes[] = {
        // The MORV-A1's camera behind the display's own hub, and its control board's second channel.
        {"USB\\VID_3A7D&PID_00A1\\A1CAM00197121", "USB\\VID_3A7D&PID_01A1\\1-1", "MORV-A1 Camera", "MORV-A1 Camera", 1},
        {"USB\\VID_3A7D&PID_01A1\\1-1", "USB\\ROOT_HUB30\\1", "MORV-A1 Hub", "MORV-A1 Hub", 1},
        {"FTDIBUS\\VID_0403+PID_6010+FT4A1BB\\0000", "USB\\VID_0403&PID_6010\\FT4A1B", "Dual RS232-HS B",
         "USB Serial Port (COM130)", 0x1122},
        // The MORV-A2's functions under its composite device, the HID device under its function.
        {"USB\\VID_05C6&PID_90CB&MI_00\\1-2_1.0", "USB\\VID_05C6&PID_90CB\\A2COMPOSITE", "USB Serial Device",
         "USB Serial Device (COM1)", 0},
        {"USB\\VID_05C6&PID_90CB&MI_02\\1-2_1.2", "USB\\VID_05C6&PID_90CB\\A2COMPOSITE", "USB Serial Device",
         "USB Serial Device (COM2)", 2},
        {"HID\\VID_05C6&PID_90CB&MI_04\\0003_05C6_90CB.0001", "USB\\VID_05C6&PID_90CB&MI_04\\1-2_1.4",
         "HID-compliant device", "HID-compliant device", -1},
        {"USB\\VID_3A7D&PID_00B1&MI_02\\1-3_1.2", "USB\\VID_3A7D&PID_00B1\\B1RIG0001", "USB Serial Device",
         "USB Serial Device (COM4)", 2},
    };
    for (const auto& expected : nodes) {
        SCOPED_TRACE(expected.instanceId);
        const DeviceNode* node = tree.findNode(expected.instanceId);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->parentId, expected.parentId);
        EXPECT_EQ(node->description, expected.description);
        EXPECT_EQ(node->friendlyName, expected.friendlyName);
        EXPECT_EQ(node->address, expected.address);
    }

    // The complete list, in the order expected. COM numbers follow from the kernel's names:
    // ttyACM0 is COM1 and ttyACM3 is COM4, while ttyUSB0 is COM129 and ttyUSB1 is COM130, so the
    // two kinds do not collide here. HID and video interfaces have no Windows name.
    const struct {
        DeviceInterfaceClass interfaceClass;
        const char* instanceId;
        const char* windowsName;
        const char* devicePath;
    } interfaces[] = {
        {DeviceInterfaceClass::SerialPort, "FTDIBUS\\VID_0403+PID_6010+FT4A1BA\\0000", "\\\\.\\COM129", "/dev/ttyUSB0"},
        {DeviceInterfaceClass::SerialPort, "FTDIBUS\\VID_0403+PID_6010+FT4A1BB\\0000", "\\\\.\\COM130", "/dev/ttyUSB1"},
        {DeviceInterfaceClass::SerialPort, "USB\\VID_05C6&PID_90CB&MI_00\\1-2_1.0", "\\\\.\\COM1", "/dev/ttyACM0"},
        {DeviceInterfaceClass::SerialPort, "USB\\VID_05C6&PID_90CB&MI_02\\1-2_1.2", "\\\\.\\COM2", "/dev/ttyACM1"},
        {DeviceInterfaceClass::Hid, "HID\\VID_05C6&PID_90CB&MI_04\\0003_05C6_90CB.0001", "", "/dev/hidraw0"},
        // The camera function's capture node, not its metadata node.
        {DeviceInterfaceClass::VideoCapture, "USB\\VID_05C6&PID_90CB&MI_05\\1-2_1.5", "", "/dev/video0"},
        {DeviceInterfaceClass::SerialPort, "USB\\VID_3A7D&PID_00B1&MI_00\\1-3_1.0", "\\\\.\\COM3", "/dev/ttyACM2"},
        {DeviceInterfaceClass::SerialPort, "USB\\VID_3A7D&PID_00B1&MI_02\\1-3_1.2", "\\\\.\\COM4", "/dev/ttyACM3"},
    };
    // Must hold before the loop, which indexes both lists by the same position.
    ASSERT_EQ(tree.interfaces.size(), std::size(interfaces));
    for (std::size_t i = 0; i < std::size(interfaces); ++i) {
        SCOPED_TRACE(interfaces[i].instanceId);
        EXPECT_EQ(tree.interfaces[i].interfaceClass, interfaces[i].interfaceClass);
        EXPECT_EQ(tree.interfaces[i].instanceId, interfaces[i].instanceId);
        EXPECT_EQ(tree.interfaces[i].windowsName, interfaces[i].windowsName);
        EXPECT_EQ(tree.interfaces[i].devicePath, interfaces[i].devicePath);
        // Whoever starts from an interface must be able to reach its node.
        EXPECT_NE(tree.findNode(interfaces[i].instanceId), nullptr);
    }
    EXPECT_EQ(tree.resolveWindowsName("\\\\.\\com2"), "/dev/ttyACM1");
}

// A USB device written into a copy of sysfs, linked from the device listing.
void writeDevice(const fs::path& root, const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path folder = root / "devices" / "usb1" / name;
    for (const auto& [file, text] : files) {
        // A file name may contain folders, as in 1-3:1.0/tty/ttyACM300/dev, so the parent of the
        // file is created and not just the device's folder.
        fs::create_directories((folder / file).parent_path());
        // Ends with a newline as sysfs attributes do, so the reader has to cope with it.
        std::ofstream(folder / file) << text << '\n';
    }
    fs::create_directories(root / "bus" / "usb" / "devices");
    // A relative link is resolved from the folder it lies in. Three steps up from bus/usb/devices
    // is the root, and from there the path leads down to the device.
    fs::create_directory_symlink(fs::path("../../../devices/usb1") / name, root / "bus" / "usb" / "devices" / name);
}

TEST(SystemDeviceTree, DevicesTheKernelDescribesBadlyAreLeftOutOrPlain) {
    const fs::path root = fs::temp_directory_path() / ("orvane-sysfs-bad-" + std::to_string(::getpid()));
    // A folder left by an earlier run with the same process id would make creating the links fail.
    fs::remove_all(root);
    // "3a7x" is not hexadecimal, so this device has no usable vendor id.
    writeDevice(root, "1-1", {{"idVendor", "3a7x"}, {"idProduct", "00a1"}, {"busnum", "1"}, {"devpath", "1"}});
    // Has no busnum, and is left out as well.
    writeDevice(root, "1-2", {{"idVendor", "3a7d"}, {"idProduct", "00b1"}, {"devpath", "2"}});
    // A port number beyond what a COM name holds, and a serial number with separators in it.
    writeDevice(root, "1-3", {{"idVendor", "3a7d"}, {"idProduct", "00b1"}, {"busnum", "1"}, {"devpath", "3"},
                              {"serial", "B1\\SER&1"}, {"bNumInterfaces", " 1"},
                              {"1-3:1.0/bInterfaceNumber", "00"}, {"1-3:1.0/tty/ttyACM300/dev", "166:300"}});
    const DeviceTreeSnapshot tree = readSystemDeviceTree(root, NoScreen());
    // Only 1-3 remains, as a single node: its one interface gets no function node of its own.
    ASSERT_EQ(tree.nodes.size(), 1u);
    // Backslash and ampersand separate the parts of an id, so in the serial number they become
    // underscores: B1\SER&1 turns into B1_SER_1.
    EXPECT_EQ(tree.nodes[0].instanceId, "USB\\VID_3A7D&PID_00B1\\B1_SER_1");
    EXPECT_TRUE(tree.interfaces.empty());
    fs::remove_all(root);
}

TEST(SystemDeviceTree, MonitorsComeFromTheScreensOutputsWithTheirEdid) {
    const RandrFixture screen(kFixtures / "three_displays.randr");
    DeviceTreeSnapshot tree;
    addRandrMonitors(screen.outputs(), tree);
    ASSERT_EQ(tree.monitors.size(), 4u);
    const MonitorNode& a2 = tree.monitors[2];
    // Built from the EDID and the output: maker LYR and product 0A20 joined, then the output's
    // name HDMI-2, then _0. The device path below holds the same parts with "#" between them,
    // without the _0 and with a class GUID at the end.
    EXPECT_EQ(a2.instanceName, "DISPLAY\\LYR0A20\\HDMI-2_0");
    EXPECT_EQ(a2.devicePath, "\\\\?\\DISPLAY#LYR0A20#HDMI-2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}");
    EXPECT_EQ(a2.friendlyName, "Lyr Display HX");
    EXPECT_EQ(a2.serialNumber, "A2SER0001");
    EXPECT_EQ(a2.productCode, "0A20");
    EXPECT_TRUE(a2.active);
    EXPECT_EQ(a2.rect, (MonitorRect{5760, 0, 9600, 2160}));

    // An output whose monitor gave no EDID is still on the desktop, unnamed.
    DeviceTreeSnapshot unnamed;
    // The empty last field is the missing EDID. Default_Monitor then takes the place of maker and
    // product in the name.
    addRandrMonitors({{"VGA-1", {0, 0, 1024, 768}, {}}}, unnamed);
    ASSERT_EQ(unnamed.monitors.size(), 1u);
    EXPECT_EQ(unnamed.monitors[0].instanceName, "DISPLAY\\Default_Monitor\\VGA-1_0");
    EXPECT_TRUE(unnamed.monitors[0].friendlyName.empty());
}

// The EDID of the third output, the same monitor the test above checks. It returns a copy of its
// own, so callers may alter the bytes. With fewer outputs in the fixture, at() throws.
std::vector<std::uint8_t> a2Edid() {
    const RandrFixture screen(kFixtures / "three_displays.randr");
    return screen.outputs().at(2).edid;
}

// Makes the checksum right again after an edit: the 128 bytes of an EDID block must add up to a
// multiple of 256. The old checksum is zeroed first so that it does not count. If the rest adds up
// to 1000, the remainder is 232 and the byte becomes 24, giving 1024. A remainder of 0 gives 256,
// which the cast turns into 0.
void resum(std::vector<std::uint8_t>& block) {
    block[127] = 0;
    block[127] = static_cast<std::uint8_t>(256 - std::accumulate(block.begin(), block.begin() + 128, 0u) % 256);
}

TEST(Edid, IdentificationFromTheBaseBlockAndNothingFromABrokenOne) {
    const auto identity = parseEdid(a2Edid());
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->maker, "LYR");
    EXPECT_EQ(identity->productCode, 0x0A20);
    EXPECT_EQ(identity->serialNumber, "A2SER0001");
    EXPECT_EQ(identity->name, "Lyr Display HX");  // 13 characters in one descriptor, the rest in the next

    // Without a serial text the serial number field stands in, in decimal.
    auto numbered = a2Edid();
    // Descriptors are 18 bytes long and start at byte 54, so 72 is the second one, and its byte 3
    // holds the tag that says what it contains.
    numbered[72 + 3] = 0x10;  // the serial descriptor becomes a dummy one
    // Without this the parser would reject the block for its checksum, and the result read on the
    // next line would be empty.
    resum(numbered);
    EXPECT_EQ(parseEdid(numbered)->serialNumber, "2");

    // Each entry breaks one thing. The last two repair the checksum afterwards, so it must be the
    // header or the maker check that rejects them. Maker letters are five bits each with 1 for A
    // and 26 for Z, so 27 is the first value past Z; the mask 0xE0 keeps the bits of the second
    // letter that share the byte.
    const struct {
        const char* what;
        void (*spoil)(std::vector<std::uint8_t>&);
    } broken[] = {
        {"a wrong checksum", [](std::vector<std::uint8_t>& e) { e[127] ^= 1; }},
        {"a broken header", [](std::vector<std::uint8_t>& e) { e[1] = 0; resum(e); }},
        {"a maker letter beyond Z", [](std::vector<std::uint8_t>& e) { e[9] = static_cast<std::uint8_t>((e[9] & 0xE0) | 27); resum(e); }},
    };
    for (const auto& b : broken) {
        SCOPED_TRACE(b.what);
        auto edid = a2Edid();
        b.spoil(edid);
        EXPECT_FALSE(parseEdid(edid));
    }
    // Held in a variable because the span below refers to its bytes and a temporary would not
    // outlive its statement.
    const auto whole = a2Edid();
    // One byte short of a base block: the checksum byte itself is missing.
    EXPECT_FALSE(parseEdid(std::span(whole).first(127)));
    EXPECT_FALSE(parseEdid({}));
}

TEST(MonitorDeviceId, TheDeviceIdOfADesktopMonitorsInterfacePath) {
    const struct {
        const char* path;
        const char* id;
    } cases[] = {
        {"\\\\?\\DISPLAY#LYR0A20#HDMI-2#{e6f07b5f-ee97-4a90-b076-33f57bf4eaa7}", "DISPLAY\\LYR0A20\\HDMI-2"},
        {"\\\\?\\DISPLAY#LYR0A20#HDMI-2", "DISPLAY\\LYR0A20"},  // cut before the last "#"
        {"DISPLAY\\LYR0A20\\HDMI-2", ""},                       // no "#": no device
        {"\\\\?\\", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(monitorDeviceId(c.path), c.id) << c.path;
}

// The system's tree unless a file describes the machine.
TEST(DeviceTreeSource, TheSystemUnlessAFileIsNamed) {
    // A file at this path would be taken even with the variable unset, and the first check below
    // could then not see the sysfs copy.
    if (std::filesystem::exists("/etc/orvane/device_tree.json")) GTEST_SKIP() << "this machine's file overrides the system";
    const SysfsFixture sysfs(kFixtures / "three_displays.sysfs");
    ::setenv(kSysfsRootVariable, sysfs.root().c_str(), 1);
    const char* display = std::getenv("DISPLAY");
    // Copied into a string because the pointer from getenv need not stay valid once the
    // environment is changed.
    const std::string keptDisplay = display != nullptr ? display : "";
    ::unsetenv("DISPLAY");  // no screen: the tree's monitors would be this machine's
    ::unsetenv("ORVANE_DEVICE_TREE_FILE");
    // With no file named, the tree comes from the sysfs copy: this camera is one of the fixture's
    // devices.
    EXPECT_NE(currentDeviceTree().findNode("USB\\VID_3A7D&PID_00A1\\A1CAM00197121"), nullptr);
    const fs::path file = sysfs.root() / "tree.json";
    DeviceTreeSnapshot described;
    described.nodes.push_back({"USB\\VID_1234&PID_5678\\X", "", "Described", "Described", 1});
    ASSERT_TRUE(writeDeviceTreeFile(file.string(), described));
    ::setenv("ORVANE_DEVICE_TREE_FILE", file.c_str(), 1);
    const DeviceTreeSnapshot tree = currentDeviceTree();
    // The sysfs variable is still set here, so a single node shows that the file replaces the
    // system's tree and is not merged with it.
    ASSERT_EQ(tree.nodes.size(), 1u);
    EXPECT_EQ(tree.nodes[0].description, "Described");
    ::unsetenv("ORVANE_DEVICE_TREE_FILE");
    ::unsetenv(kSysfsRootVariable);
    // Put back for later tests. A DISPLAY that was unset or empty before stays unset.
    if (!keptDisplay.empty()) ::setenv("DISPLAY", keptDisplay.c_str(), 1);
}

}  // namespace
}  // namespace vaxo::platform
