// The MORV-B1 node's life cycle and outputs.
#include "a2b1/wn/wn_device_node.hpp"

#include "a2b1/wn/wn_display_body.hpp"
#include "wn_node_locks.hpp"

#include <middleware/records/display_spec.hpp>
#include <middleware/trace/trace_scope.hpp>

#include <platform/os/windows_names.hpp>

#include <cstring>
#include <string_view>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::zorq::chrome_tracing_profiler::TraceScope;
using ::vaxo::zorq::xr_recognizer_node_if::NodeStatus;
namespace records = ::vaxo::zorq;

// Appended to the base directory without a separator, so the base directory has to end with one
// for the first ".." to be a path component of its own.
constexpr std::string_view kLogConfig = "..\\..\\..\\config\\log_config.yml";
constexpr const char* kLoggerName = "wn_device_node";

constexpr std::int32_t kNoDeviceCode = 1;
constexpr std::int32_t kDeviceLostCode = 2;
constexpr std::int32_t kCalibrationCode = 4;
constexpr std::int32_t kFatalCode = 6;
constexpr std::int32_t kOpenErrorCode = 9;

// The panel is twice as high as it is wide, 136.08 to 68.04, the same 1:2 shape as the pixel size
// in produceDisplaySpec. The tilt of 0.4363323 radians is 25 degrees.
constexpr float kPanelHeightMm = 136.08f;
constexpr float kPanelWidthMm = 68.04f;
constexpr float kPanelTiltRadians = 0.4363323f;
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

NodeResult error(std::int32_t code, std::string_view text) { return NodeResult(NodeStatus::Error, code, text); }

struct OutputSize {
    std::string_view name;
    std::int32_t size;
};
// The names here and the branches of onOutputData have to agree. The size given for a name is what
// copyOut writes for it, so a buffer allocated from getOutputDataSize fits exactly.
constexpr OutputSize kOutputs[] = {
    {"HeadPose", sizeof(records::head_pose::HeadPose)},
    {"WindowLayout", sizeof(records::window_layout::WindowLayout)},
    {"DisplaySpec", sizeof(records::display_spec::DisplaySpec)},
    {"XglParam", sizeof(records::xgl_param::XglParam)},
    {"LenticularLensSpec", sizeof(records::lenticular_lens_spec::LenticularLensSpec)},
    {"ShaderParam", sizeof(records::shader_param::ShaderParam)},
};

template <typename Record>
NodeResult copyOut(const Record& record, std::uint8_t* destination, bool* updated) {
    // The whole record is copied as raw bytes, so the destination must hold at least sizeof record
    // bytes.
    std::memcpy(destination, &record, sizeof record);
    *updated = true;
    return NodeResult();
}

// Asks for the count first and then for that many entries. A failure and a machine without
// displays both come back as an empty vector.
std::vector<GaDisplayEntry> readDisplayList(WnDevice& device) {
    std::uint64_t count = 0;
    if (device.EnumerateDisplays(nullptr, &count) != kWnDeviceOk || count == 0) return {};
    std::vector<GaDisplayEntry> entries(count);
    if (device.EnumerateDisplays(entries.data(), &count) != kWnDeviceOk) return {};
    // The second call reports how many entries it really copied.
    entries.resize(count);
    return entries;
}

}  // namespace

// One lock for all nodes of the process. Where the command lock or the settings file lock is
// needed as well, this one is taken first; a new code path has to keep that order or the threads
// can deadlock.
std::mutex& WnNodeLock() {
    static std::mutex lock;
    return lock;
}
// Held around exchanges on the command port, which the temperature thread shares with the callers
// of the node. It is not recursive, so a method that takes it, such as readWnCalibration, must be
// called without it.
std::mutex& WnDeviceCommandLock() {
    static std::mutex lock;
    return lock;
}
// Keeps the read, change and replace of the settings files in one piece among the nodes of this
// process.
std::mutex& WnSettingsFileLock() {
    static std::mutex lock;
    return lock;
}

std::unique_ptr<WnDeviceNode> WnDeviceNode::Create(const std::string& baseDirectory, std::uint32_t displayIndex,
                                                   WnNodeOptions options) {
    return std::make_unique<WnDeviceNode>(baseDirectory, displayIndex, std::move(options));
}

WnDeviceNode::WnDeviceNode(std::string baseDirectory, std::uint32_t displayIndex, WnNodeOptions options)
    : baseDirectory_(std::move(baseDirectory)), displayIndex_(displayIndex), options_(std::move(options)) {
    // The callback captures this, so the node has to stay at its address for as long as provider_
    // can call it.
    provider_.SetNode([this] { return PanelTemperature(); });
}

WnDeviceNode::~WnDeviceNode() {
    // Has to run before the lock below is taken, since it takes WnNodeLock itself and then waits
    // for a thread that needs that lock too.
    stopTemperatureThread();
    std::lock_guard lock(WnNodeLock());
    poseLog_.reset();
    if (notifier_) notifier_->Close();
    notifier_.reset();
    if (device_) device_->Close(openEntry_);
}

std::uint64_t WnDeviceNode::nowNs() const {
    // A clock supplied in the options replaces the platform clock, and all interval checks of the
    // node then follow it.
    return options_.clock != nullptr ? options_.clock->nowNs() : ::vaxo::platform::nowNs();
}

bool WnDeviceNode::PoseLogRunning() const {
    std::lock_guard lock(WnNodeLock());
    return poseLog_ != nullptr;
}

NodeResult WnDeviceNode::onStart() {
    stopTemperatureThread();  // a start without a stop before it must not leave a second thread
    // The old settings object is destroyed before the new one is built; a plain assignment would
    // build the new one while the old one still exists.
    logSettings_.reset();
    logSettings_ = std::make_unique<::vaxo::zorq::log_settings::LogSettings>(
        ::vaxo::platform::toNativePath(baseDirectory_ + std::string(kLogConfig)), kLoggerName);
    TraceScope scope(kWnNodeClass, "onStart");
    std::lock_guard lock(WnNodeLock());
    return startDevice();
}

// Brings the node up in order: open the device, read the calibration, start the notifier, then
// hand the device to provider_ and start the temperature thread. The caller holds WnNodeLock.
NodeResult WnDeviceNode::startDevice() {
    device_.reset(CreateWnDevice(options_.device));
    if (!device_ || device_->Open(displayIndex_, &openEntry_) != kWnDeviceOk) {
        device_.reset();
        openEntry_ = nullptr;
        return error(kOpenErrorCode, "[wn_device_node] Device Open Error.");
    }
    {
        // The inner scope releases the command lock before readWnCalibration takes it again.
        std::lock_guard command(WnDeviceCommandLock());
        device_->ExecCommand32();
    }
    if (!readWnCalibration()) return error(kCalibrationCode, "[wn_device_node] Failed to get calibration data.");
    // The value as read is kept apart because each ShaderParam output overwrites compensatedXgl.
    // Compensating the already compensated value would let the correction pile up.
    shaderBase_ = static_cast<double>(calibration_.shader.compensatedXgl);

    notifier_ = device_->Notifier();
    const WnDisplayBody body;
    // Elements 1 and 2 of the size are the height and depth of the tilted panel. The eye transform
    // was filled by readWnCalibration, so that call has to come first.
    if (notifier_) notifier_->SetGeometry(body.size[1], body.size[2], eyeTransform_);
    // When the notifier is missing or does not start, everything acquired so far is undone, the
    // notifier first and the device last, and the caller sees the same error as for a failed open.
    if (!notifier_ || notifier_->Start() != kNotifyOk) {
        if (notifier_) notifier_->Close();
        notifier_.reset();
        device_->Close(openEntry_);
        openEntry_ = nullptr;
        device_.reset();
        return error(kOpenErrorCode, "[wn_device_node] Device Open Error.");
    }
    // A plain pointer is passed, so onStop takes it back before it destroys the device.
    provider_.SetDevice(device_.get());
    // Both intervals are counted from the start, so the first output request does not trigger a
    // check or a keep-alive straight away.
    lastLivenessCheckNs_ = lastKeepAliveNs_ = nowNs();
    deviceLost_.store(false);
    // Suspend and resume alike leave the display's state unknown.
    power_ = ::vaxo::platform::ScopedPowerRegistration([this](std::uint32_t) { NotifyPowerEvent(); });
    // stopTemperatureThread leaves the flag set; if it were not cleared before the thread starts,
    // the loop would end at once.
    temperatureStop_.store(false);
    // Set before the thread starts, because temperatureLoop takes its first state from this value.
    panelTemperature_.store(kStartPanelTemperature);
    temperatureThread_ = std::thread([this] { temperatureLoop(); });
    return NodeResult();
}

// Reads the calibration blocks and the eye transform, and succeeds only if all of them arrive.
// calibration_ is changed only when every block was read at its exact size, so it never holds a
// mixture of old and new blocks.
bool WnDeviceNode::readWnCalibration() {
    std::lock_guard command(WnDeviceCommandLock());
    CalibrationBytes blocks[std::size(kCalibrationBlocks)]{};
    bool complete = true;
    // The first block that fails or has the wrong size ends the loop.
    for (std::size_t i = 0; i < std::size(kCalibrationBlocks) && complete; ++i) {
        std::vector<std::uint8_t> bytes;
        complete = device_->GetCalibrationData(kCalibrationBlocks[i], bytes) && bytes.size() == kCalibrationBlockBytes;
        if (complete) std::copy(bytes.begin(), bytes.end(), blocks[i].begin());
    }
    if (complete) ApplyCalibration(blocks[0], blocks[1], blocks[2], calibration_);
    std::vector<std::uint8_t> eye;
    const bool eyeRead = device_->GetCalibrationData(kEyeTransformBlock, eye);
    if (eyeRead) eyeTransform_ = EyeTransformOf(eye);
    return complete && eyeRead;
}

// Must be called without WnNodeLock held. The thread object is moved out under the lock but joined
// outside it, because temperatureLoop needs the same lock to finish its current round.
void WnDeviceNode::stopTemperatureThread() {
    std::thread thread;
    {
        std::lock_guard lock(WnNodeLock());
        thread = std::move(temperatureThread_);
        std::lock_guard wait(temperatureWaitMutex_);
        // The flag is set under the wait mutex so that the loop cannot test it, miss the
        // notification and then sleep through a whole step.
        temperatureStop_.store(true);
    }
    temperatureWake_.notify_all();
    // A node that was never started, or was already stopped, has no joinable thread here.
    if (thread.joinable()) thread.join();
}

void WnDeviceNode::temperatureLoop() {
    PanelTemperatureState reading{panelTemperature_.load(), 0};
    while (!temperatureStop_.load()) {
        {
            // Both locks are held only for the reading and released before the waiting below, so
            // outputs and settings are not blocked between readings.
            std::scoped_lock both(WnNodeLock(), WnDeviceCommandLock());
            if (device_) {
                double celsius = 0.0;
                const bool read = device_->GetParam09(0, celsius);
                // A null pointer reports a failed read, so TakeTemperatureReading decides what
                // value stands in that case.
                TakeTemperatureReading(reading, read ? &celsius : nullptr);
                panelTemperature_.store(reading.celsius);
            }
        }
        // The pause between readings is temperatureWaits times temperatureStep, so 10 waits of 100
        // ms would make one second. A stop request wakes the current wait and ends the thread.
        for (int step = 0; step < options_.temperatureWaits; ++step) {
            std::unique_lock wait(temperatureWaitMutex_);
            if (temperatureWake_.wait_for(wait, options_.temperatureStep, [&] { return temperatureStop_.load(); })) return;
        }
    }
}

// Works on a node that is only partly started or already stopped, since each part is tested before
// it is used.
NodeResult WnDeviceNode::onStop() {
    TraceScope scope(kWnNodeClass, "onStop");
    stopTemperatureThread();
    std::lock_guard lock(WnNodeLock());
    power_.reset();
    stopPoseLog();
    // These commands need the open port, so they come before the device is closed below.
    if (device_ && openEntry_ != nullptr) {
        std::lock_guard command(WnDeviceCommandLock());
        device_->SetStereoMode(0);
        device_->SetParam30(0);
        device_->ExecCommand47();
    }
    if (notifier_) {
        notifier_->Stop();
        notifier_->Close();
        notifier_.reset();
    }
    // provider_ must let go of the pointer before device_ is reset.
    provider_.SetDevice(nullptr);
    if (device_) {
        if (openEntry_ != nullptr) device_->Close(openEntry_);
        openEntry_ = nullptr;
        device_.reset();
    }
    return NodeResult();
}

NodeResult WnDeviceNode::onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) {
    TraceScope scope(kWnNodeClass, "onInputDataUpdated");
    return NodeResult();
}

NodeResult WnDeviceNode::onReset() {
    TraceScope scope(kWnNodeClass, "onReset");
    return NodeResult();
}

// An unknown or null name gives size 0 and an error without text. The size pointer itself must not
// be null.
NodeResult WnDeviceNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope(kWnNodeClass, "getOutputDataSize");
    for (const auto& output : kOutputs) {
        if (dataName != nullptr && output.name == dataName) {
            *size = output.size;
            return NodeResult();
        }
    }
    *size = 0;
    return NodeResult(NodeStatus::Error, 0, "");
}

// Returns false and leaves the layout as it was when the display is no longer listed; onOutputData
// then sends the last known layout.
bool WnDeviceNode::exeWindowLayoutProcess(records::window_layout::WindowLayout& layout) {
    TraceScope scope(kWnNodeClass, "exeWindowLayoutProcess");
    const auto list = readDisplayList(*device_);
    if (list.empty() || displayIndex_ >= list.size()) return false;
    const auto& entry = list[displayIndex_];
    layout.primaryMonitor = {entry.primaryRect.left, entry.primaryRect.top, entry.primaryRect.right,
                             entry.primaryRect.bottom};
    // Held as double so that the halves below are cut to whole pixels only once, in the final
    // cast. For a 3840 by 2160 monitor the strip runs from (3840 - 1080) / 2 = 1380 to (3840 +
    // 1080) / 2 = 2460, which is 1080 wide, half the height.
    const double w = entry.rect.right - entry.rect.left;
    const double h = entry.rect.bottom - entry.rect.top;
    // Offsets within the monitor: the weave uses the central portrait strip.
    layout.targetMonitor = {static_cast<std::int32_t>((w - h * 0.5) * 0.5), entry.rect.top,
                            static_cast<std::int32_t>((w + h * 0.5) * 0.5), entry.rect.bottom};
    return true;
}

NodeResult WnDeviceNode::produceDisplaySpec(std::uint8_t* destination, bool* updated) {
    const auto list = readDisplayList(*device_);
    if (list.empty() || displayIndex_ >= list.size()) return error(kNoDeviceCode, "[wn_device_node] No Device Error.");
    const auto& rect = list[displayIndex_].rect;
    const std::int32_t w = rect.right - rect.left;
    // The pixel size is derived from the width alone: a monitor 3840 wide gives 1920 by 3840.
    const records::display_spec::DisplaySpec spec{static_cast<std::int32_t>(w * 0.5), w, kPanelHeightMm, kPanelWidthMm,
                                                  kPanelTiltRadians};
    return copyOut(spec, destination, updated);
}

// Each request also drives the periodic liveness check and the keep-alive, so both run only while
// a client keeps asking for outputs. Updated stays false on every path that returns an error.
NodeResult WnDeviceNode::onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) {
    TraceScope scope(kWnNodeClass, "onOutputData");
    std::lock_guard lock(WnNodeLock());
    *updated = false;
    if (!device_) return error(kFatalCode, "[wn_device_node] Fatal Error.");
    const std::uint64_t now = nowNs();
    // The division drops fractions of a second. With a limit of 5 this test passes from 5 s on,
    // while the keep-alive test below, which uses a strict comparison, would pass from 6 s on.
    if ((now - lastLivenessCheckNs_) / kNsPerSecond >= kLivenessCheckSeconds) {
        lastLivenessCheckNs_ = now;
        if (!device_->IsPortPresent() || deviceLost_.load()) return error(kDeviceLostCode, "[wn_device_node] Device Lost.");
    }
    if ((now - lastKeepAliveNs_) / kNsPerSecond > kKeepAliveSeconds) {
        lastKeepAliveNs_ = now;
        std::lock_guard command(WnDeviceCommandLock());
        std::uint8_t unused = 0;
        // The answer is discarded; the exchange with the device is what counts.
        device_->GetParam48(unused);
    }
    const std::string_view name = dataName != nullptr ? dataName : "";
    if (name == "HeadPose") {
        // While paused, the last pose stays in headPose_ and is still logged and delivered.
        if (!paused_) exeHeadPoseProcess(notifier_.get(), lensShift_, headPose_);
        if (poseLog_) {
            poseLog_->WritePose(headPose_.views[0].position[0], headPose_.views[0].position[1], headPose_.tracked != 0);
        }
        return copyOut(headPose_, destination, updated);
    }
    if (name == "WindowLayout") {
        exeWindowLayoutProcess(windowLayout_);
        return copyOut(windowLayout_, destination, updated);
    }
    if (name == "DisplaySpec") return produceDisplaySpec(destination, updated);
    if (name == "XglParam") return copyOut(calibration_.xgl, destination, updated);
    if (name == "LenticularLensSpec") return copyOut(calibration_.lens, destination, updated);
    if (name == "ShaderParam") {
        // Computed afresh for each request from the latest panel temperature and the value saved
        // at start.
        calibration_.shader.compensatedXgl = CompensatedShaderValue(
            PanelTemperature(), static_cast<double>(calibration_.shader.referenceTemperature), shaderBase_);
        return copyOut(calibration_.shader, destination, updated);
    }
    return NodeResult(NodeStatus::Error, 0, "");
}

}  // namespace com::vaxo::zkt::small_dev
