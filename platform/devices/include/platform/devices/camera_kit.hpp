#pragma once
// The industrial camera kit as the camera display code uses it: one kit system lists its
// cameras; a camera has named features (GenICam-like nodes), a readable port holding its
// non-volatile memory, acquisition commands, an image stream delivering buffers on the kit's
// own thread, and a device-lost event on another. Kit failures are thrown as CameraKitError,
// like the kit's logic-error exception.
//
// The backend is Aravis, the GenICam stack of Linux; tests may put another kit in its place, the
// simulated kit (simulated_camera_kit.hpp) or Aravis's own simulated camera.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

namespace vaxo::platform::camera_kit {

class CameraKitError : public std::logic_error {
public:
    CameraKitError(const std::string& what, std::string sourceFile, int sourceLine)
        : std::logic_error(what), sourceFile_(std::move(sourceFile)), sourceLine_(sourceLine) {}
    const std::string& sourceFile() const { return sourceFile_; }
    int sourceLine() const { return sourceLine_; }

private:
    std::string sourceFile_;
    int sourceLine_;
};

// Where the camera keeps its non-volatile block (the calibration data) in its port memory.
inline constexpr std::uint64_t kNonVolatileAddress = 0x12E0004;
inline constexpr std::size_t kNonVolatileBytes = 512;

enum class FeatureKind { Missing, Boolean, Integer, Float, Enumeration, String };

// One delivered image: valid only during the buffer callback.
struct StreamBuffer {
    const std::uint8_t* pixels = nullptr;
    std::size_t bytes = 0;
};

class Camera {
public:
    virtual ~Camera() = default;

    virtual FeatureKind featureKind(const std::string& name) const = 0;
    virtual bool isReadable(const std::string& name) const = 0;
    virtual bool isWritable(const std::string& name) const = 0;
    // Reads and writes of a feature of the right kind; a write verifies and throws when the
    // camera rejects the value.
    virtual double readFloat(const std::string& name) const = 0;
    virtual void writeFloat(const std::string& name, double value) = 0;
    virtual std::int64_t readInteger(const std::string& name) const = 0;
    virtual void writeInteger(const std::string& name, std::int64_t value) = 0;
    virtual void writeBoolean(const std::string& name, bool value) = 0;
    virtual std::string readText(const std::string& name) const = 0;  // enumeration entry or string
    // Whether the enumeration has an available entry of that name.
    virtual bool hasEnumEntry(const std::string& name, const std::string& entry) const = 0;
    virtual void writeEnumEntry(const std::string& name, const std::string& entry) = 0;

    // Reads the camera's port memory ("Device" port of the remote node map).
    virtual void readPort(std::uint64_t address, std::span<std::uint8_t> destination) = 0;

    virtual void acquisitionStart() = 0;
    virtual void acquisitionStop() = 0;
    // Starts the data stream; `onBuffer` runs on the kit's stream thread for each frame, at most
    // `frameCount` times. `onError` runs there for a data-stream error with its description.
    virtual void startStream(std::uint32_t frameCount, std::function<void(const StreamBuffer&)> onBuffer,
                             std::function<void(const std::string&)> onError) = 0;
    // Returns once the stream thread has stopped calling.
    virtual void stopStream() = 0;

    // Runs `onLost` on the kit's event thread when the camera goes away.
    virtual void setDeviceLostHandler(std::function<void()> onLost) = 0;
    virtual bool isDeviceLost() const = 0;
};

class System {
public:
    virtual ~System() = default;
    virtual void updateDeviceList() = 0;
    virtual std::size_t interfaceCount() const = 0;
    virtual std::size_t deviceCount(std::size_t interfaceIndex) const = 0;
    // Opens a camera for control and streaming; throws CameraKitError when it cannot.
    virtual std::unique_ptr<Camera> openDevice(std::size_t interfaceIndex, std::size_t deviceIndex) = 0;
};

// Throws CameraKitError when the kit's transport layer is not available.
std::unique_ptr<System> createSystem();

// The kit createSystem() makes from now on; null: Aravis again.
using SystemFactory = std::unique_ptr<System> (*)();
void setSystemFactory(SystemFactory factory);

// Names a GenICam file: Aravis then lists its simulated camera, described by that file.
inline constexpr const char* kAravisFakeCameraVariable = "ORVANE_ARAVIS_FAKE_CAMERA";

}  // namespace vaxo::platform::camera_kit
