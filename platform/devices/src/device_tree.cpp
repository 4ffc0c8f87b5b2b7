// Look-ups on a device-tree snapshot and the choice of the tree's source.
#include "platform/devices/device_tree.hpp"
#include "platform/devices/system_device_tree.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace vaxo::platform {
namespace {

constexpr const char* kDeviceTreeFileVariable = "ORVANE_DEVICE_TREE_FILE";
constexpr const char* kDefaultDeviceTreeFile = "/etc/orvane/device_tree.json";

// The size comparison must come first, because this form of std::equal reads as many characters
// from b as a holds. Only A to Z are folded, whatever the locale; other bytes must match exactly.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&](unsigned char x, unsigned char y) {
               return lower(x) == lower(y);
           });
}

class FileDeviceTreeSource final : public DeviceTreeSource {
public:
    explicit FileDeviceTreeSource(std::string path) : path_(std::move(path)) {}
    DeviceTreeSnapshot snapshot() const override {
        // An unreadable description means "no devices": discovery then finds nothing, which is
        // what the display code already handles.
        auto tree = readDeviceTreeFile(path_, nullptr);
        return tree ? std::move(*tree) : DeviceTreeSnapshot{};
    }

private:
    std::string path_;
};

class SystemDeviceTreeSource final : public DeviceTreeSource {
public:
    // The RandR source is made once and kept for this object's lifetime, while each snapshot()
    // call reads the tree again through it.
    SystemDeviceTreeSource(std::filesystem::path sysfsRoot) : sysfsRoot_(std::move(sysfsRoot)), randr_(x11RandrSource()) {}
    DeviceTreeSnapshot snapshot() const override { return readSystemDeviceTree(sysfsRoot_, *randr_); }

private:
    std::filesystem::path sysfsRoot_;
    std::unique_ptr<RandrSource> randr_;
};

}  // namespace

// Drops the four-character prefix and everything from the last '#', then turns the remaining '#'
// into backslashes: "\\?\DISPLAY#ABC1234#5&1#{guid}" gives "DISPLAY\ABC1234\5&1". A path of four
// characters or fewer, or one with no '#' after the prefix, gives an empty id.
std::string monitorDeviceId(const std::string& devicePath) {
    if (devicePath.size() <= 4) return {};
    std::string id = devicePath.substr(4);
    const std::size_t last = id.rfind('#');
    if (last == std::string::npos) return {};
    id.resize(last);
    std::replace(id.begin(), id.end(), '#', '\\');
    return id;
}

// The pointer leads into nodes, so it holds only while this snapshot lives and that vector is
// unchanged. The comparison is case-sensitive, and the first of several equal ids wins.
const DeviceNode* DeviceTreeSnapshot::findNode(const std::string& instanceId) const {
    auto it = std::find_if(nodes.begin(), nodes.end(),
                           [&](const DeviceNode& n) { return n.instanceId == instanceId; });
    return it == nodes.end() ? nullptr : &*it;
}

std::vector<DeviceInterface> DeviceTreeSnapshot::interfacesOf(DeviceInterfaceClass c) const {
    std::vector<DeviceInterface> out;
    std::copy_if(interfaces.begin(), interfaces.end(), std::back_inserter(out),
                 [&](const DeviceInterface& i) { return i.interfaceClass == c; });
    return out;
}

std::optional<std::string> DeviceTreeSnapshot::resolveWindowsName(const std::string& name) const {
    if (name.empty()) return std::nullopt;
    for (const auto& i : interfaces) {
        // An entry whose name matches but which has no device path is passed over, so a later
        // entry of the same name can still answer.
        if (!i.windowsName.empty() && equalIgnoringAsciiCase(i.windowsName, name) &&
            !i.devicePath.empty()) {
            return i.devicePath;
        }
    }
    return std::nullopt;
}

// A file named by the environment wins even if it does not exist; the tree is then empty and the
// live system is not consulted. After it come the default file, if present, and then the running
// system.
std::unique_ptr<DeviceTreeSource> defaultDeviceTreeSource() {
    const char* path = std::getenv(kDeviceTreeFileVariable);
    if (path != nullptr && *path != '\0') return std::make_unique<FileDeviceTreeSource>(path);
    // With an error code, exists() reports a failed check as false instead of throwing, and the
    // choice falls through to the live system.
    std::error_code ec;
    if (std::filesystem::exists(kDefaultDeviceTreeFile, ec)) return std::make_unique<FileDeviceTreeSource>(kDefaultDeviceTreeFile);
    const char* root = std::getenv(kSysfsRootVariable);
    return std::make_unique<SystemDeviceTreeSource>(root != nullptr && *root != '\0' ? root : kSysfsRoot);
}

}  // namespace vaxo::platform
