// xrWaitFrame paces the application and predicts the display time; xrBeginFrame keeps the
// OpenXR call order with the frame counters.
#include <algorithm>
#include <limits>

#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

bool NotRunningState(std::int32_t state) { return state == kStateIdle || state == kStateExiting; }

}  // namespace

XrResult OpenXrRuntime::xrWaitFrame(XrSession, const XrFrameWaitInfo* waitInfo, XrFrameState* frameState) {
    if ((waitInfo != nullptr && waitInfo->type != XR_TYPE_FRAME_WAIT_INFO) || frameState == nullptr ||
        frameState->type != XR_TYPE_FRAME_STATE) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    if (!sessionCreated) return XR_ERROR_HANDLE_INVALID;
    {
        std::lock_guard lock(stateMutex);
        if (!sessionRunning || NotRunningState(sessionState)) return XR_ERROR_SESSION_NOT_RUNNING;
        UpdateSessionState(false);
    }
    const bool shouldRender = !exitRequested && !sessionEnded && !lossPending && frameVisible && frameFocused;
    const RuntimeTimings timings = Timings();
    const auto target = lastFrameTime + timings.displayPeriod;
    while (SteadyClock::now() < target) {
        if (target - SteadyClock::now() > std::chrono::milliseconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::yield();
        }
    }
    lastFrameTime = SteadyClock::now();
    std::unique_lock lock(frameMutex);
    const auto ready = [&] { return framesBegun >= framesWaited || !sessionRunning || sessionEnded || exitRequested; };
    const bool ok = frameCondition.wait_for(lock, timings.frameCounterWait, ready);
    if (!sessionRunning || sessionEnded) return XR_ERROR_SESSION_NOT_RUNNING;
    if (!ok && !exitRequested) return XR_ERROR_CALL_ORDER_INVALID;
    const std::int64_t period = timings.displayPeriod.count();
    frameState->predictedDisplayTime = RuntimeClockNowNs() + period;
    frameState->predictedDisplayPeriod = period;
    frameState->shouldRender = shouldRender ? XR_TRUE : XR_FALSE;
    const std::int64_t limit = frameState->predictedDisplayTime > std::numeric_limits<std::int64_t>::max() - period
                                   ? std::numeric_limits<std::int64_t>::max()
                                   : frameState->predictedDisplayTime + period;
    displayTimeLimit = std::max(displayTimeLimit, limit);
    ++framesWaited;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrBeginFrame(XrSession, const XrFrameBeginInfo*) {
    if (!sessionCreated) return XR_ERROR_HANDLE_INVALID;
    {
        std::lock_guard lock(stateMutex);
        if (!sessionRunning || NotRunningState(sessionState)) return XR_ERROR_SESSION_NOT_RUNNING;
    }
    std::unique_lock lock(frameMutex);
    if (framesWaited == framesEnded || framesBegun == framesWaited) return XR_ERROR_CALL_ORDER_INVALID;
    bool discarded = false;
    if (framesBegun > framesEnded) {
        if (frameEndInProgress) {
            const auto ended = [&] {
                return framesBegun == framesEnded || !sessionRunning || sessionEnded || exitRequested;
            };
            const bool ok = frameCondition.wait_for(lock, Timings().frameCounterWait, ended);
            if (!sessionRunning || sessionEnded) return XR_ERROR_SESSION_NOT_RUNNING;
            if (!ok && !exitRequested) return XR_ERROR_CALL_ORDER_INVALID;
        } else {
            discarded = true;
        }
    }
    ++framesBegun;
    frameCondition.notify_all();
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

}  // namespace vaxo::openxr
