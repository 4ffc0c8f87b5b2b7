// The simulated camera kit: cameras live in a process-wide registry; each open camera streams
// on a thread of its own, owned and joined by the camera.
#include "platform/simulated/simulated_camera_kit.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace vaxo::platform::camera_kit {
namespace {

// Callers pass their own __LINE__, so the error points at the check that failed and not at this
// helper.
[[noreturn]] void fail(const std::string& what, int line) { throw CameraKitError(what, __FILE__, line); }

// The state behind one simulated camera, shared by the test's handle, the registry and open
// cameras. Feature calls come in under mutex_, while the stream thread uses streamMutex_ and the
// atomics, so a frame callback runs with neither mutex held and may read or write features.
class SimulatedCameraState final : public SimulatedCamera {
public:
    explicit SimulatedCameraState(const SimulatedCameraConfig& config) : config_(config) {}
    ~SimulatedCameraState() override { stopStream(); }

    std::map<std::string, SimulatedFeature> features() const override {
        std::lock_guard lock(mutex_);
        return config_.features;
    }
    std::vector<std::string> writeLog() const override {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::uint64_t framesDelivered() const override { return delivered_.load(); }
    // This stays true after the last frame has been sent, because the finished thread is joinable
    // until stopStream joins it.
    bool streaming() const override { return streamThread_.joinable(); }
    void loseDevice() override {
        // The flag is set before the handler runs, so a handler that asks isDeviceLost gets true.
        // Nothing clears it again: a lost camera stays lost.
        lost_ = true;
        std::function<void()> handler;
        {
            std::lock_guard lock(mutex_);
            // The handler is copied under the lock and called without it, since a handler that
            // touches features or replaces itself takes mutex_ too.
            handler = lostHandler_;
        }
        // The handler runs on a thread other than the caller's, and the join means it has finished
        // when loseDevice returns.
        if (handler) std::thread(handler).join();
    }

    // The caller must hold mutex_ and keep holding it while it uses the pointer. No lock is taken
    // here because std::mutex cannot be locked twice by one thread.
    const SimulatedFeature* find(const std::string& name) const {
        auto it = config_.features.find(name);
        return it == config_.features.end() ? nullptr : &it->second;
    }
    // Finds a feature for writing, with mutex_ held by the caller. A missing name and a wrong kind
    // give the same error, so writing an integer to a Float feature reports "no node". The value
    // changes only through the returned reference, so a throw leaves the feature and the log as
    // they were.
    SimulatedFeature& writable(const std::string& name, FeatureKind kind, int line) {
        auto it = config_.features.find(name);
        if (it == config_.features.end() || it->second.kind != kind) fail("no node " + name, line);
        if (!it->second.writable) fail("node not writable: " + name, line);
        return it->second;
    }
    // Needs mutex_ held. Entries read like "Gain=1.5", and a command, which has no value, is
    // logged as "AcquisitionStart=".
    void logWrite(const std::string& name, const std::string& value) { log_.push_back(name + "=" + value); }

    bool openFails() const { return config_.failOpen; }
    void readPort(std::uint64_t address, std::span<std::uint8_t> destination) {
        if (lost_ || !config_.nonVolatileReadable) fail("port read failed", __LINE__);
        // The lower bound is tested first, because the unsigned subtraction after it would wrap
        // for a smaller address. With N bytes of memory, a 4-byte read at offset N-4 passes and
        // one at N-3 throws. The memory is not changed after construction, so no lock is needed.
        if (address < kNonVolatileAddress ||
            address - kNonVolatileAddress + destination.size() > config_.nonVolatile.size())
            fail("port address out of range", __LINE__);
        std::memcpy(destination.data(), config_.nonVolatile.data() + (address - kNonVolatileAddress),
                    destination.size());
    }

    void startStream(std::uint32_t frameCount, std::function<void(const StreamBuffer&)> onBuffer) {
        // A running stream is ended first: assigning to a std::thread that is still joinable
        // terminates the process. With no stream thread left, the flag can then be reset without
        // the lock.
        stopStream();
        stopRequested_ = false;
        streamThread_ = std::thread([this, frameCount, onBuffer = std::move(onBuffer)] {
            // One buffer serves the whole stream and is overwritten for the next frame, so
            // onBuffer must copy whatever it wants to keep.
            std::vector<std::uint8_t> frame(config_.frameBytes);
            for (std::uint64_t n = 0; n < frameCount; ++n) {
                {
                    std::unique_lock lock(streamMutex_);
                    // The wait is both the frame interval and the way out: a timeout returns false
                    // and goes on to send a frame, a stop request returns true and ends the thread
                    // at once. The first frame therefore comes one interval after the start.
                    if (streamWake_.wait_for(lock, config_.frameInterval, [&] { return stopRequested_; })) return;
                }
                // A lost camera sends nothing more, but its intervals still use up frameCount, so
                // the thread runs on until the count is reached or the stream is stopped.
                if (lost_) continue;
                if (config_.frame.size() == frame.size()) {
                    std::copy(config_.frame.begin(), config_.frame.end(), frame.begin());
                } else {
                    // Without a configured frame of the right size, a ramp that shifts by one per
                    // frame is sent, so successive frames differ. In frame 3, byte 0 is 3 and byte
                    // 254 is 257, which wraps to 1.
                    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(i + n);
                }
                onBuffer(StreamBuffer{frame.data(), frame.size()});
                // Counted after the callback returns, so a test that sees the count rise knows
                // that frame was handled. The count runs on across streams.
                ++delivered_;
            }
        });
    }
    // Ends the stream and returns once its thread is gone, after waiting for a callback in
    // progress, so onBuffer is not called afterwards. It does no harm when nothing streams. It
    // must not be called from onBuffer, where the thread would be joining itself.
    void stopStream() {
        {
            // Setting the flag under the mutex keeps the wake-up from falling between the thread's
            // check of the flag and its wait, which would delay the stop by a whole interval.
            std::lock_guard lock(streamMutex_);
            stopRequested_ = true;
        }
        streamWake_.notify_all();
        if (streamThread_.joinable()) streamThread_.join();
    }
    void setLostHandler(std::function<void()> handler) {
        std::lock_guard lock(mutex_);
        lostHandler_ = std::move(handler);
    }
    bool lost() const { return lost_; }

    mutable std::mutex mutex_;  // features, log, lost handler

private:
    SimulatedCameraConfig config_;
    std::vector<std::string> log_;
    std::function<void()> lostHandler_;
    std::atomic<bool> lost_{false};
    std::atomic<std::uint64_t> delivered_{0};
    std::mutex streamMutex_;
    std::condition_variable streamWake_;
    bool stopRequested_ = false;
    std::thread streamThread_;
};

// The process-wide list of cameras and the switch that makes the kit unavailable; both are used
// under its mutex.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<SimulatedCameraState>> cameras;
    bool available = true;
};
constexpr std::size_t kFileFrameBytes = 648 * 474;

// The camera of the variable's file, or none when it is unset, unreadable or of another size.
std::shared_ptr<SimulatedCameraState> cameraFromFile() {
    const char* path = std::getenv(kSimulatedCameraFileVariable);
    if (path == nullptr || *path == '\0') return nullptr;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file holds the non-volatile memory alone, or the memory followed by one frame of 648 *
    // 474 = 307152 bytes.
    if (bytes.size() != kNonVolatileBytes && bytes.size() != kNonVolatileBytes + kFileFrameBytes) return nullptr;
    SimulatedCameraConfig config;
    std::copy_n(bytes.begin(), kNonVolatileBytes, config.nonVolatile.begin());
    // For a file without a frame this range is empty, and the stream falls back to its generated
    // ramp.
    config.frame.assign(bytes.begin() + kNonVolatileBytes, bytes.end());
    config.frameBytes = kFileFrameBytes;
    config.frameInterval = std::chrono::milliseconds(20);
    return std::make_shared<SimulatedCameraState>(config);
}

Registry& registry() {
    static Registry instance;
    // The static makes the file lookup happen once, on the first call. The file's camera thus
    // comes before added ones, later changes to the variable have no effect, and the camera does
    // not return after removeSimulatedCameras.
    static const bool fileCameraAdded = [] {
        auto camera = cameraFromFile();
        if (camera) instance.cameras.push_back(std::move(camera));
        return camera != nullptr;
    }();
    static_cast<void>(fileCameraAdded);
    return instance;
}

// %g keeps six significant digits: 100.0 is logged as "100" and 0.5 as "0.5", but 1234567 as
// "1.23457e+06". Tests that compare log entries must expect this form.
std::string numberText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// An open handle on a shared camera state. Features, log and stream live in the state, so written
// values outlast the handle and are there when the camera is opened again.
class OpenCamera final : public Camera {
public:
    explicit OpenCamera(std::shared_ptr<SimulatedCameraState> state) : state_(std::move(state)) {}
    ~OpenCamera() override {
        // The stream is joined before the handler is cleared, so neither the frame callback nor a
        // later device loss reaches a closed camera's owner.
        state_->stopStream();
        state_->setLostHandler({});
    }

    FeatureKind featureKind(const std::string& name) const override {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        return f ? f->kind : FeatureKind::Missing;
    }
    bool isReadable(const std::string& name) const override {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        return f && f->readable;
    }
    bool isWritable(const std::string& name) const override {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        return f && f->writable;
    }
    double readFloat(const std::string& name) const override { return readNumber(name, FeatureKind::Float); }
    std::int64_t readInteger(const std::string& name) const override {
        // Integer features are stored as double, which is exact up to 2^53 in magnitude.
        return static_cast<std::int64_t>(readNumber(name, FeatureKind::Integer));
    }
    void writeFloat(const std::string& name, double value) override { writeNumber(name, FeatureKind::Float, value); }
    void writeInteger(const std::string& name, std::int64_t value) override {
        writeNumber(name, FeatureKind::Integer, static_cast<double>(value));
    }
    void writeBoolean(const std::string& name, bool value) override {
        std::lock_guard lock(state_->mutex_);
        state_->writable(name, FeatureKind::Boolean, __LINE__).number = value ? 1 : 0;
        // The value is stored as 1 or 0 but logged as a word.
        state_->logWrite(name, value ? "true" : "false");
    }
    std::string readText(const std::string& name) const override {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        // Enumerations and plain strings both keep their value in text; for any other kind the
        // feature counts as missing.
        if (!f || (f->kind != FeatureKind::Enumeration && f->kind != FeatureKind::String)) fail("no node " + name, __LINE__);
        if (!f->readable) fail("node not readable: " + name, __LINE__);
        return f->text;
    }
    bool hasEnumEntry(const std::string& name, const std::string& entry) const override {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        return f && f->kind == FeatureKind::Enumeration &&
               std::find(f->entries.begin(), f->entries.end(), entry) != f->entries.end();
    }
    void writeEnumEntry(const std::string& name, const std::string& entry) override {
        std::lock_guard lock(state_->mutex_);
        SimulatedFeature& f = state_->writable(name, FeatureKind::Enumeration, __LINE__);
        // The entry is checked before the value and the log are touched, so a refused entry leaves
        // no trace.
        if (std::find(f.entries.begin(), f.entries.end(), entry) == f.entries.end()) fail("no entry " + entry, __LINE__);
        f.text = entry;
        state_->logWrite(name, entry);
    }
    void readPort(std::uint64_t address, std::span<std::uint8_t> destination) override {
        state_->readPort(address, destination);
    }
    void acquisitionStart() override { command("AcquisitionStart"); }
    void acquisitionStop() override { command("AcquisitionStop"); }
    void startStream(std::uint32_t frameCount, std::function<void(const StreamBuffer&)> onBuffer,
                     std::function<void(const std::string&)>) override {
        // Starting on a lost camera throws. The unnamed error callback is not used: a loss during
        // the stream shows only as missing frames and through the lost handler.
        if (state_->lost()) fail("device lost", __LINE__);
        state_->startStream(frameCount, std::move(onBuffer));
    }
    void stopStream() override { state_->stopStream(); }
    void setDeviceLostHandler(std::function<void()> onLost) override { state_->setLostHandler(std::move(onLost)); }
    bool isDeviceLost() const override { return state_->lost(); }

private:
    double readNumber(const std::string& name, FeatureKind kind) const {
        std::lock_guard lock(state_->mutex_);
        const SimulatedFeature* f = state_->find(name);
        if (!f || f->kind != kind) fail("no node " + name, __LINE__);
        if (!f->readable) fail("node not readable: " + name, __LINE__);
        return f->number;
    }
    void writeNumber(const std::string& name, FeatureKind kind, double value) {
        std::lock_guard lock(state_->mutex_);
        state_->writable(name, kind, __LINE__).number = value;
        state_->logWrite(name, numberText(value));
    }
    // Commands are only logged. They neither start nor stop frames, which is the work of
    // startStream and stopStream.
    void command(const char* name) {
        if (state_->lost()) fail("device lost", __LINE__);
        std::lock_guard lock(state_->mutex_);
        state_->logWrite(name, "");
    }

    std::shared_ptr<SimulatedCameraState> state_;
};

// Offers one interface whose devices are a snapshot of the registry. The list is empty until
// updateDeviceList is called, and cameras added later appear after the next call. Indexes refer to
// the snapshot, so removing cameras from the registry does not shift them.
class SimulatedSystem final : public System {
public:
    void updateDeviceList() override {
        std::lock_guard lock(registry().mutex);
        cameras_ = registry().cameras;
    }
    std::size_t interfaceCount() const override { return 1; }
    std::size_t deviceCount(std::size_t interfaceIndex) const override {
        return interfaceIndex == 0 ? cameras_.size() : 0;
    }
    std::unique_ptr<Camera> openDevice(std::size_t interfaceIndex, std::size_t deviceIndex) override {
        if (interfaceIndex != 0 || deviceIndex >= cameras_.size()) fail("no such device", __LINE__);
        if (cameras_[deviceIndex]->openFails()) fail("device cannot be opened", __LINE__);
        return std::make_unique<OpenCamera>(cameras_[deviceIndex]);
    }

private:
    std::vector<std::shared_ptr<SimulatedCameraState>> cameras_;
};

SimulatedFeature number(FeatureKind kind, double value) {
    SimulatedFeature f;
    f.kind = kind;
    f.number = value;
    return f;
}
SimulatedFeature enumeration(std::string value, std::vector<std::string> entries) {
    SimulatedFeature f;
    f.kind = FeatureKind::Enumeration;
    f.text = std::move(value);
    f.entries = std::move(entries);
    return f;
}

}  // namespace

// The features a camera has unless a test changes them. Each enumeration starts with a value from
// its own entries. A name not in the map is reported as Missing, and reading or writing it throws.
std::map<std::string, SimulatedFeature> SimulatedCameraConfig::defaultFeatures() {
    return {
        {"Gain", number(FeatureKind::Float, 0.0)},
        {"BlackLevel", number(FeatureKind::Float, 0.0)},
        {"ExposureTime", number(FeatureKind::Float, 100.0)},
        {"AutoLightTarget", number(FeatureKind::Integer, 127)},
        {"ImageBinarizationMonoMin", number(FeatureKind::Integer, 0)},
        {"ImageBinarizationMonoMax", number(FeatureKind::Integer, 0)},
        {"ExposureMode", enumeration("Timed", {"Off", "Timed"})},
        {"ExposureAuto", enumeration("Off", {"Off", "Once", "Continuous"})},
        {"ImageMode", enumeration("Mode0", {"Mode0", "Mode3", "Mode7"})},
        {"PixelFormatInfoSelector", enumeration("Mono8", {"Mono8"})},
    };
}

bool writeSimulatedCameraFile(const std::string& path, const std::array<std::uint8_t, kNonVolatileBytes>& nonVolatile,
                              const std::vector<std::uint8_t>& frame) {
    // Only sizes that cameraFromFile accepts are written; an empty frame gives a file with the
    // memory alone.
    if (!frame.empty() && frame.size() != kFileFrameBytes) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(nonVolatile.data()), static_cast<std::streamsize>(nonVolatile.size()));
    out.write(reinterpret_cast<const char*>(frame.data()), static_cast<std::streamsize>(frame.size()));
    // A failed open or write leaves the stream in error, so this one check after the flush covers
    // every step.
    return static_cast<bool>(out.flush());
}

namespace {

// The description of a MORV-A1 camera for Aravis's simulated camera, beside the tests' fixtures.
constexpr const char* kMorvA1CameraGenicamFile = MORV_A1_CAMERA_GENICAM;

std::unique_ptr<System> createSimulatedSystem() {
    {
        std::lock_guard lock(registry().mutex);
        // The switch is checked when a system is created, so one that already exists goes on
        // working after the kit is made unavailable.
        if (!registry().available) fail("transport layer not available", __LINE__);
    }
    return std::make_unique<SimulatedSystem>();
}

}  // namespace

std::shared_ptr<SimulatedCamera> addSimulatedCamera(const SimulatedCameraConfig& config) {
    setSystemFactory(&createSimulatedSystem);
    auto camera = std::make_shared<SimulatedCameraState>(config);
    // The first use of the registry also loads the file's camera, which then comes ahead of this
    // one.
    std::lock_guard lock(registry().mutex);
    registry().cameras.push_back(camera);
    return camera;
}

void removeSimulatedCameras() {
    std::lock_guard lock(registry().mutex);
    // Open cameras and handles held by tests share ownership of their state, so they keep working
    // after the list is cleared.
    registry().cameras.clear();
}

void setSimulatedKitAvailable(bool available) {
    setSystemFactory(&createSimulatedSystem);
    std::lock_guard lock(registry().mutex);
    registry().available = available;
}

bool useSimulatedKitForCameraFile() {
    const char* path = std::getenv(kSimulatedCameraFileVariable);
    // Only the variable is checked here. If its file turns out to be unusable, the kit is still
    // selected but offers no camera from it.
    if (path == nullptr || *path == '\0') return false;
    setSystemFactory(&createSimulatedSystem);
    return true;
}

void useAravisSimulatedMorvA1Camera() {
    // Clears the factory that the functions above install, and then overwrites the variable even
    // if it is already set.
    setSystemFactory(nullptr);
    setenv(kAravisFakeCameraVariable, kMorvA1CameraGenicamFile, 1);
}

}  // namespace vaxo::platform::camera_kit
