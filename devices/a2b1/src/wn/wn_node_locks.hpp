#pragma once
// The MORV-B1 node's three process-wide locks, shared by every node instance. Order: node lock
// before device-command lock; the temperature thread takes both at once.
#include <mutex>
#include <string_view>

namespace com::vaxo::zkt::small_dev {

std::mutex& WnNodeLock();           // every node operation and the temperature reading
std::mutex& WnDeviceCommandLock();  // every command the node sends
std::mutex& WnSettingsFileLock();   // loading and saving the settings files

// The class name in the trace scopes of both of the node's source files.
inline constexpr std::string_view kWnNodeClass = "WnDeviceNode::";

}  // namespace com::vaxo::zkt::small_dev
