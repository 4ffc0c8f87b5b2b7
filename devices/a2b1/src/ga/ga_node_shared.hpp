#pragma once
// State that every MORV-A2 node of the process shares.
#include <cstdint>
#include <mutex>

namespace qxz::ga_dev::node_shared {

// Held during every operation of every node.
std::mutex& NodeMutex();
// Held while the settings files are read or written (always inside the node mutex).
std::mutex& SettingsFileMutex();

// The display's tilt settings; persisted: systemTiltDegree.
inline std::int32_t systemTiltDegree = 0;
inline bool force90Degree = false;
inline std::int32_t tiltDegree = 45;

// The tilts a set accepts, and that a settings file may hold.
inline constexpr std::int32_t kMinTilt = -45;
inline constexpr std::int32_t kMaxTilt = 135;
constexpr bool TiltAccepted(std::int32_t v) { return v >= kMinTilt && v <= kMaxTilt; }
// A tilt in range, anything else 45.
constexpr std::int32_t TiltInRange(std::int32_t v) { return TiltAccepted(v) ? v : 45; }
inline void DeriveTiltDegree() { tiltDegree = TiltInRange(systemTiltDegree + (force90Degree ? 90 : 45)); }

}  // namespace qxz::ga_dev::node_shared
