#pragma once
// The game pad's rumble for haptic output: one worker per hand holds its motor at the
// requested speed for the requested time, an endless request until it is stopped. A new
// request for a hand replaces the running one, and every worker is stopped and joined by Stop,
// StopAll or the destructor, so that none outlives the runtime object.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <limits>
#include <mutex>
#include <thread>

namespace vaxo::openxr {

struct HapticRequest {
    // The motor runs until a stop request while the duration is this.
    static constexpr std::int64_t kUntilStopped = std::numeric_limits<std::int64_t>::max();
    std::int64_t duration = 0;  // nanoseconds, or kUntilStopped
    float amplitude = 0.0f;     // 0 to 1
    std::int32_t controllerIndex = -1;
};

enum class Hand { Left = 0, Right = 1 };

class Rumble {
public:
    // Requests last at least this long, so that XR_MIN_HAPTIC_DURATION is felt.
    static constexpr std::chrono::nanoseconds kShortest{125'000'000};

    // The request for a haptic record: amplitude and duration as held, no motor for an
    // amplitude of 0 or below.
    static HapticRequest RequestFor(float amplitude, std::int64_t durationNs, std::int32_t controllerIndex);

    Rumble() = default;
    ~Rumble();
    Rumble(const Rumble&) = delete;
    Rumble& operator=(const Rumble&) = delete;

    // Nothing runs for a request without a controller.
    void Start(Hand hand, const HapticRequest& request);
    // Ends the hand's worker and sets both motors of `controllerIndex` to 0.
    void Stop(Hand hand, std::int32_t controllerIndex);
    void StopAll();

private:
    struct Worker {
        HapticRequest request;
        bool stop = false;
        std::thread thread;
    };

    void Run(Hand hand);
    void EndWorker(Hand hand);

    std::mutex hapticMutex;
    std::condition_variable changed;
    Worker workers[2];
};

}  // namespace vaxo::openxr
