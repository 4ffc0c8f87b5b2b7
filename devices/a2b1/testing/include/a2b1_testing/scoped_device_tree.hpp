#pragma once
// A device-tree file for one test: written to a temporary path unique to the process and named
// in ORVANE_DEVICE_TREE_FILE while the object lives.
#include <platform/devices/device_tree.hpp>

#include <optional>
#include <string>

namespace qxz::ga_dev::xrd_usbutil::testing {

class ScopedDeviceTree {
public:
    explicit ScopedDeviceTree(const vaxo::platform::DeviceTreeSnapshot& tree);
    ~ScopedDeviceTree();
    ScopedDeviceTree(const ScopedDeviceTree&) = delete;
    ScopedDeviceTree& operator=(const ScopedDeviceTree&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::optional<std::string> previous_;
};

// A tree with one serial interface: "\\.\COM<comNumber>" standing for `devicePath`.
vaxo::platform::DeviceTreeSnapshot SingleComPortTree(int comNumber, const std::string& devicePath);

}  // namespace qxz::ga_dev::xrd_usbutil::testing
