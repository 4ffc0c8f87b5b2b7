/*
 * Points device lookups at a tree file supplied by a test and puts the environment back
 * afterwards. The constructor remembers the old variable, writes the file and then sets the
 * variable; the destructor undoes this. Nested objects must end in reverse order, because each
 * restores the value it found.
 */
#include "a2b1_testing/scoped_device_tree.hpp"

#include <a2b1/xr_user_cmd_port.hpp>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace qxz::ga_dev::xrd_usbutil::testing {
namespace {

constexpr const char* kVariable = "ORVANE_DEVICE_TREE_FILE";

std::string uniquePath() {
    // Separates the trees of one process: the first name ends in -0.json, the next in -1.json.
    static std::atomic<int> counter{0};
    // "/proc/self" names this process's pid, which keeps parallel test programs apart.
    const std::string pid = std::filesystem::read_symlink("/proc/self").string();
    return (std::filesystem::temp_directory_path() /
            ("orvane-device-tree-" + pid + "-" + std::to_string(counter++) + ".json"))
        .string();
}

}  // namespace

ScopedDeviceTree::ScopedDeviceTree(const vaxo::platform::DeviceTreeSnapshot& tree) : path_(uniquePath()) {
    if (const char* old = std::getenv(kVariable)) previous_ = old;
    // Writing before setenv means that a failed write throws with the environment unchanged.
    if (!vaxo::platform::writeDeviceTreeFile(path_, tree)) throw std::runtime_error("cannot write " + path_);
    ::setenv(kVariable, path_.c_str(), 1);
}

ScopedDeviceTree::~ScopedDeviceTree() {
    if (previous_) {
        ::setenv(kVariable, previous_->c_str(), 1);
    } else {
        ::unsetenv(kVariable);
    }
    std::remove(path_.c_str());
}

// The shared instance id ties the interface to its node. For comNumber 7 the node's text ends in
// (COM7), in step with the interface's port name.
vaxo::platform::DeviceTreeSnapshot SingleComPortTree(int comNumber, const std::string& devicePath) {
    vaxo::platform::DeviceTreeSnapshot tree;
    const std::string instance = "USB\\VID_05C6&PID_90CB&MI_00\\7&1A2B3C&0&0000";
    tree.nodes.push_back({instance, "USB\\VID_05C6&PID_90CB\\0001", "USB Serial Device",
                          "USB Serial Device (COM" + std::to_string(comNumber) + ")", 0});
    tree.interfaces.push_back({vaxo::platform::DeviceInterfaceClass::SerialPort, instance,
                               "\\\\?\\USB#VID_05C6&PID_90CB&MI_00#7&1a2b3c&0&0000#{86e0d1e0-8089-11d0-9ce4-08003e301f73}",
                               ComPortName(comNumber), devicePath});
    return tree;
}

}  // namespace qxz::ga_dev::xrd_usbutil::testing

