// The USB part of the system's device tree, read from sysfs: every USB device under
// <root>/bus/usb/devices with its parent, the functions of composite devices, the channels of
// serial converters, and the serial ports, HID devices and cameras the kernel made of them.
#include "platform/devices/system_device_tree.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>

namespace vaxo::platform {
namespace {

namespace fs = std::filesystem;

// Interface classes of the Windows listings the display code was written against.
constexpr const char* kSerialPortClass = "{86e0d1e0-8089-11d0-9ce4-08003e301f73}";
constexpr const char* kHidClass = "{4d1e55b2-f16f-11cf-88cb-001111000030}";
constexpr const char* kCameraClass = "{e5323777-f976-4f5b-9b55-b94699c46e44}";

// The converters' own driver lists each channel as a node of its own.
constexpr std::uint16_t kConverterVendorId = 0x0403;

// A sysfs attribute without its line end; nullopt when the file is missing.
std::optional<std::string> attribute(const fs::path& folder, const char* name) {
    std::ifstream in(folder / name);
    if (!in) return std::nullopt;
    std::string text;
    std::getline(in, text);
    while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
    // Leading blanks have to go because decimal and hexAttribute refuse any character that is not
    // a digit: " 2" must become "2". A file that is there but blank gives an empty string, not
    // nullopt, so a caller's value_or default applies to a missing file alone.
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first);
}

// Four digits at most keep the value within 16 bits, so the final cast loses nothing. The text
// "0403" runs through 0, 4, 64 and 1027, which is 0x0403. A missing, blank or longer attribute, or
// one with a stray character, gives nullopt.
std::optional<std::uint16_t> hexAttribute(const fs::path& folder, const char* name) {
    const auto text = attribute(folder, name);
    if (!text || text->empty() || text->size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : *text) {
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit);
    }
    return static_cast<std::uint16_t>(value);
}

// The limit of nine digits keeps std::stoi from throwing: 999999999 still fits a 32-bit int. Signs
// and blanks are refused along with the empty string.
std::optional<int> decimal(const std::string& text) {
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::stoi(text);
}

std::string hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

// The mask holds the value to two digits, which with the terminator is what the three-byte buffer
// can take.
std::string hex2(int value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// Instance-id text keeps letters, digits and a few marks; the rest would break the id's parts.
std::string idText(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' || c == '_';
        out.push_back(plain ? c : '_');
    }
    return out;
}

struct UsbDevice {
    fs::path folder;       // the device's real folder
    std::string name;      // "1-2.1", "usb1"
    std::string instanceId;
    std::uint16_t vendorId = 0, productId = 0;
    int bus = 0;
    // Empty for a root hub. deviceAt chooses the form of the instance id by this, and addDevice
    // stops after the device's own node when it is empty.
    std::vector<int> ports;  // from the root hub down
};

// "1-2.1" -> ports {2, 1}; "usb1" -> none.
std::vector<int> portsOf(const std::string& devpath) {
    std::vector<int> ports;
    std::size_t at = 0;
    while (at < devpath.size()) {
        const std::size_t dot = devpath.find('.', at);
        // For "2.1" the first pass takes "2" and moves past the dot. The second finds no dot, so
        // the length dot - at is huge and substr cuts it off at the end of the text, giving "1". A
        // part that is not a number is left out.
        if (const auto port = decimal(devpath.substr(at, dot - at))) ports.push_back(*port);
        if (dot == std::string::npos) break;
        at = dot + 1;
    }
    return ports;
}

// The first entry in `folder` whose name starts with `prefix`; empty when there is none.
std::string childNamed(const fs::path& folder, const std::string& prefix) {
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code, a folder that does not exist yields an empty iteration instead of an
    // exception. ttyOf, firstVideoNode and addHid rely on this when they look into folders that
    // many interfaces lack.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    // Directory order is unspecified, so the names are sorted to give the same answer on each run.
    // The order is that of text: "ttyUSB10" comes before "ttyUSB2".
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string() : names.front();
}

std::vector<fs::path> childFolders(const fs::path& folder) {
    std::error_code ec;
    std::vector<fs::path> folders;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        // is_directory follows symbolic links, so links to folders are listed too. Callers pick
        // out what they want by name or by an attribute inside.
        if (entry.is_directory(ec)) folders.push_back(entry.path());
    }
    std::sort(folders.begin(), folders.end());
    return folders;
}

// "ttyACM3" -> 4, "ttyUSB0" -> 129: numbers a Windows listing would give, stable for a port name
// and never shared between the two kinds.
std::optional<int> comNumberOf(const std::string& tty) {
    constexpr std::array<std::pair<const char*, int>, 2> kFirst{{{"ttyACM", 1}, {"ttyUSB", 129}}};
    for (const auto& [prefix, first] : kFirst) {
        const std::string p = prefix;
        if (tty.rfind(p, 0) != 0) continue;
        const auto n = decimal(tty.substr(p.size()));
        // Numbers above 255 are refused and the port is then treated as absent: "ttyUSB126" gives
        // 126 + 129 = 255, while "ttyUSB127" would give 256 and returns nullopt.
        if (!n || *n + first > 255) return std::nullopt;
        return *n + first;
    }
    return std::nullopt;
}

// The tty the kernel made of a USB interface: "tty/ttyACM0" (modems) or "ttyUSB0" (converters).
std::string ttyOf(const fs::path& interfaceFolder) {
    if (std::string name = childNamed(interfaceFolder / "tty", "tty"); !name.empty()) return name;
    return childNamed(interfaceFolder, "ttyUSB");
}

// Works in two passes: read first collects the devices by real folder, then turns them into nodes
// and interfaces. The node of a device must be in the tree before its interfaces are handled,
// because addInterface may rename it.
class SysfsReader {
public:
    explicit SysfsReader(fs::path root) : root_(std::move(root)) {}

    void read(DeviceTreeSnapshot& tree) {
        const fs::path listing = root_ / "bus" / "usb" / "devices";
        std::error_code ec;
        std::vector<fs::path> entries;
        for (const auto& entry : fs::directory_iterator(listing, ec)) entries.push_back(entry.path());
        std::sort(entries.begin(), entries.end());
        for (const auto& entry : entries) {
            const std::string name = entry.filename().string();
            if (name.find(':') != std::string::npos) continue;  // an interface, read with its device
            // The entries are links, so the key is the resolved folder. In that form a device's
            // folder lies inside its hub's folder, which is what parentOf looks up.
            if (auto device = deviceAt(entry, name)) devices_.emplace(fs::canonical(entry, ec).string(), std::move(*device));
        }
        // This waits until devices_ is complete, since addDevice asks for the parent. The map is
        // ordered by path, and a parent's path is the beginning of its child's, so a hub's node is
        // added before the nodes of the devices behind it.
        for (const auto& [path, device] : devices_) addDevice(tree, device);
    }

private:
    std::optional<UsbDevice> deviceAt(const fs::path& link, const std::string& name) {
        std::error_code ec;
        UsbDevice device;
        device.folder = fs::canonical(link, ec);
        if (ec) return std::nullopt;
        device.name = name;
        const auto vendor = hexAttribute(device.folder, "idVendor");
        const auto product = hexAttribute(device.folder, "idProduct");
        const auto bus = decimal(attribute(device.folder, "busnum").value_or(""));
        // An entry without a readable vendor, product or bus number is dropped as a whole. Devices
        // behind it would then find no parent and get an empty parent id.
        if (!vendor || !product || !bus) return std::nullopt;
        device.vendorId = *vendor;
        device.productId = *product;
        device.bus = *bus;
        // A devpath of "0", or none at all, leaves the ports empty, and the device is then handled
        // as a root hub.
        const std::string devpath = attribute(device.folder, "devpath").value_or("0");
        if (devpath != "0") device.ports = portsOf(devpath);
        const std::string ids = "VID_" + hex4(device.vendorId) + "&PID_" + hex4(device.productId);
        if (device.ports.empty()) {
            device.instanceId = "USB\\ROOT_HUB30\\" + std::to_string(device.bus);
        } else {
            const std::string serial = attribute(device.folder, "serial").value_or("");
            // Without a serial number the bus position stands in: "1-2.1" keeps its marks through
            // idText. The id then changes when the device is plugged in elsewhere, unlike one
            // built from a serial number.
            device.instanceId = "USB\\" + ids + "\\" + idText(serial.empty() ? name : serial);
        }
        return device;
    }

    // The folder above ".../usb1/1-2/1-2.1" is ".../usb1/1-2", the hub it hangs on. Above a root
    // hub lies a folder that is not in the map, so the result is null. The pointer refers into
    // devices_.
    const UsbDevice* parentOf(const UsbDevice& device) const {
        auto it = devices_.find(device.folder.parent_path().string());
        return it == devices_.end() ? nullptr : &it->second;
    }

    void addDevice(DeviceTreeSnapshot& tree, const UsbDevice& device) {
        const UsbDevice* parent = parentOf(device);
        const std::string product = attribute(device.folder, "product").value_or("USB Device");
        const bool rootHub = device.ports.empty();
        tree.nodes.push_back({device.instanceId, parent != nullptr ? parent->instanceId : std::string(),
                              rootHub ? "USB Root Hub" : product, rootHub ? "USB Root Hub" : product,
                              rootHub ? -1 : device.ports.back()});
        if (rootHub) return;
        const auto interfaceCount = decimal(attribute(device.folder, "bNumInterfaces").value_or("0"));
        // A count that is missing or blank is taken as 0, so such a device is not composite and
        // its interfaces get no nodes of their own.
        const bool composite = interfaceCount.value_or(0) > 1;
        for (const fs::path& folder : childFolders(device.folder)) {
            const std::string name = folder.filename().string();
            // The colon separates the device's interfaces from devices behind it: for "1-2", the
            // folder "1-2:1.0" passes and the folder "1-2.1" of a downstream device does not.
            if (name.rfind(device.name + ":", 0) != 0) continue;
            const auto number = hexAttribute(folder, "bInterfaceNumber");
            if (!number) continue;
            addInterface(tree, device, product, composite, folder, *number);
        }
    }

    // Decides which node an interface belongs to, then hangs its port, camera and HID entries on
    // that node. A converter channel and a function of a composite device get a new node;
    // otherwise nodeId stays the device's own.
    void addInterface(DeviceTreeSnapshot& tree, const UsbDevice& device, const std::string& product, bool composite,
                      const fs::path& folder, int number) {
        const std::string ids = "VID_" + hex4(device.vendorId) + "&PID_" + hex4(device.productId);
        const std::string tty = ttyOf(folder);
        const std::optional<int> com = tty.empty() ? std::nullopt : comNumberOf(tty);
        const bool serial = com.has_value();
        const std::string comText = serial ? "COM" + std::to_string(com.value_or(0)) : std::string();
        const std::string interfaceName = folder.filename().string();
        std::string nodeId = device.instanceId;
        std::string function = ids;
        if (device.vendorId == kConverterVendorId && serial) {
            // "FTDIBUS\VID_0403+PID_6010+FT12ABB\0000": serial number and channel letter.
            const char channel = static_cast<char>('A' + number);
            // Interface number 0 becomes channel A and 1 becomes channel B. The letter is appended
            // to the serial number, so the channels of one converter get different ids.
            const std::string serialNumber = idText(attribute(device.folder, "serial").value_or(device.name));
            nodeId = "FTDIBUS\\VID_" + hex4(device.vendorId) + "+PID_" + hex4(device.productId) + "+" + serialNumber +
                     channel + "\\0000";
            tree.nodes.push_back({nodeId, device.instanceId, product + " " + channel, "USB Serial Port (" + comText + ")",
                                  (locationOf(device) << 4) | (number + 1)});
        } else if (composite) {
            // Interface 1 in folder "1-2:1.1" of device 05C6:00A2 gives
            // "USB\VID_05C6&PID_00A2&MI_01\1-2_1.1"; idText has turned the colon into an
            // underscore.
            function = ids + "&MI_" + hex2(number);
            nodeId = "USB\\" + function + "\\" + idText(interfaceName);
            const std::string description = attribute(folder, "interface").value_or(describe(folder, serial));
            tree.nodes.push_back({nodeId, device.instanceId, description,
                                  serial ? description + " (" + comText + ")" : description, number});
        } else if (serial) {
            // The device's one function is the device node itself.
            for (DeviceNode& node : tree.nodes) {
                // addDevice has already pushed this node, so it is found by id and given the port
                // in its friendly name. The new name is built from the description, which stays as
                // it was.
                if (node.instanceId == device.instanceId) node.friendlyName = node.description + " (" + comText + ")";
            }
        }
        // The same parts as an instance id, but joined by "#", with a trailing "#" to which the
        // interface class is appended. For a converter channel, function is still the plain vendor
        // and product pair.
        const std::string pathBase = "\\\\?\\USB#" + function + "#" + idText(interfaceName) + "#";
        if (serial) {
            tree.interfaces.push_back(
                {DeviceInterfaceClass::SerialPort, nodeId, pathBase + kSerialPortClass, "\\\\.\\" + comText, "/dev/" + tty});
        }
        if (const auto video = firstVideoNode(folder)) {
            tree.interfaces.push_back({DeviceInterfaceClass::VideoCapture, nodeId, pathBase + kCameraClass, "", "/dev/" + *video});
        }
        // The interface number is passed on for composite devices alone; -1 makes addHid leave the
        // "&MI_" part out of the ids.
        addHid(tree, folder, nodeId, composite ? number : -1);
    }

    // A camera function makes a capture node and a metadata node: the capture node has index 0.
    static std::optional<std::string> firstVideoNode(const fs::path& folder) {
        for (const fs::path& node : childFolders(folder / "video4linux")) {
            if (attribute(node, "index").value_or("0") == "0") return node.filename().string();
        }
        return std::nullopt;
    }

    // "0003:05C6:00A2.0001/hidraw/hidraw0": the HID device on the interface and its raw node.
    static void addHid(DeviceTreeSnapshot& tree, const fs::path& folder, const std::string& parentId, int function) {
        for (const fs::path& hid : childFolders(folder)) {
            const std::string name = hid.filename().string();
            // Four groups of four digits and three separators make 19 characters, with the
            // separators at 4, 9 and 14. Other folders of the interface fail this test, and the
            // fixed offsets 5 and 10 used below depend on it.
            if (name.size() != 19 || name[4] != ':' || name[9] != ':' || name[14] != '.') continue;
            const std::string raw = childNamed(hid / "hidraw", "hidraw");
            // Without a raw node there is no path to open, so the HID device gets neither a node
            // nor an interface.
            if (raw.empty()) continue;
            std::string ids = "VID_" + name.substr(5, 4) + "&PID_" + name.substr(10, 4);
            for (char& c : ids) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            if (function >= 0) ids += "&MI_" + hex2(function);
            const std::string id = "HID\\" + ids + "\\" + idText(name);
            tree.nodes.push_back({id, parentId, "HID-compliant device", "HID-compliant device", -1});
            tree.interfaces.push_back(
                {DeviceInterfaceClass::Hid, id, "\\\\?\\HID#" + ids + "#" + idText(name) + "#" + kHidClass, "", "/dev/" + raw});
        }
    }

    static std::string describe(const fs::path& folder, bool serial) {
        if (serial) return "USB Serial Device";
        const auto cls = hexAttribute(folder, "bInterfaceClass");
        // These are the USB class codes for HID and video. When the attribute is missing, cls is
        // empty and equals neither, so the general text is returned.
        if (cls == 0x03) return "USB Input Device";
        if (cls == 0x0E) return "USB Video Device";
        return "USB Device";
    }

    // The converters' location id: the bus, then one hexadecimal digit a port (a channel adds one).
    static std::int32_t locationOf(const UsbDevice& device) {
        std::int32_t location = device.bus;
        // Bus 1 with ports 2 and 1 goes from 0x1 to 0x12 to 0x121. addInterface shifts once more
        // and adds the channel, so channel A of that device is at 0x1211.
        for (int port : device.ports) location = (location << 4) | (port & 0xF);
        return location;
    }

    fs::path root_;
    std::map<std::string, UsbDevice> devices_;  // by real folder, so parents are found by path
};

}  // namespace

// Appends to the tree without clearing it. The reader lives for this one call, so no device from
// an earlier reading is carried over.
void readSysfsUsbDevices(const fs::path& sysfsRoot, DeviceTreeSnapshot& tree) { SysfsReader(sysfsRoot).read(tree); }

}  // namespace vaxo::platform
