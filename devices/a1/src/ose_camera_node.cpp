/*
 * Serves a camera's frames, and the geometry and lens data of the display it belongs to, as named
 * binary records. onStart loads the saved gain and exposure settings, opens and starts the device,
 * then reads panel, pose, lens and xgl data into members. onOutputData copies those cached
 * records, or a newly locked frame, into the caller's buffer. Queries change gain and auto
 * exposure in between, and onStop saves the two if they differ from what was loaded. One mutex
 * covers start, stop, output and query access; the exe steps and dispatchOutput take no lock
 * themselves and rely on their caller holding it.
 */
#include "a1/ose_camera_node.hpp"

#include <display_usb/display_usb_devices.hpp>
#include <middleware/records/camera_extrinsic.hpp>
#include <middleware/records/camera_image.hpp>
#include <middleware/records/camera_intrinsic.hpp>
#include <middleware/records/lfd_misc_param.hpp>
#include <middleware/trace/trace_scope.hpp>

#include <opencv2/core.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace vaxo::zorq::ose_camera_node {
namespace {

using chrome_tracing_profiler::TraceScope;
using xr_recognizer_node_if::NodeResultBuilder;
using xr_recognizer_node_if::NodeStatus;

constexpr NodeResultBuilder kResults("[ose-camera-node] ");
constexpr std::string_view kClass = "OseCameraNode::";
constexpr std::string_view kUnsupportedData = "Received an unsupported data name.";
constexpr std::string_view kUnsupportedQuery = "Received an unsupported query name.";
// Keys are compared byte for byte, so this text is part of the interface with callers and cannot
// be changed on this side alone.
constexpr std::string_view kWhiteBalanceKey = "camera-white-barance";
constexpr std::string_view kGainKey = "zkt-camera-gain";
constexpr std::string_view kAutoExposureKey = "zkt-auto-exposure-enabled";
// Queries carry gain as 0 to 31 while gain_ holds 0 to 1, so a query value of 15.5 is stored as
// 0.5.
constexpr float kGainQueryScale = 31.0f;
constexpr float kBoundsAngle = 0.785398f;  // the body bounds always assume 45 degrees

// The builder supplies status and text; the code is put in afterwards so that the device's own
// return value reaches the caller.
NodeResult errorWith(std::int32_t code, std::string_view text) {
    NodeResult r = kResults.error(text);
    r.code = code;
    return r;
}

// Null is tested first because comparing a null pointer with a string_view would read through it.
// A null name therefore matches nothing and ends up in the callers' unsupported branch.
bool is(const char* text, std::string_view expected) { return text != nullptr && expected == text; }

struct OutputSize {
    std::string_view name;
    std::int32_t size;
};
// onOutputData is given no buffer length, so these sizes are how a caller learns what to allocate.
// A record added here needs a branch in dispatchOutput as well, and the other way round.
constexpr OutputSize kOutputs[] = {
    {camera_extrinsic::CameraExtrinsic::kDataName, sizeof(camera_extrinsic::CameraExtrinsic)},
    {camera_image::CameraImage::kDataName, sizeof(camera_image::CameraImage)},
    {camera_intrinsic::CameraIntrinsic::kDataName, sizeof(camera_intrinsic::CameraIntrinsic)},
    {lfd_misc_param::LfdMiscParam::kDataName, sizeof(lfd_misc_param::LfdMiscParam)},
};

// Copies the locked pixels into a matrix of its own, so the result stays usable after the frame is
// unlocked. On null pixels out is left as it was.
NodeResult ConvertToRawImage8bit(const std::uint8_t* pixels, cv::Mat& out) {
    TraceScope scope(kClass, "ConvertToRawImage8bit");
    if (pixels == nullptr) return kResults.error("Invalid image data.");
    cv::Mat image(xrd_xr_dev::kCameraHeight, xrd_xr_dev::kCameraWidth, CV_8UC1);
    // One memcpy is enough because a newly allocated Mat has no gaps between rows.
    // CameraFrameBytes must not exceed width times height, at one byte per pixel.
    std::memcpy(image.data, pixels, static_cast<std::size_t>(xrd_xr_dev::CameraFrameBytes));
    // Mat assignment shares the reference-counted pixels, so this does not copy the image a second
    // time.
    out = image;
    return kResults.success();
}

// The feature setters' results are not looked at, and a camera-kit failure in one of them
// must not leave the node.
template <class Call>
void ignoringFailures(Call call) {
    // A throw ends the whole lambda: in onStart a failing SetBlackLevel also skips the gain,
    // exposure and light target calls after it.
    try {
        call();
    } catch (const std::exception& error) {
        spdlog::default_logger()->error("### ERR ### [ose-camera-node] {}", error.what());
    }
}

}  // namespace

OseCameraNode::OseCameraNode(std::string name, std::int32_t deviceIndex)
    : deviceIndex_(deviceIndex), device_(std::make_unique<xrd_xr_dev::Zkt>()), name_(std::move(name)) {}

OseCameraNode::~OseCameraNode() {
    // An onStart that fails after Open leaves handle_ set, and this is where such a device is
    // still stopped and closed. With no handle there is nothing to stop.
    if (handle_ != nullptr) onStop();
}

NodeResult OseCameraNode::onStart() {
    TraceScope scope(kClass, "onStart");
    std::lock_guard lock(mutex_);
    // Kept until onStop, which compares the current gain and exposure with these loaded values to
    // decide whether to save.
    userSettings_ = std::make_unique<xrd_xr_dev::CameraUserSettings>();
    xrd_xr_dev::LoadCameraUserSettings(*userSettings_);
    gain_ = userSettings_->gain();
    autoExposure_ = userSettings_->autoExposure();

    // Runs before Open so that a bad index is refused while no device is held yet.
    if (NodeResult r = exeEnumerateDevices(); r.status != NodeStatus::Success) return r;
    using vaxo::zorq::display_usb::Role;
    const auto wide = [](Role role) {
        const std::string id = vaxo::zorq::display_usb::hardwareId(role);
        return std::u16string(id.begin(), id.end());  // the id is ASCII
    };
    const xrd_xr_dev::CameraIdPair ids{wide(Role::MorvA1Camera), wide(Role::MorvA1CameraParent)};
    if (const std::int32_t r = device_->Open(static_cast<std::uint32_t>(deviceIndex_), &handle_, 0, ids); r != 0)
        return errorWith(r, "Failed to device open.");
    // From here on an early return leaves the device open; onStop or the destructor closes it.
    if (const std::int32_t r = device_->Start(handle_); r != 0) return errorWith(r, "Failed to device start.");
    ignoringFailures([&] {
        device_->SetBlackLevel(handle_, 8.0f);
        device_->SetGain(handle_, gain_);
        // STcam::SetExposure reads 0 as continuous automatic exposure and a negative value as
        // exposure control off.
        device_->SetExposure(handle_, autoExposure_ ? 0.0f : -1.0f);
        device_->SetAutoLightTarget(handle_, 115);
    });
    // The order matters: exeTrackToCamera computes with the bounds_ that exeDeviceBodyBounds fills
    // in. The first step to fail ends the start and its result is returned.
    for (auto step : {&OseCameraNode::exeDeviceBodyBounds, &OseCameraNode::exeTrackToCamera,
                      &OseCameraNode::exeLenticularLensSpec, &OseCameraNode::exeXglParam}) {
        if (NodeResult r = (this->*step)(); r.status != NodeStatus::Success) return r;
    }
    return kResults.success();
}

NodeResult OseCameraNode::exeEnumerateDevices() {
    TraceScope scope(kClass, "exeEnumerateDevices");
    std::vector<xrd_xr_dev::DeviceListEntry> devices;
    if (const std::int32_t r = device_->enumerateDevices(devices); r != 0)
        return errorWith(r, "Failed to get device information.");
    // An index beyond the list has no display to open.
    if (deviceIndex_ < 0 || static_cast<std::size_t>(deviceIndex_) >= devices.size())
        return errorWith(4, "Failed to get device information.");
    const auto& entry = devices[static_cast<std::size_t>(deviceIndex_)];
    // Both rectangles are kept as left, top, right and bottom edges, not as a position with width
    // and height.
    windowLayout_.targetMonitor = {entry.monitorRect.left, entry.monitorRect.top, entry.monitorRect.right,
                                   entry.monitorRect.bottom};
    windowLayout_.primaryMonitor = {entry.primaryRect.left, entry.primaryRect.top, entry.primaryRect.right,
                                    entry.primaryRect.bottom};
    return kResults.success();
}

NodeResult OseCameraNode::exeDeviceBodyBounds() {
    TraceScope scope(kClass, "exeDeviceBodyBounds");
    // Filled in beforehand so that a field the call leaves alone still holds a usable number; the
    // angle below is treated the same way.
    xrd_xr_dev::PanelSpec panel{3840, 2160, 345.6f, 583.2f};
    if (const std::int32_t r = device_->GetPanelSpec(handle_, panel); r != 0) return errorWith(r, "Failed to get panel spec.");
    // A zero width would give the body bounds no extent in the first axis, so the start is refused
    // here.
    if (panel.widthMm == 0.0f) return errorWith(-1, "Panel width is invalid value.");
    float angle = 45.0f;
    if (const std::int32_t r = device_->GetPanelAngle(handle_, angle); r != 0)
        return errorWith(r, "Failed to get light field display spec.");
    // Millimetres become metres, and the panel's height is then split over two axes as for a panel
    // leaning at 45 degrees. A heightMm of 345.6 gives h = 0.3456 and about 0.2444 for both sizeY
    // and sizeZ.
    const float h = panel.heightMm * 0.001f;
    bounds_ = {panel.widthMm * 0.001f, std::sin(kBoundsAngle) * h, std::cos(kBoundsAngle) * h};
    // The angle read from the device is used only here, turned from degrees into radians: 45
    // becomes about 0.7854. The pixel pair goes in width first, the millimetre pair height first.
    displaySpec_ = {panel.widthPx, panel.heightPx, panel.heightMm, panel.widthMm, 3.1415927f * angle / 180.0f};
    return kResults.success();
}

// Computes extrinsic_ as the product a * b: a is the device's matrix, transposed and in metres,
// and b is a change of frame derived from bounds_. Points count as row vectors, so a applies first
// and b second.
NodeResult OseCameraNode::exeTrackToCamera() {
    TraceScope scope(kClass, "exeTrackToCamera");
    float m[16] = {};
    if (const std::int32_t r = device_->GetTrackToCamera(handle_, m); r != 0)
        return errorWith(r, "Failed to get camera external parameters.");
    // Filled as the transpose of m: m[1] lands in a[1][0], and m[3], m[7] and m[11] land in the
    // last row, which carries the translation.
    float a[4][4];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = m[j * 4 + i];
    // Just the three translation entries have a length unit; the rotation part and a[3][3] must
    // stay unscaled.
    for (int j = 0; j < 3; ++j) a[3][j] *= 0.001f;  // millimetres to metres
    const float c = bounds_.sizeY / 2.0f;
    const float d = bounds_.sizeZ / 2.0f;
    // c and d are half the body's height and depth, and g is one over their diagonal, so (g * c, g
    // * d) has length one. With both bounds at 0.2444, c and d are 0.1222, g is about 5.79 and g *
    // c about 0.707.
    const float g = 1.0f / std::sqrt(c * c + d * d);
    // The upper three rows flip X and turn Y and Z by the panel's lean; their determinant is +1,
    // so this is a rotation without mirroring. The last row shifts by half the body's height and
    // depth.
    const float b[4][4] = {{-1, 0, 0, 0}, {0, g * c, g * d, 0}, {0, g * d, -g * c, 0}, {0, c, d, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[i][k] * b[k][j];
            // Stored row by row, which puts the translation in elements 12 to 14.
            extrinsic_[i * 4 + j] = sum;
        }
    return kResults.success();
}

NodeResult OseCameraNode::exeLenticularLensSpec() {
    TraceScope scope(kClass, "exeLenticularLensSpec");
    // Read into a local first, so a failed call leaves the cached lensSpec_ as it was.
    lenticular_lens_spec::LenticularLensSpec spec = lenticular_lens_spec::kFallbackLenticularLensSpec;
    if (const std::int32_t r = device_->GetLenticularLensSpec(handle_, spec); r != 0)
        return errorWith(r, "Failed to get lenticular lens spec.");
    // The trailing four bytes of the cached record stay as they were.
    std::uint8_t trailing[sizeof lensSpec_.padding];
    // Saved ahead of the assignment below, which copies the whole record, padding included.
    std::memcpy(trailing, lensSpec_.padding, sizeof trailing);
    lensSpec_ = spec;
    std::memcpy(lensSpec_.padding, trailing, sizeof trailing);
    return kResults.success();
}

NodeResult OseCameraNode::exeXglParam() {
    TraceScope scope(kClass, "exeXglParam");
    // A local again, so that xglParam_ changes only after a successful read.
    xgl_param::XglParam xgl{};
    if (const std::int32_t r = device_->GetXglParam(handle_, xgl); r != 0)
        return errorWith(r, "Failed to get xgl calibration data.");
    xglParam_ = xgl;
    return kResults.success();
}

// Locks the newest frame, copies it out, unlocks, and only then judges the results. The
// destination must hold a whole CameraImage whatever the size of the frame, since the complete
// record is copied.
NodeResult OseCameraNode::exeCameraImage(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeCameraImage");
    if (!device_) return errorWith(2, "Failed to get camera interface.");
    xrd_xr_dev::XrCameraInterface& camera = *device_;
    xrd_xr_dev::CameraFrame* frame = nullptr;
    cv::Mat image;
    const std::int32_t locked = camera.LockImage(handle_, &frame);
    if (locked == 0 && frame != nullptr) ConvertToRawImage8bit(frame->data, image);
    // Called even when locking failed. The pixels are already in image by now, so the frame need
    // not stay locked while the record is built.
    const std::int32_t unlocked = camera.UnlockImage(handle_, frame);
    // Reported as notYet and not as an error, because having no frame can be a passing state:
    // XRcamera::LockImage, for one, returns 5 until the first frame has arrived.
    if (locked != 0 || unlocked != 0) return kResults.notYet("Failed to get camera image. Lock image error.");
    if (frame == nullptr) return kResults.notYet("Failed to get camera image. Invalid camera image");
    // The record contains its full pixel array, so it is built on the heap to spare the stack.
    auto record = std::make_unique<camera_image::CameraImage>();
    record->width = image.cols;
    record->height = image.rows;
    record->channels = image.channels();
    record->reserved1 = 1;
    record->type = image.type();
    // The cast comes first so that the whole product is computed in size_t and not in int.
    const std::size_t bytes = static_cast<std::size_t>(record->channels) * image.rows * image.cols;
    // With a byte count of zero or above the record's capacity no pixels are copied, but the size
    // fields still go out.
    if (bytes <= camera_image::CameraImage::kMaxPixelBytes && bytes > 0) std::memcpy(record->data, image.data, bytes);
    std::memcpy(destination, record.get(), sizeof *record);
    return kResults.success();
}

// Asks the device on each call, unlike the extrinsic and misc records, which come from values
// cached at start.
NodeResult OseCameraNode::exeCameraIntrinsic(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeCameraIntrinsic");
    if (!device_) return errorWith(2, "Failed to get camera interface.");
    camera_intrinsic::CameraIntrinsic intrinsic;
    if (device_->GetCameraIntrinsic(handle_, intrinsic) != 0) return errorWith(2, "Failed to get camera internal parameters.");
    std::memcpy(destination, &intrinsic, sizeof intrinsic);
    return kResults.success();
}

// Hands out the matrix exeTrackToCamera computed during onStart; there is no device call here that
// could fail.
NodeResult OseCameraNode::exeCameraExtrinsic(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeCameraExtrinsic");
    std::memcpy(destination, extrinsic_, sizeof extrinsic_);
    return kResults.success();
}

// Joins four cached parts into one record: the window layout from exeEnumerateDevices and the rest
// from the steps at the end of onStart.
NodeResult OseCameraNode::exeLfdMiscParam(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeLfdMiscParam");
    lfd_misc_param::LfdMiscParam misc;
    misc.displaySpec = displaySpec_;
    misc.lensSpec = lensSpec_;
    misc.xglParam = xglParam_;
    misc.windowLayout = windowLayout_;
    std::memcpy(destination, &misc, sizeof misc);
    return kResults.success();
}

NodeResult OseCameraNode::dispatchOutput(const char* dataName, std::uint8_t* destination) {
    if (is(dataName, camera_extrinsic::CameraExtrinsic::kDataName)) return exeCameraExtrinsic(destination);
    if (is(dataName, camera_image::CameraImage::kDataName)) return exeCameraImage(destination);
    if (is(dataName, camera_intrinsic::CameraIntrinsic::kDataName)) return exeCameraIntrinsic(destination);
    if (is(dataName, lfd_misc_param::LfdMiscParam::kDataName)) return exeLfdMiscParam(destination);
    return kResults.error(kUnsupportedData);
}

// The caller must provide at least the size getOutputDataSize gives for the same name. A null
// destination and an unknown name yield the same error, and updated, when given, is written in
// either case, true just for Success.
NodeResult OseCameraNode::onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) {
    TraceScope scope(kClass, "onOutputData");
    std::lock_guard lock(mutex_);
    NodeResult result = destination == nullptr ? kResults.error(kUnsupportedData) : dispatchOutput(dataName, destination);
    if (updated != nullptr) *updated = result.status == NodeStatus::Success;
    return result;
}

// Can be called again without effect: after the first call handle_ is null and userSettings_ is
// gone.
NodeResult OseCameraNode::onStop() {
    TraceScope scope(kClass, "onStop");
    std::lock_guard lock(mutex_);
    if (device_ && handle_ != nullptr) {
        device_->Stop(handle_);
        device_->Close(&handle_);
        // Cleared here whatever Close did with it, because the destructor and a repeated onStop
        // test it.
        handle_ = nullptr;
    }
    if (userSettings_) {
        if (autoExposure_ != userSettings_->autoExposure() || gain_ != userSettings_->gain()) {
            // Loaded afresh before the two values are set, so that other settings stored since
            // onStart are not written back with old contents.
            xrd_xr_dev::LoadCameraUserSettings(*userSettings_);
            userSettings_->setAutoExposure(autoExposure_);
            userSettings_->setGain(gain_);
            xrd_xr_dev::SaveCameraUserSettings(*userSettings_);
        }
        userSettings_.reset();
    }
    return kResults.success();
}

NodeResult OseCameraNode::onInputDataUpdated(const char*, const std::uint8_t*, std::int32_t) {
    TraceScope scope(kClass, "onInputDataUpdated");
    return kResults.success();
}

// The device keeps running, and the cached records and current settings stay as they are.
NodeResult OseCameraNode::onReset() {
    TraceScope scope(kClass, "onReset");
    return kResults.success();
}

// Takes no lock because it reads nothing but the constant table. An unknown or null name gives
// size 0 and code -1.
NodeResult OseCameraNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope(kClass, "getOutputDataSize");
    for (const auto& output : kOutputs) {
        if (is(dataName, output.name)) {
            if (size != nullptr) *size = output.size;
            return kResults.success();
        }
    }
    if (size != nullptr) *size = 0;
    return errorWith(-1, kUnsupportedData);
}

bool OseCameraNode::DoesSupportSetQueryData(const char* queryKey) {
    TraceScope scope(kClass, "DoesSupportSetQueryData");
    return is(queryKey, kWhiteBalanceKey) || is(queryKey, kGainKey) || is(queryKey, kAutoExposureKey);
}

bool OseCameraNode::DoesSupportGetQueryData(const char* queryKey) {
    return is(queryKey, kWhiteBalanceKey) || is(queryKey, kGainKey) || is(queryKey, kAutoExposureKey);
}

NodeResult OseCameraNode::SetDataWithQuery(const char* queryKey, const void* value, std::size_t valueSize) {
    TraceScope scope(kClass, "SetDataWithQuery");
    std::lock_guard lock(mutex_);
    if (is(queryKey, kWhiteBalanceKey)) {
        std::int32_t v = 0;
        // This value is only logged. One that is missing or too short is logged as 0 and the call
        // still succeeds.
        if (value != nullptr && valueSize >= sizeof v) std::memcpy(&v, value, sizeof v);
        spdlog::default_logger()->info("{}: query={}, value={}\n", "SetDataWithQuery", queryKey, v);
        return kResults.success();
    }
    if (is(queryKey, kGainKey)) {
        // Values arrive from other processes: too short a value is refused.
        if (value == nullptr || valueSize < sizeof(float)) return errorWith(-1, kUnsupportedQuery);
        float v = 0.0f;
        // Copied bytewise because the caller's pointer need not be aligned for a float.
        std::memcpy(&v, value, sizeof v);
        // Limits the value to 0 to 31 before scaling: 40 becomes 31 and is stored as 1.0, while -3
        // becomes 0.
        v = std::max(std::min(v, kGainQueryScale), 0.0f);
        // Stored before the camera is told, so even if the camera throws, GetDataWithQuery reports
        // the new gain and onStop saves it.
        gain_ = v / kGainQueryScale;
        ignoringFailures([&] { device_->SetGain(handle_, gain_); });
        return kResults.success();
    }
    if (is(queryKey, kAutoExposureKey)) {
        if (value == nullptr || valueSize < 1) return errorWith(-1, kUnsupportedQuery);
        // Only the first byte counts, and anything but zero means on. Reducing it to 0 or 1 keeps
        // the comparison with the saved setting in onStop meaningful.
        autoExposure_ = *static_cast<const std::uint8_t*>(value) != 0 ? 1 : 0;
        ignoringFailures([&] { device_->SetExposure(handle_, autoExposure_ ? 0.0f : -1.0f); });
        return kResults.success();
    }
    return errorWith(-1, kUnsupportedQuery);
}

NodeResult OseCameraNode::GetDataWithQuery(const char* queryKey, void* destination, std::size_t destinationSize) {
    TraceScope scope(kClass, "GetDataWithQuery");
    std::lock_guard lock(mutex_);
    if (is(queryKey, kGainKey) && destination != nullptr && destinationSize >= sizeof(float)) {
        // Answers from gain_ without asking the camera, rounded down to a whole step: 0.5 gives
        // 15.5 and is returned as 15.
        const float v = std::floor(gain_ * kGainQueryScale);
        std::memcpy(destination, &v, sizeof v);
        return kResults.success();
    }
    if (is(queryKey, kAutoExposureKey) && destination != nullptr && destinationSize >= 1) {
        *static_cast<std::uint8_t*>(destination) = static_cast<std::uint8_t>(autoExposure_ & 0xFF);
        return kResults.success();
    }
    // A known key with a null or too small destination also ends here, with nothing written.
    return errorWith(-1, kUnsupportedQuery);
}

std::unique_ptr<NodeIF> createOseCameraNode(std::string name, std::int32_t deviceIndex) {
    return std::make_unique<OseCameraNode>(std::move(name), deviceIndex);
}

}  // namespace vaxo::zorq::ose_camera_node
