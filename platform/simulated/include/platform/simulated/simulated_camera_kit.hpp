#pragma once
// The simulated camera kit behind camera_kit.hpp: a process-wide set of cameras that tests
// (and tools without hardware) add. Each camera has a feature table, a 512-byte non-volatile
// block at the kit's calibration address, and a stream thread that produces synthetic 8-bit
// frames (pixel i of frame n is (i + n) mod 256) at a chosen interval.
#include "platform/devices/camera_kit.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace vaxo::platform::camera_kit {

struct SimulatedFeature {
    FeatureKind kind = FeatureKind::Float;
    double number = 0.0;  // boolean, integer and float values
    std::string text;     // enumeration entry or string value
    std::vector<std::string> entries;  // available enumeration entries
    bool readable = true;
    bool writable = true;
};

struct SimulatedCameraConfig {
    std::array<std::uint8_t, kNonVolatileBytes> nonVolatile{};
    bool nonVolatileReadable = true;
    std::map<std::string, SimulatedFeature> features = defaultFeatures();
    std::size_t frameBytes = 648 * 474;
    std::chrono::microseconds frameInterval{2000};
    bool failOpen = false;
    // When it holds frameBytes bytes, every frame carries this image instead of the pattern.
    std::vector<std::uint8_t> frame;

    static std::map<std::string, SimulatedFeature> defaultFeatures();
};

// What a test sees of one camera while it is in the kit.
class SimulatedCamera {
public:
    virtual ~SimulatedCamera() = default;
    virtual std::map<std::string, SimulatedFeature> features() const = 0;
    // Feature writes in the order they reached the camera ("Gain=28", "ExposureMode=Timed").
    virtual std::vector<std::string> writeLog() const = 0;
    virtual std::uint64_t framesDelivered() const = 0;
    virtual bool streaming() const = 0;
    // Marks the camera gone and runs the device-lost handler on an event thread (joined here).
    virtual void loseDevice() = 0;
};

// A program started by a test (trackd) finds the camera of the file named by
// ORVANE_SIMULATED_CAMERA_FILE in its kit from the start: the 512 non-volatile bytes, then
// optionally one frame of 648 x 474 bytes that it streams every 20 ms. False when the file
// cannot be written.
inline constexpr const char* kSimulatedCameraFileVariable = "ORVANE_SIMULATED_CAMERA_FILE";
bool writeSimulatedCameraFile(const std::string& path, const std::array<std::uint8_t, kNonVolatileBytes>& nonVolatile,
                              const std::vector<std::uint8_t>& frame);

// Adds a camera at the end of interface 0; it stays until removed or the kit is reset. From then on
// createSystem() makes the simulated kit.
std::shared_ptr<SimulatedCamera> addSimulatedCamera(const SimulatedCameraConfig& config);
void removeSimulatedCameras();
// While false, createSystem() throws as if the transport layer were missing; either way it makes
// the simulated kit from then on.
void setSimulatedKitAvailable(bool available);
// The simulated kit takes the real one's place when kSimulatedCameraFileVariable names a file;
// true when it did.
bool useSimulatedKitForCameraFile();

// The real kit, whose Aravis lists its simulated camera described as a MORV-A1 camera (648 x 474
// Mono8 once its "Width" and "Height" are set; "Gain", "BlackLevel", "ExposureTime",
// "ExposureMode", "ExposureAuto", "AutoLightTarget", "ImageMode"; no calibration block).
void useAravisSimulatedMorvA1Camera();

}  // namespace vaxo::platform::camera_kit
