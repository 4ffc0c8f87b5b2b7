#pragma once
// Records the MORV-A1 device object hands to its callers.
#include <cstdint>
#include <string>

namespace xrd_xr_dev {

inline constexpr std::int32_t kCameraWidth = 648;
inline constexpr std::int32_t kCameraHeight = 474;
inline constexpr std::int64_t CameraFrameBytes = kCameraWidth * kCameraHeight;  // 307152

// The newest camera frame while it is locked; it belongs to the camera front end.
struct CameraFrame {
    std::int32_t kind = 1;
    std::int32_t frameCount = 0;  // frames received since streaming started
    std::int64_t size = CameraFrameBytes;
    std::uint8_t* data = nullptr;  // 648 x 474 8-bit pixels, row after row
};

// GetPanelSpec writes only the millimetre fields; the caller fills the pixels.
struct PanelSpec {
    std::int32_t widthPx = 0;
    std::int32_t heightPx = 0;
    float heightMm = 0.0f;
    float widthMm = 0.0f;
};

struct DisplayCalibration {
    std::uint32_t values[22] = {};
};
static_assert(sizeof(DisplayCalibration) == 88);

struct DeviceStatus {
    std::int32_t code = 0;
    std::string message;
};

// USB hardware ids ("VID_xxxx&PID_xxxx") of the display's camera and of its parent device.
struct CameraIdPair {
    std::u16string cameraId;
    std::u16string parentId;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Rect&) const = default;
};

// Opaque monitor identity: the monitor's position in the desktop listing, from 1.
using MonitorHandle = std::uintptr_t;

struct DeviceListEntry {
    std::int32_t index = 0;
    std::u16string serial;
    Rect monitorRect;
    Rect primaryRect;
    MonitorHandle monitor = 0;
};

// One feature call between the device object and the camera front end.
struct CameraFeatureValues {
    float gain = 28.0f;
    float exposure = 0.0f;
    float blackLevel = 8.0f;
    std::uint64_t autoLightTarget = 127;
};

}  // namespace xrd_xr_dev
