// FTDI converter channels from the device tree (see ftdi_devices.hpp for the description).
#include "platform/devices/ftdi_devices.hpp"

#include "platform/devices/device_tree.hpp"
#include "platform/devices/serial_port.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

namespace vaxo::platform {
namespace {

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The hexadecimal number after `key` ("VID_") in an instance id; nullopt without one.
std::optional<std::uint32_t> hexAfter(const std::string& id, const std::string& key) {
    // The search runs on an upper-cased copy, so key must be given in capitals. Upper-casing keeps
    // the length, which lets the position found be used on the original id.
    const std::size_t at = upper(id).find(key);
    if (at == std::string::npos) return std::nullopt;
    const std::string digits = id.substr(at + key.size(), 4);
    char* end = nullptr;
    const unsigned long value = std::strtoul(digits.c_str(), &end, 16);
    // All four characters must be hexadecimal digits: "VID_0403" gives 0x0403, while an id that
    // ends in "VID_04" gives nullopt.
    if (digits.size() != 4 || end != digits.c_str() + 4) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

bool isFtdiNode(const DeviceNode& node) { return upper(node.instanceId).rfind("FTDIBUS\\", 0) == 0; }

// "FTDIBUS\VID_0403+PID_6010+FT12AB\0000" -> "FT12AB"
std::string serialOf(const std::string& id) {
    // The serial lies between the second '+' and the next backslash, or the end of the id if there
    // is none. An id with fewer than two '+' has no serial and gives empty text.
    const std::size_t first = id.find('+');
    const std::size_t second = first == std::string::npos ? first : id.find('+', first + 1);
    if (second == std::string::npos) return {};
    const std::size_t end = id.find('\\', second);
    return id.substr(second + 1, end == std::string::npos ? std::string::npos : end - second - 1);
}

// The result points into tree.interfaces, so the tree must outlive it. The instance ids must be
// equal in case too.
const DeviceInterface* portOf(const DeviceTreeSnapshot& tree, const DeviceNode& node) {
    for (const auto& i : tree.interfaces)
        if (i.interfaceClass == DeviceInterfaceClass::SerialPort && i.instanceId == node.instanceId) return &i;
    return nullptr;
}

std::optional<std::int32_t> comNumber(const std::string& windowsName) {
    const std::string name = upper(windowsName);
    // Searching from the end skips any prefix, so "\\.\COM12" gives 12. "COM" without a number,
    // "COM3:" with text after it and "COM256" beyond the range all give nullopt.
    const std::size_t at = name.rfind("COM");
    if (at == std::string::npos || at + 3 >= name.size()) return std::nullopt;
    char* end = nullptr;
    const long value = std::strtol(name.c_str() + at + 3, &end, 10);
    if (*end != '\0' || value < 0 || value > 255) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// At most N - 1 characters are copied over a field filled with zeros, so longer text is cut and
// the field stays zero-terminated.
template <std::size_t N>
void copyField(std::array<char, N>& field, const std::string& text) {
    field.fill('\0');
    std::copy_n(text.begin(), std::min(text.size(), N - 1), field.begin());
}

}  // namespace

// Returns false only when the file named by the environment has content that cannot be parsed;
// devices then keeps its former entries, because it is cleared only after the tree has been read.
bool listFtdiDevices(std::vector<FtdiDeviceInfo>& devices) {
    const char* file = std::getenv("ORVANE_DEVICE_TREE_FILE");
    DeviceTreeSnapshot tree;
    if (file != nullptr) {
        std::string error;
        auto read = readDeviceTreeFile(file, &error);
        if (!read) return false;
        tree = std::move(*read);
    } else {
        tree = currentDeviceTree();
    }
    devices.clear();
    for (const auto& node : tree.nodes) {
        if (!isFtdiNode(node)) continue;
        FtdiDeviceInfo info;
        // The vendor id fills the upper 16 bits and the product id the lower: VID_0403 and
        // PID_6010 give 0x04036010. A part that is missing counts as 0.
        info.id = (hexAfter(node.instanceId, "VID_").value_or(0) << 16) | hexAfter(node.instanceId, "PID_").value_or(0);
        // A node address of -1 becomes 0xFFFFFFFF. ftdiComPortByLocation makes the same
        // conversion, so an id listed here can be passed back to it.
        info.locationId = static_cast<std::uint32_t>(node.address);
        copyField(info.serial, serialOf(node.instanceId));
        copyField(info.description, node.description);
        if (const DeviceInterface* port = portOf(tree, node); port != nullptr && !port->devicePath.empty()) {
            SerialLineSettings probe;
            // Whether a channel is in use is found out by trying to open its port. Only Busy sets
            // the flag; a port that fails for another reason is listed without it.
            if (SerialPort::open(port->devicePath, probe).status == SerialOpenStatus::Busy) info.flags |= kFtdiFlagOpened;
        }
        devices.push_back(info);
    }
    return true;
}

// The first FTDI node at the location decides: if it has no serial port, or its name holds no
// usable number, later nodes are not tried.
std::optional<std::int32_t> ftdiComPortByLocation(std::uint32_t locationId) {
    const DeviceTreeSnapshot tree = currentDeviceTree();
    for (const auto& node : tree.nodes) {
        if (!isFtdiNode(node) || static_cast<std::uint32_t>(node.address) != locationId) continue;
        const DeviceInterface* port = portOf(tree, node);
        if (port == nullptr) return std::nullopt;
        return comNumber(port->windowsName);
    }
    return std::nullopt;
}

}  // namespace vaxo::platform
