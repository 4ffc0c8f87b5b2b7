#pragma once
// The PC's devices as the display code sees them: device nodes with their parents (USB
// composite devices, hubs), the interfaces they expose (serial ports, HID), and the monitors
// with their identification. Each interface carries the name a Windows program would open
// ("\\.\COM7") and the Linux device it stands for here.
//
// The tree is read fresh on every call, so hot-plugging shows up at the next look-up. It is what
// the system reports (system_device_tree.hpp: sysfs and X11 RandR), unless a JSON file describes
// the machine instead: the one $ORVANE_DEVICE_TREE_FILE names (a missing one is an empty tree), or
// /etc/orvane/device_tree.json when it exists.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vaxo::platform {

struct DeviceNode {
    std::string instanceId;    // e.g. "USB\VID_1A2B&PID_0C0D&MI_02\7&2f4a&0&0002"
    std::string parentId;      // instance id of the parent node; empty at a root
    std::string description;   // device description
    std::string friendlyName;  // e.g. "USB Serial Device (COM7)"
    std::int32_t address = -1; // bus address; -1 when the node has none
};

enum class DeviceInterfaceClass { SerialPort, Hid, VideoCapture };

struct DeviceInterface {
    DeviceInterfaceClass interfaceClass = DeviceInterfaceClass::SerialPort;
    std::string instanceId;     // the node that exposes it
    std::string interfacePath;  // the interface path as a Windows listing gives it
    std::string windowsName;    // what a Windows program opens, e.g. "\\.\COM7"; may be empty
    std::string devicePath;     // what opening it means here, e.g. "/dev/ttyACM0"
};

struct MonitorRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    bool operator==(const MonitorRect&) const = default;
};

struct MonitorNode {
    std::string instanceName;  // identification instance name (device instance path + suffix)
    std::string friendlyName;
    std::string serialNumber;
    std::string productCode;
    bool active = true;
    std::string devicePath;    // the desktop monitor's device interface path; empty when unknown
    MonitorRect rect;          // position on the virtual desktop
};

struct DeviceTreeSnapshot {
    std::vector<DeviceNode> nodes;
    std::vector<DeviceInterface> interfaces;
    std::vector<MonitorNode> monitors;

    const DeviceNode* findNode(const std::string& instanceId) const;
    // Present interfaces of a class, in listing order.
    std::vector<DeviceInterface> interfacesOf(DeviceInterfaceClass interfaceClass) const;
    // "\\.\COM7" -> "/dev/ttyACM0". Windows device names ignore case, so does this.
    std::optional<std::string> resolveWindowsName(const std::string& windowsName) const;
};

class DeviceTreeSource {
public:
    virtual ~DeviceTreeSource() = default;
    virtual DeviceTreeSnapshot snapshot() const = 0;
};

// The device id in a desktop monitor's device interface path:
// "\\?\DISPLAY#LYR0001#5&1a&0&UID256#{e6f07b5f-...}" -> "DISPLAY\LYR0001\5&1a&0&UID256".
// Empty for a path of four characters or fewer, or without a "#" after them.
std::string monitorDeviceId(const std::string& devicePath);

// Where sysfs is mounted for the system's tree: $ORVANE_SYSFS_ROOT, else /sys.
inline constexpr const char* kSysfsRootVariable = "ORVANE_SYSFS_ROOT";

// The source chosen by the environment (see above).
std::unique_ptr<DeviceTreeSource> defaultDeviceTreeSource();
inline DeviceTreeSnapshot currentDeviceTree() { return defaultDeviceTreeSource()->snapshot(); }

// The file backend. Reading returns nullopt with a message for a file that exists but does not
// parse; writing is for tests and tools that describe a machine.
std::optional<DeviceTreeSnapshot> readDeviceTreeFile(const std::string& path, std::string* error);
bool writeDeviceTreeFile(const std::string& path, const DeviceTreeSnapshot& tree);

}  // namespace vaxo::platform
