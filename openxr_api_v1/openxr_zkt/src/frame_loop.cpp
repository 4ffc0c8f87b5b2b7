// xrWaitFrame paces the application and predicts the display time; xrBeginFrame keeps the
// OpenXR call order with the frame counters. Both block where OpenXR says a call waits for
// another thread, and end their wait only when that happens or the session stops running.
#include <algorithm>
#include <limits>

#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {

XrResult OpenXrRuntime::xrWaitFrame(XrSession, const XrFrameWaitInfo* waitInfo, XrFrameState* frameState) {
    if ((waitInfo != nullptr && waitInfo->type != XR_TYPE_FRAME_WAIT_INFO) || frameState == nullptr ||
        frameState->type != XR_TYPE_FRAME_STATE) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    {
        std::lock_guard lock(stateMutex);
        if (!sessionRunning || NotRunningState(sessionState)) return XR_ERROR_SESSION_NOT_RUNNING;
        UpdateSessionState(false);
    }
    // A wait made before the previous frame was begun blocks until it is (another thread's
    // xrBeginFrame), or until the session stops running.
    {
        std::unique_lock lock(frameMutex);
        frameCondition.wait(lock, [&] { return framesBegun >= framesWaited || !sessionRunning || sessionEnded; });
        if (!sessionRunning || sessionEnded) return XR_ERROR_SESSION_NOT_RUNNING;
    }
    const bool shouldRender = !exitRequested && !sessionEnded && !lossPending && frameVisible && frameFocused;
    const RuntimeTimings timings = Timings();
    // Each frame starts one display period after the one before; a late application is not
    // made to catch up with frames it missed.
    const auto now = SteadyClock::now();
    auto target = lastFrameTime + timings.displayPeriod;
    if (target < now) target = now;
    std::this_thread::sleep_until(target);
    lastFrameTime = target;
    std::unique_lock lock(frameMutex);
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
    {
        std::lock_guard lock(stateMutex);
        if (!sessionRunning || NotRunningState(sessionState)) return XR_ERROR_SESSION_NOT_RUNNING;
    }
    std::unique_lock lock(frameMutex);
    if (framesWaited == framesEnded || framesBegun == framesWaited) return XR_ERROR_CALL_ORDER_INVALID;
    // Another thread ending the open frame: this frame begins once that end is over; an open
    // frame that was never ended is discarded.
    frameCondition.wait(lock, [&] { return !frameEndInProgress || !sessionRunning || sessionEnded; });
    if (!sessionRunning || sessionEnded) return XR_ERROR_SESSION_NOT_RUNNING;
    const bool discarded = framesBegun > framesEnded;
    ++framesBegun;
    frameCondition.notify_all();
    return discarded ? XR_FRAME_DISCARDED : XR_SUCCESS;
}

}  // namespace vaxo::openxr
