/*
 * Supplies calibration bytes from a file in the user's local data folder or, when that is absent
 * or of another version, from the camera's non-volatile memory. Both sources fill one process-wide
 * block whose header holds a size and a version, and the data after the header goes to the caller.
 * Nothing here locks that block, so reads must not overlap. CopyCalibrationData turns a raw record
 * into the typed structure.
 */
#include "a1/calibration_data.hpp"

#include <middleware/numeric/saturating_cast.hpp>
#include <platform/devices/camera_kit.hpp>
#include <platform/devices/camera_kit.hpp>
#include <platform/os/user_folders.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <span>

namespace xrd_xr_dev {
namespace {

// One per process and never cleared between reads: a short read keeps earlier bytes.
std::uint8_t g_blockBuffer[kNonVolatileBlockBytes] = {};

// Low byte first on any host: 0x34, 0x12 gives 0x1234.
std::uint16_t u16At(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

std::filesystem::path CalibParamsFilePath() {
    const std::filesystem::path base = vaxo::platform::localAppData();
    if (base.empty()) return {};
    return base / "Vaxo" / "Orvane" / "config" / "CalibParams.BIN";
}

// The buffer must hold kNonVolatileBlockBytes. A shorter file is accepted and its real byte count
// returned; 0 stands for no folder, no file or an empty one.
std::size_t ReadCalibParamsFile(std::uint8_t* buffer) {
    const std::filesystem::path path = CalibParamsFilePath();
    if (path.empty()) return 0;
    std::ifstream file(path, std::ios::binary);
    if (!file) return 0;
    file.read(reinterpret_cast<char*>(buffer), kNonVolatileBlockBytes);
    return static_cast<std::size_t>(file.gcount());
}

// Returns the number of bytes copied, which may be less than length, or 0 when neither source can
// be read; destination is then untouched.
std::size_t ReadCameraNonVolatileData(vaxo::platform::camera_kit::Camera* device, std::uint8_t* destination,
                                      std::size_t length) {
    const std::size_t fileBytes = ReadCalibParamsFile(g_blockBuffer);
    if (fileBytes == 0 || u16At(g_blockBuffer + 2) != kCalibFileVersion) {
        if (device == nullptr) return 0;
        try {
            device->readPort(vaxo::platform::camera_kit::kNonVolatileAddress,
                             std::span<std::uint8_t>(g_blockBuffer, kNonVolatileBlockBytes));
        } catch (const vaxo::platform::camera_kit::CameraKitError&) {
            return 0;
        }
    }
    // The size field comes from the device: never copy beyond the block.
    const std::size_t n = std::min({length, static_cast<std::size_t>(u16At(g_blockBuffer)),
                                    kNonVolatileBlockBytes - kBlockHeaderBytes});
    std::memcpy(destination, g_blockBuffer + kBlockHeaderBytes, n);
    return n;
}

// The record must be at least sizeof(CalibrationData) long. Bytes 16 to 19 hold a float where the
// structure has an integer, so they are converted while the bytes around them are copied as they
// are.
bool CopyCalibrationData(const std::uint8_t* record, CalibrationData& out) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(&out);
    std::memcpy(bytes, record, 16);
    float lens = 0.0f;
    std::memcpy(&lens, record + 16, sizeof lens);
    out.lensValue = vaxo::zorq::numeric::saturatingCast<std::int32_t>(lens);
    std::memcpy(bytes + 20, record + 20, sizeof(CalibrationData) - 20);
    return true;
}

}  // namespace xrd_xr_dev
