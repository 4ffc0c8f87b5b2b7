#pragma once
// The camera's 512-byte non-volatile calibration block, its stand-in file CalibParams.BIN under
// the user's local application data, and the record the camera objects keep.
#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vaxo::platform::camera_kit {
class Camera;
}

namespace xrd_xr_dev {

inline constexpr std::size_t kNonVolatileBlockBytes = 512;
inline constexpr std::size_t kBlockHeaderBytes = 4;  // uint16 size, uint16 version
inline constexpr std::uint16_t kCalibFileVersion = 2;

// The record as kept (the block stores the lens value at offset 16 as a float).
struct CalibrationData {
    char serial[16] = {};
    std::int32_t lensValue = 0;
    float panelAngleDeg = 0.0f;
    float lensFloat0 = 0.0f;
    float lensFloat1 = 0.0f;
    float panelHeightMm = 0.0f;
    float panelWidthMm = 0.0f;
    double lensDoubles[5] = {};
    double intrinsics[17] = {};
    float trackToCamera[16] = {};
    float xgl[3] = {};  // a, b, c as stored
    std::uint32_t displayCalibration[22] = {};
    std::uint8_t unused[12] = {};
};
static_assert(sizeof(CalibrationData) == 392);
static_assert(offsetof(CalibrationData, lensValue) == 16);
static_assert(offsetof(CalibrationData, panelAngleDeg) == 20);
static_assert(offsetof(CalibrationData, panelHeightMm) == 32);
static_assert(offsetof(CalibrationData, lensDoubles) == 40);
static_assert(offsetof(CalibrationData, intrinsics) == 80);
static_assert(offsetof(CalibrationData, trackToCamera) == 216);
static_assert(offsetof(CalibrationData, xgl) == 280);
static_assert(offsetof(CalibrationData, displayCalibration) == 292);
static_assert(offsetof(CalibrationData, unused) == 380);

// <local app data>/Vaxo/Orvane/config/CalibParams.BIN
std::filesystem::path CalibParamsFilePath();

// Fills the process's block buffer from the file; the number of bytes read (0 to 512).
std::size_t ReadCalibParamsFile(std::uint8_t* buffer);

// Fills the block buffer from the file (when it has version 2) or the camera and copies at most
// `length` record bytes to `destination`; the number copied. A camera-kit error copies nothing.
std::size_t ReadCameraNonVolatileData(vaxo::platform::camera_kit::Camera* device, std::uint8_t* destination,
                                      std::size_t length);

// Record bytes as read -> kept record (the lens value truncated toward zero). `record` holds
// sizeof(CalibrationData) bytes.
bool CopyCalibrationData(const std::uint8_t* record, CalibrationData& out);

}  // namespace xrd_xr_dev
