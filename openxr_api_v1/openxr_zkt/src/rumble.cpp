/*
 * Runs a worker thread per hand that switches a gamepad motor on, waits until the time is up or a
 * stop is asked for, and switches the vibration off. RequestFor turns application values into a
 * request, Start hands it to a fresh worker, and Stop and StopAll end workers by joining them. The
 * requests and stop flags are guarded by hapticMutex, but the thread objects are not, so calls for
 * one hand must not overlap.
 */
#include "openxr_zkt/rumble.hpp"

#include <algorithm>
#include <limits>

#include "openxr_zkt/openxr_headers.hpp"

#include "platform/devices/game_pad.hpp"

namespace vaxo::openxr {

HapticRequest Rumble::RequestFor(float amplitude, std::int64_t durationNs, std::int32_t controllerIndex) {
    HapticRequest request;
    request.controllerIndex = controllerIndex;
    if (amplitude <= 0.0f) return request;
    // Clamped to 1, as Run multiplies by 65535 and a larger value would not fit 16 bits. Durations
    // below kShortest, zero and negative ones included, are raised to it.
    request.amplitude = std::min(amplitude, 1.0f);
    // XR_INFINITE_DURATION lasts until the application stops it; any other request is held for
    // its whole time, however long.
    request.duration = durationNs == XR_INFINITE_DURATION ? HapticRequest::kUntilStopped
                                                          : std::max<std::int64_t>(durationNs, kShortest.count());
    return request;
}

Rumble::~Rumble() { StopAll(); }

void Rumble::EndWorker(Hand hand) {
    Worker& worker = workers[int(hand)];
    {
        // Setting the flag under the mutex keeps a worker from missing the wake-up between its
        // check and its sleep.
        std::lock_guard lock(hapticMutex);
        worker.stop = true;
    }
    changed.notify_all();
    if (worker.thread.joinable()) worker.thread.join();
}

void Rumble::Start(Hand hand, const HapticRequest& request) {
    // The old worker must be joined first: assigning to a joinable std::thread terminates the
    // process.
    EndWorker(hand);
    Worker& worker = workers[int(hand)];
    {
        std::lock_guard lock(hapticMutex);
        worker.stop = false;
        worker.request = request;
    }
    if (request.controllerIndex < 0) return;
    worker.thread = std::thread([this, hand] { Run(hand); });
}

void Rumble::Stop(Hand hand, std::int32_t controllerIndex) {
    EndWorker(hand);
    platform::setGamePadVibration(controllerIndex, {});
}

void Rumble::StopAll() {
    EndWorker(Hand::Left);
    EndWorker(Hand::Right);
}

void Rumble::Run(Hand hand) {
    Worker& worker = workers[int(hand)];
    HapticRequest request;
    {
        std::lock_guard lock(hapticMutex);
        request = worker.request;
    }
    // An amplitude of 0.5 gives 32767.
    const auto speed = std::uint16_t(request.amplitude * 65535.0f);
    platform::GamePadVibration vibration;
    (hand == Hand::Left ? vibration.leftMotorSpeed : vibration.rightMotorSpeed) = speed;
    platform::setGamePadVibration(request.controllerIndex, vibration);
    {
        std::unique_lock lock(hapticMutex);
        if (request.duration == HapticRequest::kUntilStopped) {
            changed.wait(lock, [&] { return worker.stop; });
        } else {
            const auto end = std::chrono::steady_clock::now() + std::chrono::nanoseconds(request.duration);
            changed.wait_until(lock, end, [&] { return worker.stop; });
        }
    }
    platform::setGamePadVibration(request.controllerIndex, {});
}

}  // namespace vaxo::openxr
