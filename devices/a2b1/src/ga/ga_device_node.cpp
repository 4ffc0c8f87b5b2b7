// The MORV-A2 node's life cycle and outputs.
#include "a2b1/ga/ga_device_node.hpp"

#include "a2b1/ga/ga_view_pose.hpp"
#include "ga_node_shared.hpp"

#include <middleware/graph/node_factory.hpp>
#include <middleware/records/display_spec.hpp>
#include <middleware/records/zkt_device_settings.hpp>
#include <middleware/trace/trace_scope.hpp>

#include <platform/os/clock.hpp>
#include <platform/os/windows_names.hpp>

#include <charconv>
#include <cstring>
#include <vector>

namespace qxz::ga_dev {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;
namespace head_pose = vaxo::zorq::head_pose;
namespace window_layout = vaxo::zorq::window_layout;

namespace node_shared {
// Runs one display as a graph node: onStart opens it and starts its parts, onOutputData serves
// records by name, and onStop or the destructor shuts it down. One mutex for the whole process
// guards the node's work and the state shared between nodes, so a call on one node can wait for
// another. The graph id doubles as the display's index in the device list. ReleaseDevice and
// displayEntry take no lock themselves and count on the caller holding it. A lost display is
// reported by onOutputData, and a new onStart clears that state.
std::mutex& NodeMutex() {
    static std::mutex m;
    return m;
}
// A function-local static is built on first use, and thread-safely, so other source files can take
// this lock whatever order static objects are set up in.
std::mutex& SettingsFileMutex() {
    static std::mutex m;
    return m;
}
}  // namespace node_shared

namespace {

constexpr const char* kLogConfigSuffix = "..\\..\\..\\config\\log_config.yml";
constexpr const char* kLoggerModule = "ga_device_node";
constexpr std::string_view kDeviceOpenError = "[ga_device_node] Device Open Error.";
constexpr std::string_view kFatalError = "[ga_device_node] Fatal Error.";
constexpr std::string_view kDeviceLost = "[ga_device_node] Device Lost.";
constexpr std::string_view kNoDeviceError = "[ga_device_node] No Device Error.";

constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
constexpr std::uint64_t kPresenceCheckSeconds = 1;  // checked once more than this has passed
constexpr std::uint64_t kParamPollSeconds = 60;

constexpr std::int32_t k4KWidth = 3840;
constexpr std::int32_t k4KHeight = 2160;
constexpr float kPanelHeightMm = 335.664f;
constexpr float kPanelWidthMm = 596.736f;
// 45 degrees in radians.
constexpr float kPanelTiltRad = 0.785398f;

struct OutputSize {
    std::string_view name;
    std::int32_t size;
};
// The sizes that getOutputDataSize reports. A record added here also needs its own branch in
// onOutputData.
constexpr OutputSize kOutputs[] = {
    {head_pose::HeadPose::kDataName, sizeof(head_pose::HeadPose)},
    {window_layout::WindowLayout::kDataName, sizeof(window_layout::WindowLayout)},
    {vaxo::zorq::display_spec::DisplaySpec::kDataName, sizeof(vaxo::zorq::display_spec::DisplaySpec)},
    {vaxo::zorq::zkt_device_settings::ZktDeviceSettings::kDataName,
     sizeof(vaxo::zorq::zkt_device_settings::ZktDeviceSettings)},
};

NodeResult failure(std::int32_t code, std::string_view text) { return NodeResult(NodeStatus::Error, code, text); }

std::uint64_t wholeSecondsSince(std::uint64_t thenNs) {
    const std::uint64_t now = vaxo::platform::nowNs();
    // Whole seconds, rounded down: 1.9 s gives 1. Compared with > 1, the presence check therefore
    // runs from 2 s on, and the parameter poll from 61 s. A stamp that is not in the past gives 0
    // instead of letting the unsigned difference wrap.
    return now > thenNs ? (now - thenNs) / kNsPerSecond : 0;
}

// A decimal number as a C runtime reads one: leading digits, 0 without any.
int leadingNumber(std::string_view text) {
    int value = 0;
    // from_chars leaves value alone when it finds no digits or the number does not fit, so both
    // give 0. "05" gives 5, and "5b" gives 5 as well.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

window_layout::Rect rectOf(const vaxo::platform::MonitorRect& r) { return {r.left, r.top, r.right, r.bottom}; }

std::unique_ptr<NodeIF> createNode(std::int32_t graphId) { return GaDeviceNode::Create("", graphId); }

}  // namespace

void InstallGaDeviceNode() {
    vaxo::zorq::middleware::NodeFactory::InstallNodeCreator(kGaDeviceNodeName, createNode);
}

std::unique_ptr<GaDeviceNode> GaDeviceNode::Create(std::string text, std::int32_t graphId) {
    return std::unique_ptr<GaDeviceNode>(new GaDeviceNode(std::move(text), graphId));
}

GaDeviceNode::GaDeviceNode(std::string text, std::int32_t graphId)
    : creationText_(std::move(text)),
      graphId_(graphId),
      lastPresenceCheckNs_(vaxo::platform::nowNs()),
      lastParamPollNs_(lastPresenceCheckNs_) {}

GaDeviceNode::~GaDeviceNode() {
    // The camera window is closed before ReleaseDevice, because its thread uses the camera and
    // landmark objects released there.
    std::lock_guard lock(node_shared::NodeMutex());
    CloseCameraWindow();
    StopPoseLog();
    ReleaseDevice();
}

NodeResult GaDeviceNode::onStart() {
    // No separator is added before the suffix, so a folder given as creation text has to end in
    // one.
    const std::string configPath = vaxo::platform::toNativePath(creationText_ + kLogConfigSuffix);
    // Destroys the previous settings object before the new one is built, so the two never exist
    // side by side after a restart.
    logSettings_.reset();
    logSettings_ = std::make_unique<vaxo::zorq::log_settings::LogSettings>(configPath, kLoggerModule);

    TraceScope scope("GaDeviceNode::", "onStart");
    std::lock_guard lock(node_shared::NodeMutex());
    // A start without a stop in between must first let go of the earlier device, or its list entry
    // would still be marked as in use.
    ReleaseDevice();
    device_.reset(CreateGaDevice());
    // A negative graph id turns into a huge unsigned index (-1 becomes 4294967295), which fails
    // the range check in Open.
    if (!device_ || device_->Open(static_cast<unsigned>(graphId_), &openEntry_) != 0) {
        return failure(9, kDeviceOpenError);
    }

    GaDisplayEntry entry;
    if (displayEntry(entry)) {
        const auto& r = entry.rect;
        // The flag is only ever cleared here; if the entry cannot be read it keeps its value. It
        // gates the letter box and performance priority settings.
        if (r.right - r.left != k4KWidth || r.bottom - r.top != k4KHeight) panel4K_ = false;
    }
    device_->ExecCommand32();

    hid_ = device_->hid();
    uvc_ = device_->camera();
    cdc_ = device_->landmark();
    // Start comes last in the condition, so the reader thread is launched only when the other
    // parts are there.
    if (hid_ && uvc_ && cdc_ && cdc_->Start() == 0) {
        provider_.SetDevice(device_.get());
        lastPresenceCheckNs_ = vaxo::platform::nowNs();
        lastParamPollNs_ = lastPresenceCheckNs_;
        // Cleared before the power registration, so that a notification arriving right after it is
        // not overwritten.
        deviceLost_.store(false);
        // Suspend and resume alike leave the display's state unknown.
        power_ = vaxo::platform::ScopedPowerRegistration([this](std::uint32_t) { OnPowerNotification(); });
        LoadSettings();
        ReadFirmwareVersion();
        return NodeResult{};
    }
    ReleaseDevice();
    return failure(9, kDeviceOpenError);
}

NodeResult GaDeviceNode::onStop() {
    TraceScope scope("GaDeviceNode::", "onStop");
    std::lock_guard lock(node_shared::NodeMutex());
    // The registered callback captures this node, so it is dropped before anything is taken apart.
    power_.reset();
    StopPoseLog();
    if (device_) {
        // These commands need the command port, so they go out before ReleaseDevice closes the
        // device.
        device_->SetStereoMode(0);
        device_->SetParam30(0);
        performancePriorityInProgress_ = false;
        device_->ExecCommand47();
    }
    CloseCameraWindow();
    ReleaseDevice();
    return NodeResult{};
}

void GaDeviceNode::ReleaseDevice() {
    // The provider holds a plain pointer to the device and must lose it before the device is
    // destroyed.
    provider_.SetDevice(nullptr);
    if (cdc_) {
        // Stop joins the reader thread before Close drops the port it reads from.
        cdc_->Stop();
        cdc_->Close();
        cdc_.reset();
    }
    if (uvc_) {
        uvc_->StopCapture();
        uvc_->Close();
        uvc_.reset();
    }
    if (hid_) {
        hid_->StopTracking();
        hid_.reset();
    }
    if (device_) {
        // Closing clears the inUse mark in the shared list. openEntry_ is null when the open
        // failed, and there is then no entry to close.
        if (openEntry_ != nullptr) device_->Close(openEntry_);
        device_.reset();
    }
    openEntry_ = nullptr;
}

NodeResult GaDeviceNode::onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) { return NodeResult{}; }

NodeResult GaDeviceNode::onReset() { return NodeResult{}; }

NodeResult GaDeviceNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope("GaDeviceNode::", "getOutputDataSize");
    std::lock_guard lock(node_shared::NodeMutex());
    for (const auto& output : kOutputs) {
        if (dataName != nullptr && output.name == dataName) {
            *size = output.size;
            return NodeResult{};
        }
    }
    *size = 0;
    return failure(0, "");
}

bool GaDeviceNode::displayEntry(GaDisplayEntry& entry) {
    if (!device_ || graphId_ < 0) return false;
    std::uint64_t count = 0;
    // The first call asks for the size and the second fills the list. The second also sets count
    // to the number copied, so the range check below has to follow it.
    if (device_->EnumerateDisplays(nullptr, &count) != 0 || count == 0) return false;
    std::vector<GaDisplayEntry> list(count);
    if (device_->EnumerateDisplays(list.data(), &count) != 0) return false;
    if (static_cast<std::uint64_t>(graphId_) >= count) return false;
    entry = list[static_cast<std::size_t>(graphId_)];
    return true;
}

bool GaDeviceNode::exeHeadPoseProcess(head_pose::HeadPose& record) {
    TraceScope scope("GaDeviceNode::", "exeHeadPoseProcess");
    if (!hid_) return false;
    // Prediction is on for multi-display modes 1 to 3 and off for any other value.
    const bool prediction = multiDisplayMode_ >= 1 && multiDisplayMode_ <= 3;
    hid_->ReadHeadPose(record, prediction, recentFirmware_, graphId_);
    CompleteViewPoses(record, lensShift_);
    return true;
}

bool GaDeviceNode::exeWindowLayoutProcess(window_layout::WindowLayout& layout) {
    TraceScope scope("GaDeviceNode::", "exeWindowLayoutProcess");
    GaDisplayEntry entry;
    if (!displayEntry(entry)) return false;
    layout.targetMonitor = rectOf(entry.rect);
    layout.primaryMonitor = rectOf(entry.primaryRect);
    return true;
}

NodeResult GaDeviceNode::onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) {
    TraceScope scope("GaDeviceNode::", "onOutputData");
    std::lock_guard lock(node_shared::NodeMutex());
    *updated = false;
    if (!device_) return failure(6, kFatalError);
    if (wholeSecondsSince(lastPresenceCheckNs_) > kPresenceCheckSeconds) {
        // Stamped before the test, so a failed check is reported once per interval, and the calls
        // in between go on to serve records.
        lastPresenceCheckNs_ = vaxo::platform::nowNs();
        // The presence test tries to open the port, which is too heavy to repeat for each record.
        if (!device_->IsPortPresent() || deviceLost_.load()) return failure(2, kDeviceLost);
    }
    if (wholeSecondsSince(lastParamPollNs_) > kParamPollSeconds) {
        lastParamPollNs_ = vaxo::platform::nowNs();
        std::uint8_t ignored = 0;
        device_->GetParam48(ignored);
    }

    const std::string_view name = dataName != nullptr ? dataName : "";
    if (name == head_pose::HeadPose::kDataName) {
        // While paused, the last pose is still sent, marked as updated and logged.
        if (!pauseHeadPose_) exeHeadPoseProcess(headPose_);
        // The destination size is not checked here: the caller must provide what getOutputDataSize
        // reported for this name.
        std::memcpy(destination, &headPose_, sizeof headPose_);
        if (poseLog_) poseLog_->WritePose(headPose_.views[0].position[0], headPose_.views[0].position[1], headPose_.tracked != 0);
        *updated = true;
        return NodeResult{};
    }
    if (name == window_layout::WindowLayout::kDataName) {
        // The result is ignored on purpose of continuity: if the entry cannot be read, the last
        // known layout is sent again.
        exeWindowLayoutProcess(windowLayout_);
        std::memcpy(destination, &windowLayout_, sizeof windowLayout_);
        *updated = true;
        return NodeResult{};
    }
    if (name == vaxo::zorq::display_spec::DisplaySpec::kDataName) {
        GaDisplayEntry entry;
        if (!displayEntry(entry)) return failure(1, kNoDeviceError);
        // The size comes from the rectangle, so a monitor spanning 3840 to 7680 reports a width of
        // 3840. The physical measurements are fixed.
        const vaxo::zorq::display_spec::DisplaySpec spec{entry.rect.right - entry.rect.left,
                                                         entry.rect.bottom - entry.rect.top, kPanelHeightMm,
                                                         kPanelWidthMm, kPanelTiltRad};
        std::memcpy(destination, &spec, sizeof spec);
        *updated = true;
        return NodeResult{};
    }
    if (name == vaxo::zorq::zkt_device_settings::ZktDeviceSettings::kDataName) {
        TraceScope settings("GaDeviceNode::", "exeZktDeviceSettingsProcess");
        destination[0] = performancePriorityInProgress_ ? 1 : 0;
        *updated = true;
        return NodeResult{};
    }
    return failure(0, "");
}

void GaDeviceNode::ReadFirmwareVersion() {
    std::string version;
    if (device_->GetSoftwareVersion(version)) {
        // Keeps the "1.20.05" part and drops any text after the seventh character.
        version = version.substr(0, 7);
        bool legacy = false;
        for (const char* old : {"1.00.00", "9.10.00", "9.10.01"}) {
            if (version.find(old) != std::string::npos) {
                legacy = true;
                break;
            }
        }
        if (legacy) {
            legacyFirmware_ = true;
        } else {
            std::vector<std::string_view> parts;
            std::string_view rest = version;
            // Splits at the dots: "1.20.05" gives "1", "20" and "05". The parts are views into
            // version, which must not change while they are in use.
            for (auto dot = rest.find('.'); dot != std::string_view::npos; dot = rest.find('.')) {
                parts.push_back(rest.substr(0, dot));
                rest.remove_prefix(dot + 1);
            }
            parts.push_back(rest);
            if (parts.size() == 3) {
                const int minor = leadingNumber(parts[1]);
                const int patch = leadingNumber(parts[2]);
                // 1.20.05 and 1.30.00 count as recent; 1.20.04 and 1.25.09 do not, since between
                // minor 20 and 30 nothing qualifies.
                if (parts[0] == "1" && (minor >= 30 || (minor == 20 && patch >= 5))) recentFirmware_ = true;
                // Here 9.12.05 and 9.13.00 are recent, and 9.12.04 is not.
                if (parts[0] == "9" && (minor >= 13 || (minor == 12 && patch >= 5))) recentFirmware_ = true;
            }
        }
    }
    std::int32_t number = 0;
    // A failed read or a zero leaves the earlier firmwareNumber_ in place.
    if (device_->GetParam01(number) && number != 0) firmwareNumber_ = std::to_string(number);
}

}  // namespace qxz::ga_dev
