// The OpenXR-style family: forwards to the session family and converts poses, projections and
// result codes.
#include "session/zkt_xr_api.hpp"

#include <chrono>
#include <cwchar>
#include <vector>

#include "capi/guarded.hpp"
#include "capi/zkt_xr_conventions.hpp"
#include "display/xr_display_system.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "session/vaxo_zorq_api.hpp"
#include "session/xr_session.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using zkt_xr::MapResult;

constexpr const char* kProductName = "Orvane";
constexpr const char* kTrackedProductId = "MORV-A1";
// This code and kRuntimeFailure are already result codes of the API, so they are returned without
// MapResult. Mapping them again would change their meaning: -12 would become -28 and -2 would
// become -1.
constexpr std::int32_t kHandleInvalid = -12;
constexpr std::int32_t kRuntimeFailure = -2;
constexpr std::int32_t kCameraGainSteps = 31;
// Upper limit for the session to reach the running state after a begin, before scaledWait adjusts
// it.
inline constexpr std::chrono::milliseconds kBeginRunningWait{5000};

// The layer's process-wide state, as the last create and the graphics calls left it.
struct LayerState {
    std::int32_t coordinateSystem = 0;
    std::int32_t unit = 0;
    bool conventionFlag = false;
    std::int32_t graphicsApi = 1;
    void* renderDevice = nullptr;
    std::uint64_t textures[3] = {0, 0, 0};
    std::int32_t lastPolledState = 0;
};
// One copy serves every session of the process: a second create or graphics call replaces the
// values that calls on an earlier session then use.
LayerState layer;

struct DisplayDefaults {
    static constexpr float widthM = 0.3442176f;
    static constexpr float heightM = 0.1936224f;
    static constexpr float tilt = 0.785398f;
    static constexpr std::int32_t widthPx = 3840;
    static constexpr std::int32_t heightPx = 2160;
};

// Asks for the count first and then fills a vector of that size. An empty list is turned into an
// error, so after a result of 0 callers may use devices.front() without checking.
std::int32_t ListDevices(std::vector<DeviceEnumerationRecord>& devices) {
    std::uint64_t count = 0;
    if (const std::int32_t r = vaxo_zorqGetDeviceNum(kProductName, &count); r != 0) return r;
    if (count == 0) return kSessionFailed;  // not even the Deviceless record
    devices.assign(static_cast<std::size_t>(count), DeviceEnumerationRecord{});
    return vaxo_zorqEnumerateDevices(kProductName, count, devices.data());
}

ZktXrDeviceInfo ToDeviceInfo(const DeviceEnumerationRecord& device) {
    ZktXrDeviceInfo info{};
    info.deviceIndex = device.index;
    // strnlen stops at the end of the array, so a name that fills it without a terminator is still
    // read within bounds.
    const std::u16string name =
        NarrowToWide(std::string(device.name, strnlen(device.name, sizeof device.name)));
    // Copying stops one element short of the array; that last element keeps the zero from the
    // initialiser and ends a truncated name.
    for (std::size_t i = 0; i < name.size() && i + 1 < std::size(info.name); ++i) info.name[i] = name[i];
    info.rectA = MonitorRect{device.rectA[0], device.rectA[1], device.rectA[2], device.rectA[3]};
    info.rectB = MonitorRect{device.rectB[0], device.rectB[1], device.rectB[2], device.rectB[3]};
    return info;
}

// The device value runs from 0 to 31 and the API value from 0 to 1: a raw 15.5 gives 0.5, and a
// raw 40 is clamped to 31 and gives 1. On failure *gain isn't touched.
std::int32_t GetGain(XrSession* session, float* gain) {
    float raw = 0.0f;
    const std::int32_t r = session->GetDataWithQuery("zkt-camera-gain", sizeof raw, &raw);
    if (r == 0) *gain = std::clamp(raw, 0.0f, static_cast<float>(kCameraGainSteps)) / kCameraGainSteps;
    return r;
}

// Inverse of GetGain: 0.5 is written as 15.5, and a gain above 1 is clamped and written as 31.
std::int32_t SetGain(XrSession* session, float gain) {
    const float raw = std::clamp(gain, 0.0f, 1.0f) * kCameraGainSteps;
    return session->SetDataWithQuery("zkt-camera-gain", sizeof raw, &raw);
}

}  // namespace

// Opens the first device of the list; the caller has no say in which one.
std::int32_t zkt_xrCreateSession(const ZktXrSessionCreateInfo* info, XrSession** session) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        if (info == nullptr || session == nullptr) return MapResult(kSessionNullHandle);
        std::vector<DeviceEnumerationRecord> devices;
        if (const std::int32_t r = ListDevices(devices); r != 0) return MapResult(r);
        // Kept in the layer because the pose, projection and submit calls made later don't receive
        // the convention from the caller.
        layer.coordinateSystem = info->coordinateSystem;
        layer.unit = info->unit;
        // False only for system 3 combined with unit 1; system 3 with unit 0 gives true. EndFrame
        // hands it on with each submit as 1 or 0.
        layer.conventionFlag = !(info->coordinateSystem == 3 && info->unit == 1);
        return MapResult(vaxo_zorqCreateSession(kProductName, &devices.front(), 1, 0, session));
    });
}

// Returns 0 only once the session reports that it is running, so a caller needs no wait of its
// own. A failed begin is returned at once.
std::int32_t zkt_xrBeginSession(XrSession* session) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        if (const std::int32_t r = vaxo_zorqBeginSession(session); r != 0) return MapResult(r);
        const auto deadline = std::chrono::steady_clock::now() + scaledWait(kBeginRunningWait);
        // The state is read before the clock, so it is checked at least once even when the
        // deadline has already passed. A failed state read and a timeout both end as
        // kSessionNotRunning.
        for (;;) {
            std::int32_t state = 0;
            if (vaxo_zorqGetSessionState(session, &state) != 0) break;
            if (state == kSessionRunning) return 0;
            if (std::chrono::steady_clock::now() >= deadline) break;
        }
        return MapResult(kSessionNotRunning);
    });
}

std::int32_t zkt_xrEndSession(XrSession* session) {
    return Guarded(__func__, kRuntimeFailure, [&] { return MapResult(vaxo_zorqEndSession(session)); });
}

std::int32_t zkt_xrDestroySession(XrSession** session) {
    return Guarded(__func__, kRuntimeFailure, [&] { return MapResult(vaxo_zorqDestroySession(session)); });
}

// Forwards to the update of the tracking cache, from which LocateViews then takes its poses.
std::int32_t zkt_xrBeginFrame(XrSession* session) {
    return Guarded(__func__, kRuntimeFailure,
                   [&] { return MapResult(vaxo_zorqUpdateTrackingResultCache(session)); });
}

// Submits the textures, device and API last stored by the setters below, so those have to be
// called before the first frame that should be drawn.
std::int32_t zkt_xrEndFrame(XrSession* session) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        const std::uint8_t flag = layer.conventionFlag ? 1 : 0;
        if (layer.graphicsApi == 1) {
            return MapResult(vaxo_zorqSubmitMultiPassD3d11(
                session, static_cast<d3d11::Device*>(layer.renderDevice),
                reinterpret_cast<d3d11::Texture2D*>(layer.textures[0]),
                reinterpret_cast<d3d11::Texture2D*>(layer.textures[1]), flag,
                reinterpret_cast<d3d11::Texture2D*>(layer.textures[2])));
        }
        // The slots are 64 bits wide to hold Direct3D pointers; OpenGL texture names are 32-bit
        // and are narrowed back here.
        if (layer.graphicsApi == 0) {
            return MapResult(vaxo_zorqSubmitMultiPassOpengl(session, static_cast<std::uint32_t>(layer.textures[0]),
                                                            static_cast<std::uint32_t>(layer.textures[1]), flag,
                                                            static_cast<std::uint32_t>(layer.textures[2])));
        }
        // With any other graphics API nothing is submitted, and the frame still counts as ended
        // successfully.
        return 0;
    });
}

// Gives the poses of the three views in the convention and unit of the last create. A non-null
// views must have room for three elements.
std::int32_t zkt_xrLocateViews(XrSession* session, const void*, ZktXrView* views) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        // Collected here first, so a failure on a later view leaves the caller's array untouched.
        Pose poses[3];
        std::uint8_t tracked = 0;
        for (std::int32_t i = 0; i < 3; ++i) {
            Pose pose;
            if (const std::int32_t r = vaxo_zorqGetCachedPose(session, i, &pose, &tracked); r != 0) {
                return MapResult(r);
            }
            poses[i] = zkt_xr::ConvertPose(pose, layer.coordinateSystem, layer.unit);
        }
        if (views != nullptr) {
            for (int i = 0; i < 3; ++i) views[i].pose = poses[i];
        }
        // Poses without tracking have still been written above; the caller is told through the
        // result, where -15 maps to -39.
        return tracked ? 0 : MapResult(-15);
    });
}

// Derives events by comparing the session state with the one seen at the previous poll. *state is
// filled in either way, also when there is no event.
std::int32_t zkt_xrPollEvent(XrSession* session, std::int32_t* state) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        std::int32_t internal = 0;
        if (const std::int32_t r = vaxo_zorqGetSessionState(session, &internal); r != 0) return MapResult(r);
        if (state) *state = zkt_xr::MapSessionState(internal);
        // Internal states are compared, not mapped ones: a step from 1 to 2 is an event although
        // both are reported as 1. Since the stored state starts at 0, a first poll that finds 0
        // gives no event.
        if (internal == layer.lastPolledState) return 4;  // no event
        layer.lastPolledState = internal;
        return 0;
    });
}

// Appends the devices whose product id matches to the caller's list without clearing it. Finding
// no match is still a success.
std::int32_t zkt_xr_extEnumerateDevices(ZktXrDeviceList* list) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        std::vector<DeviceEnumerationRecord> devices;
        if (const std::int32_t r = ListDevices(devices); r != 0) return MapResult(r);
        // Checked only after the listing, so a call with a null list still reports a listing
        // error.
        if (list == nullptr) return 0;
        for (const DeviceEnumerationRecord& device : devices) {
            if (std::string_view(device.productId, strnlen(device.productId, sizeof device.productId)) ==
                kTrackedProductId) {
                list->push_back(ToDeviceInfo(device));
            }
        }
        return 0;
    });
}

// Returns the first record whatever its product id, the same one CreateSession opens, whereas the
// enumeration above filters by id.
std::int32_t zkt_xr_extGetDevice(const void*, ZktXrDeviceInfo* device) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        std::vector<DeviceEnumerationRecord> devices;
        if (const std::int32_t r = ListDevices(devices); r != 0) return MapResult(r);
        if (device) *device = ToDeviceInfo(devices.front());
        return 0;
    });
}

// The answer is fixed and reads no device; state must have room for two values.
std::int32_t zkt_xr_extGetDeviceState(const void*, std::int32_t* state) {
    if (state) state[0] = 1, state[1] = 1;
    return 0;
}

// Returns 0 even when the display record can't be read; the caller then gets the defaults and
// can't tell from the result.
std::int32_t zkt_xr_extGetPlatformSpecificData(XrSession* session, ZktXrPlatformSpecificData* data) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        SessionDisplaySpec displayRecord{};
        ZktXrPlatformSpecificData out{DisplayDefaults::widthM, DisplayDefaults::heightM, DisplayDefaults::tilt,
                                      DisplayDefaults::widthPx, DisplayDefaults::heightPx};
        if (vaxo_zorqGetDisplaySpec(session, &displayRecord) == 0) {
            // The fields are matched by position, and the order differs between the two types:
            // tilt comes third here but last in SessionDisplaySpec.
            out = ZktXrPlatformSpecificData{displayRecord.widthM, displayRecord.heightM, displayRecord.tilt, displayRecord.widthPx, displayRecord.heightPx};
        }
        if (data) *data = out;
        return 0;
    });
}

// Unlike the call above, this one passes on the error of the display read, though location is
// filled in that case too.
std::int32_t zkt_xr_extLocateDisplay(XrSession* session, const void*, ZktXrDisplayLocation* location) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        // Starts from the defaults, so they are what the caller sees if the read fails without
        // writing; their pixel count is 3840 * 2160 = 8294400.
        SessionDisplaySpec displayRecord{DisplayDefaults::widthM,  DisplayDefaults::heightM,
                                DisplayDefaults::widthPx, DisplayDefaults::heightPx,
                                DisplayDefaults::widthPx * DisplayDefaults::heightPx, DisplayDefaults::tilt};
        const std::int32_t r = vaxo_zorqGetDisplaySpec(session, &displayRecord);
        if (location) {
            *location = ZktXrDisplayLocation{displayRecord.widthM, displayRecord.heightM, displayRecord.widthPx, displayRecord.heightPx,
                                             displayRecord.pixelCount, Pose{}};
        }
        return MapResult(r);
    });
}

// Builds one matrix for each of the three views. Without info it uses the layer's API and axes,
// planes at 0.15 and 10, and reversed depth.
std::int32_t zkt_xr_extGetProjectionMatrix(XrSession* session, const ZktXrProjectionMatrixInfo* info,
                                           Matrix4x4* matrices) {
    return Guarded(__func__, kRuntimeFailure, [&] {
        zkt_xr::ProjectionSettings settings{layer.graphicsApi, layer.coordinateSystem, layer.unit, 0.15f, 10.0f, true};
        if (info) {
            // The unit still comes from the layer, so nearZ and farZ are read in the unit given at
            // the last create.
            settings = {info->graphicsApi, info->coordinateSystem, layer.unit, info->nearZ, info->farZ,
                        info->reverseDepth != 0};
        }
        // Only the OpenGL and Direct3D builders exist.
        if (settings.graphicsApi != 0 && settings.graphicsApi != 1) return kRuntimeFailure;
        for (std::int32_t i = 0; i < 3; ++i) {
            ProjectionFrustum frustum;
            if (const std::int32_t r = vaxo_zorqGetProjection(session, i, &frustum); r != 0) return MapResult(r);
            Matrix4x4 m;
            if (!zkt_xr::BuildProjection(frustum, settings, m)) return kRuntimeFailure;
            // Written view by view, so when a later view fails the earlier matrices have already
            // been replaced.
            if (matrices) matrices[i] = m;
        }
        return 0;
    });
}

std::int32_t zkt_xr_extGetCameraGain(XrSession* session, float* gain) {
    // The gain helpers call a member of the session, so a null handle must be answered before they
    // run.
    if (session == nullptr) return kHandleInvalid;
    return Guarded(__func__, kRuntimeFailure, [&] {
        float value = 0.0f;
        const std::int32_t r = GetGain(session, &value);
        if (r == 0 && gain) *gain = value;
        return MapResult(r);
    });
}

std::int32_t zkt_xr_extSetCameraGain(XrSession* session, float gain) {
    if (session == nullptr) return kHandleInvalid;
    return Guarded(__func__, kRuntimeFailure, [&] { return MapResult(SetGain(session, gain)); });
}

// Reads two separate settings; the second is skipped when the first fails, and the first error is
// the one returned.
std::int32_t zkt_xr_extGetCameraSettings(XrSession* session, ZktXrCameraSettings* settings) {
    if (session == nullptr) return kHandleInvalid;
    return Guarded(__func__, kRuntimeFailure, [&] {
        std::uint8_t autoExposure = 0;
        std::int32_t r = session->GetDataWithQuery("zkt-auto-exposure-enabled", 1, &autoExposure);
        float gain = 0.0f;
        if (r == 0) r = GetGain(session, &gain);
        if (settings) {
            settings->autoExposure = autoExposure;
            // The gain is replaced only when both reads succeeded, so a failure keeps the caller's
            // old value.
            if (r == 0) settings->gain = gain;
        }
        return MapResult(r);
    });
}

std::int32_t zkt_xr_extSetCameraSettings(XrSession* session, const ZktXrCameraSettings* settings) {
    if (session == nullptr) return kHandleInvalid;
    if (settings == nullptr) return MapResult(kSessionSetFailed);
    return Guarded(__func__, kRuntimeFailure, [&] {
        // Auto exposure goes first, and a failure there leaves the gain unwritten. If only the
        // gain fails, the new auto exposure setting stays.
        std::int32_t r = session->SetDataWithQuery("zkt-auto-exposure-enabled", 1, &settings->autoExposure);
        if (r == 0) r = SetGain(session, settings->gain);
        return MapResult(r);
    });
}

std::int32_t zkt_xr_extShowCapturedImageWindow(XrSession* session, std::int32_t show) {
    if (session == nullptr) return kHandleInvalid;
    return Guarded(__func__, kRuntimeFailure, [&] {
        // Only the low byte is passed on: 1 stays 1, while 256 becomes 0.
        const auto byte = static_cast<std::uint8_t>(show & 0xFF);
        return MapResult(session->SetDataWithQuery("zkt_camera_window_enabled", 1, &byte));
    });
}

// The parameter is read from the compositor behind the display system. With no compositor,
// GetCompositorParam gives -3, which maps to -2.
std::int32_t zkt_xr_extGetCrosstalkCorrectionSystemSettings(XrSession* session, void* settings) {
    if (session == nullptr || session->displaySystem() == nullptr) return kHandleInvalid;
    return Guarded(__func__, kRuntimeFailure, [&] {
        return MapResult(session->displaySystem()->GetCompositorParam("zkt-crosstalk-correction-mode", settings));
    });
}

std::int32_t zkt_xr_extSetCrosstalkCorrectionSystemSettings(XrSession* session,
                                                            const CrosstalkCorrectionSystemSettings* settings) {
    if (session == nullptr || session->displaySystem() == nullptr) return kHandleInvalid;
    // Null settings change nothing and count as success, but only after the handle check: a null
    // session still gives -12.
    if (settings == nullptr) return 0;
    return Guarded(__func__, kRuntimeFailure, [&] {
        const CrosstalkCorrectionSystemSettings copy = *settings;
        // The result is dropped, so the caller gets 0 even when there is no compositor to take the
        // value.
        session->displaySystem()->SetCompositorParam("zkt-crosstalk-correction-mode", &copy);
        return 0;
    });
}

// Reports the setting as off whatever was set, since the matching setter below stores nothing.
std::int32_t zkt_xr_extGetCrosstalkCorrectionSettings(const void*, std::uint8_t* enabled) {
    if (enabled) *enabled = 0;
    return 0;
}

std::int32_t zkt_xr_extSetCrosstalkCorrectionSettings() { return 0; }

std::int32_t zkt_xr_extSetColorManagementSettings(XrSession* session, const ZktXrColorManagementSettings* settings) {
    if (settings == nullptr) return 0;
    return Guarded(__func__, kRuntimeFailure, [&] {
        // Any nonzero enabled is passed as 1, and the result isn't handed to the caller.
        vaxo_zorqSetColorSpace(session, settings->enabled != 0 ? 1 : 0, 1, settings->gamma);
        return 0;
    });
}

// Takes effect at the next EndFrame, and is also the API used by GetProjectionMatrix when it is
// called without info.
std::int32_t zkt_xr_extSetGraphicsAPI(const void*, std::int32_t graphicsApi) {
    layer.graphicsApi = graphicsApi;
    return 0;
}

// Stores the bare pointer without taking ownership, so the device must stay alive for as long as
// frames are submitted.
std::int32_t zkt_xr_extSetRenderDevice(const void*, void* device) {
    layer.renderDevice = device;
    return 0;
}

// Copies the handle values, so the caller's variables needn't outlive the call. A null pointer
// clears its slot to 0, and the handles are reused each frame until the next call.
std::int32_t zkt_xr_extGenerateTextureAndShaders(const void*, const std::uint64_t* texture1,
                                                 const std::uint64_t* texture2, const std::uint64_t* texture3) {
    layer.textures[0] = texture1 ? *texture1 : 0;
    layer.textures[1] = texture2 ? *texture2 : 0;
    layer.textures[2] = texture3 ? *texture3 : 0;
    return 0;
}

// The list macro applies this one to its names, turning each into a function that takes nothing
// and returns 0.
#define VIEWCORE_DEFINE_INERT(name) \
    std::int32_t name() { return 0; }
VIEWCORE_INERT_EXPORTS(VIEWCORE_DEFINE_INERT)

}  // namespace vaxo::zorq::viewcore
