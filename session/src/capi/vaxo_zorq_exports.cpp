// The session family: thin wrappers that check the handle, the owned system and the session
// state in that order, then forward.
#include "session/vaxo_zorq_api.hpp"

#include "capi/game_plugin_check.hpp"
#include "capi/guarded.hpp"
#include "capi/process_setup.hpp"
#include "display/xr_display_system.hpp"
#include "middleware/logging/log_line.hpp"
#include "session/xr_session.hpp"
#include "tracking/xr_tracking_system.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// What the wrappers return when a body throws. It equals kSessionFailed, so only the log line
// tells a throw from a body that returned that code itself.
constexpr std::int32_t kNeverThrown = kSessionFailed;

// -5 without a handle, -4 without the display system, -13 unless running; then the body.
template <class Body>
std::int32_t WithDisplay(const char* name, XrSession* session, Body&& body) {
    if (session == nullptr) return kSessionNullHandle;
    XrDisplaySystem* display = session->displaySystem();
    if (display == nullptr) return kSessionNoSystem;
    if (session->GetState() != kSessionRunning) return kSessionNotRunning;
    // Only the body runs under Guarded; the three checks above are made outside it.
    return Guarded(name, kNeverThrown, [&] { return body(*display); });
}

// -5 without a handle, -4 without the tracking system, -13 unless running; else 0 and `tracking`.
std::int32_t RunningTracking(XrSession* session, XrTrackingSystem*& tracking) noexcept {
    // The tracking pointer is written before the state is checked, so it can be non-null on a
    // kSessionNotRunning result. Callers must go by the returned code, not by the pointer.
    if (session == nullptr) return kSessionNullHandle;
    tracking = session->trackingSystem();
    if (tracking == nullptr) return kSessionNoSystem;
    if (session->GetState() != kSessionRunning) return kSessionNotRunning;
    return 0;
}

template <class Body>
std::int32_t WithTracking(const char* name, XrSession* session, Body&& body) {
    XrTrackingSystem* tracking = nullptr;
    if (const std::int32_t checked = RunningTracking(session, tracking); checked != 0) return checked;
    return Guarded(name, kNeverThrown, [&] { return body(*tracking); });
}

// Asks for nothing but a handle, so the calls built on it also work before the session runs:
// beginning it, polling its state and reading its errors.
template <class Body>
std::int32_t WithSession(const char* name, XrSession* session, Body&& body) {
    if (session == nullptr) return kSessionNullHandle;
    return Guarded(name, kNeverThrown, [&] { return body(*session); });
}

}  // namespace

std::int32_t vaxo_zorqCreateSession(const char* productName, const DeviceEnumerationRecord* device,
                                    std::uint8_t exclusive, std::uint8_t clientKind, XrSession** out) {
    // __func__ is evaluated out here, where it names the export; inside the lambda it would name
    // the lambda's call operator.
    return Guarded(__func__, kSessionFailed, [&] {
        // Comes first so that the set-up exists before XrSession::Create and the log lines below
        // run. Only the first product name in the process has an effect.
        EnsureLogging(productName);
        // Sessions created from the game-engine plug-in are of its own kind.
        constexpr std::uint8_t kGamePluginClient = 2;
        // Only kind 0 is replaced: with the plug-in on the stack 0 becomes 2, while a caller's 1
        // stays 1. The stack is looked at only for kind 0 too, so in a process that creates
        // sessions with other kinds alone GamePluginDetected stays false.
        if (clientKind == 0 && CheckGamePluginOnce()) clientKind = kGamePluginClient;
        const std::int32_t result = XrSession::Create(productName, device, exclusive, clientKind, out);
        if (result == kSessionOk) {
            ZORQ_LOG("[Session] {}({}) Successfully created session.");
        } else {
            ZORQ_LOG("### ERR ### [Session] {}({}) Failed XrSession::Create. Error code = {}", result);
        }
        return result;
    });
}

std::int32_t vaxo_zorqDestroySession(XrSession** session) {
    // Checks the pointer to the handle, not the handle it points to, which is left to
    // XrSession::Destroy.
    if (session == nullptr) return kSessionNullHandle;
    return Guarded(__func__, kSessionFailed, [&] { return XrSession::Destroy(session); });
}

std::int32_t vaxo_zorqBeginSession(XrSession* session) {
    return WithSession(__func__, session, [](XrSession& s) { return s.BeginSession(); });
}

std::int32_t vaxo_zorqEndSession(XrSession* session) {
    return WithSession(__func__, session, [](XrSession& s) { return s.EndSession(); });
}

std::int32_t vaxo_zorqGetSessionState(XrSession* session, std::int32_t* state) {
    // Needs no running session, so a caller can poll it after vaxo_zorqBeginSession until the
    // state becomes kSessionRunning.
    return WithSession(__func__, session, [&](XrSession& s) { return s.GetSessionState(state); });
}

std::int32_t vaxo_zorqUpdateTrackingResultCache(XrSession* session) {
    // Refreshes the cache that vaxo_zorqGetCachedPose reads, so callers run it once before a
    // frame's pose reads.
    return WithTracking(__func__, session, [](XrTrackingSystem& t) { return t.UpdateTrackingResultCache(); });
}

namespace {

// Kept out of line so that the lock-free read stays a short leaf.
[[gnu::noinline]] std::int32_t LockedCachedPose(XrTrackingSystem& tracking, std::int32_t index, Pose* pose,
                                                std::uint8_t* tracked) {
    // The export's name is spelled out because __func__ would put this helper's name in the log.
    return Guarded("vaxo_zorqGetCachedPose", kNeverThrown, [&] {
        Pose read;
        bool isTracked = false;
        const std::int32_t result = tracking.GetCachedPose(index, read, isTracked);
        // Both outputs are optional, and they are written whatever the result, so a caller must
        // check the result before using the pose.
        if (pose) *pose = read;
        if (tracked) *tracked = isTracked ? 1 : 0;
        return result;
    });
}

}  // namespace

std::int32_t vaxo_zorqGetCachedPose(XrSession* session, std::int32_t index, Pose* pose, std::uint8_t* tracked) {
    XrTrackingSystem* tracking = nullptr;
    // The checks run on every call, also on the fast path, so a session that has stopped running
    // gives kSessionNotRunning and not an old pose.
    if (const std::int32_t checked = RunningTracking(session, tracking); checked != 0) return checked;
    Pose read;
    bool isTracked = false;
    // Called many times a frame: the read of an unchanged cache neither locks nor can throw,
    // so only the first read after a refresh and unknown indices take the guarded path.
    if (!tracking->TryGetCachedPose(index, read, isTracked)) return LockedCachedPose(*tracking, index, pose, tracked);
    // Reached only when the lock-free read succeeded, so the result is a plain 0. Null outputs are
    // skipped as in LockedCachedPose.
    if (pose) *pose = read;
    if (tracked) *tracked = isTracked ? 1 : 0;
    return 0;
}

std::int32_t vaxo_zorqGetProjection(XrSession* session, std::int32_t viewIndex, ProjectionFrustum* projection) {
    return WithTracking(__func__, session, [&](XrTrackingSystem& t) {
        ProjectionFrustum read;
        const std::int32_t result = t.GetProjection(viewIndex, read);
        // Written even when the result is not 0, unlike the display queries below, which leave the
        // caller's record alone on failure.
        if (projection) *projection = read;
        return result;
    });
}

std::int32_t vaxo_zorqGetDisplaySpec(XrSession* session, SessionDisplaySpec* displayRecord) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        SessionDisplaySpec read;
        const std::int32_t result = d.GetDisplaySpec(read);
        // Copied only on success, so after a failure the caller's record keeps its old contents. A
        // null record is allowed and turns the call into a plain check.
        if (result == 0 && displayRecord) *displayRecord = read;
        return result;
    });
}

std::int32_t vaxo_zorqGetTargetMonitorRectangle(XrSession* session, MonitorRect* rect) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        std::int32_t read[4];
        const std::int32_t result = d.GetTargetMonitorRectangle(read);
        // The four numbers go into MonitorRect in the order the display system wrote them, so the
        // order of its members matters here.
        if (result == 0 && rect) *rect = MonitorRect{read[0], read[1], read[2], read[3]};
        return result;
    });
}

std::int32_t vaxo_zorqSetColorSpace(XrSession* session, std::int32_t a, std::int32_t b, float gamma) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        d.SetColorSpace(a, b, gamma);
        // SetColorSpace gives no result to pass on, so once the checks pass the export returns 0
        // unless the call throws.
        return 0;
    });
}

std::int32_t vaxo_zorqEnableStereo(XrSession* session, std::uint8_t enable) {
    // The running state is checked before the display system here.
    if (session == nullptr) return kSessionNullHandle;
    // A session that is not running and has no display system gives kSessionNotRunning here, where
    // WithDisplay would give kSessionNoSystem.
    if (session->GetState() != kSessionRunning) return kSessionNotRunning;
    XrDisplaySystem* display = session->displaySystem();
    if (display == nullptr) return kSessionNoSystem;
    return Guarded(__func__, kNeverThrown, [&] {
        // The same key and byte go to two places, first to the session's query and then to the
        // compositor; the size of 1 is that of the single byte in enable.
        session->SetDataWithQuery("enable-stereo", 1, &enable);
        display->SetCompositorParam("enable-stereo", &enable);
        return 0;
    });
}

std::int32_t vaxo_zorqSubmitD3d11(XrSession* session, d3d11::Device* device, d3d11::Texture2D* texture,
                                  std::uint8_t submitOption, d3d11::Texture2D* renderTarget) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        // The fourth argument, 0 here and 1 in vaxo_zorqBlendSubmitD3d11, is the only difference
        // between the two exports.
        return d.SubmitD3d11(device, texture, submitOption, 0, renderTarget);
    });
}

std::int32_t vaxo_zorqBlendSubmitD3d11(XrSession* session, d3d11::Device* device, d3d11::Texture2D* texture,
                                       std::uint8_t submitOption, d3d11::Texture2D* renderTarget) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        return d.SubmitD3d11(device, texture, submitOption, 1, renderTarget);
    });
}

std::int32_t vaxo_zorqSubmitD3d12(XrSession* session, d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                  d3d12::Resource* texture, std::uint8_t submitOption, std::int32_t textureParam,
                                  d3d12::Resource* renderTarget) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        // Once the plug-in has been detected its submit option is ignored and 1 is used, so a
        // caller's 0 becomes 1. This reads the stored answer from session creation and does not
        // walk the stack on each submit.
        const std::uint8_t option = GamePluginDetected() ? std::uint8_t{1} : submitOption;
        return d.SubmitD3d12(commandQueue, nodeMask, texture, option, textureParam, renderTarget);
    });
}

std::int32_t vaxo_zorqSubmitOpengl(XrSession* session, std::uint32_t texture, std::uint8_t submitOption,
                                   std::uint32_t renderTarget) {
    return WithDisplay(__func__, session,
                       [&](XrDisplaySystem& d) { return d.SubmitOpengl(texture, submitOption, renderTarget); });
}

std::int32_t vaxo_zorqSubmitMultiPassD3d11(XrSession* session, d3d11::Device* device, d3d11::Texture2D* leftTexture,
                                           d3d11::Texture2D* rightTexture, std::uint8_t submitOption,
                                           d3d11::Texture2D* renderTarget) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        // The two eyes come as separate textures here, where vaxo_zorqSubmitD3d11 takes one.
        return d.SubmitMultiPassD3d11(device, leftTexture, rightTexture, submitOption, renderTarget);
    });
}

std::int32_t vaxo_zorqSubmitMultiPassD3d12(XrSession* session, void* a1, std::int32_t a2, void* a3, void* a4,
                                           std::uint8_t submitOption, std::int32_t a6, void* a7) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        // The arguments are passed on by position and unchecked, so their order must match the
        // display system's method.
        return d.SubmitMultiPassD3d12(a1, a2, a3, a4, submitOption, a6, a7);
    });
}

std::int32_t vaxo_zorqSubmitMultiPassOpengl(XrSession* session, std::uint32_t leftTexture, std::uint32_t rightTexture,
                                            std::uint8_t submitOption, std::uint32_t renderTarget) {
    return WithDisplay(__func__, session, [&](XrDisplaySystem& d) {
        return d.SubmitSubmitMultiPassOpengl(leftTexture, rightTexture, submitOption, renderTarget);
    });
}

std::int32_t vaxo_zorqGetXrSystemError(XrSession* session, NodeResult* error) {
    // Works in any session state, so the reason can still be read when a session never reached
    // running.
    return WithSession(__func__, session, [&](XrSession& s) { return s.GetXrSystemError(error); });
}

std::int32_t vaxo_zorqGetXrSystemErrorList(XrSession* session, std::uint16_t count, NodeResult* list) {
    return WithSession(__func__, session, [&](XrSession& s) { return s.GetXrSystemErrorList(count, list); });
}

std::int32_t vaxo_zorqGetXrSystemErrorNum(XrSession* session, std::uint16_t* count) {
    return WithSession(__func__, session, [&](XrSession& s) { return s.GetXrSystemErrorNum(count); });
}

std::int32_t vaxo_zorqGetDeviceNum(const char* productName, std::uint64_t* count) {
    // A throw gives -3, the same code as a library that could not be loaded.
    return Guarded(__func__, -3, [&] {
        // Any of the four device exports may be the first to bind; later calls find the library
        // bound and get 0. A failure code goes to the caller unchanged, and the next call tries
        // again.
        if (const std::int32_t bound = BindDeviceEnumeration(productName); bound != 0) return bound;
        // The pointer is copied under the binding's lock and called after the lock is released, so
        // a slow enumeration does not hold up other threads.
        const auto f = BoundDeviceEnumeration().getDeviceNum;
        return f ? f(count) : -4;
    });
}

std::int32_t vaxo_zorqEnumerateDevices(const char* productName, std::uint64_t count,
                                       DeviceEnumerationRecord* records) {
    return Guarded(__func__, -3, [&] {
        // Binds here too, so the call does not depend on an earlier vaxo_zorqGetDeviceNum having
        // loaded the library.
        if (const std::int32_t bound = BindDeviceEnumeration(productName); bound != 0) return bound;
        const auto f = BoundDeviceEnumeration().enumerateDevices;
        return f ? f(count, records) : -4;
    });
}

std::int32_t vaxo_zorqGetMultiDisplayDeviceNum(const char* productName, std::uint64_t* count) {
    return Guarded(__func__, -3, [&] {
        if (const std::int32_t bound = BindDeviceEnumeration(productName); bound != 0) return bound;
        // Comes from the same binding as the single-display functions, which succeeds only when
        // all four are found.
        const auto f = BoundDeviceEnumeration().getMultiDisplayDeviceNum;
        return f ? f(count) : -4;
    });
}

std::int32_t vaxo_zorqEnumerateMultiDisplayDevices(const char* productName, std::uint64_t count,
                                                   MultiDisplayDeviceEnumerationRecord* records) {
    return Guarded(__func__, -3, [&] {
        if (const std::int32_t bound = BindDeviceEnumeration(productName); bound != 0) return bound;
        const auto f = BoundDeviceEnumeration().enumerateMultiDisplayDevices;
        return f ? f(count, records) : -4;
    });
}

std::int32_t vaxo_zorqSetDebugLogCallback(const char* productName, DebugLogCallback callback) {
    // May come before any session. It then creates the logging set-up itself, and its product
    // name, not that of a later vaxo_zorqCreateSession, decides which configuration is read.
    return Guarded(__func__, -3, [&] { return SetDebugLogCallback(productName, callback); });
}

}  // namespace vaxo::zorq::viewcore
