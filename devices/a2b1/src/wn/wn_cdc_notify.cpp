/*
 * Reads pose and volume notifications from a serial port on its own thread and turns the latest
 * pose words into view positions. Open and SetGeometry come before Start, and Start refuses to run
 * without a geometry. The reader stores each parsed frame under the lock, and a volume frame also
 * sets a named event. DecodeHeadPose works on a copy of the latest pose words, so it does not wait
 * for the port. Stop ends the thread, and Close stops it before releasing the port and the event.
 */
#include "a2b1/wn/wn_cdc_notify.hpp"

#include "a2b1/wn/wn_matrix4.hpp"

#include <platform/os/named_event.hpp>
#include <platform/devices/serial_port.hpp>

#include <cmath>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::platform::SerialOpenStatus;
using ::vaxo::platform::SerialPort;
using ::vaxo::zorq::head_pose::HeadPose;

// Pose words count sixteenths of a millimetre, so 160 means 10 mm.
constexpr float kSixteenthMm = 0.0625f;
constexpr float kMmToMetres = 0.001f;

bool inRange(float v, float lo, float hi) { return v >= lo && v <= hi; }  // false for NaN

}  // namespace

WnCdcNotify::WnCdcNotify(std::string eventName, WnNotifyTimings timings)
    : eventName_(std::move(eventName)), timings_(timings) {}

// A thread that is still joinable when destroyed would terminate the program, so Close joins it
// first.
WnCdcNotify::~WnCdcNotify() { Close(); }

int WnCdcNotify::Open(const std::string& portName) {
    {
        std::lock_guard lock(lock_);
        volumeEvent_ = ::vaxo::platform::NamedEvent::open(eventName_);
        if (!volumeEvent_) return kNotifyOpenFailed;
    }
    // The notification port carries no line settings of its own; the command port's are
    // harmless on a virtual serial port.
    auto opened = SerialPort::openWindowsName("\\\\.\\" + portName, ::vaxo::platform::SerialLineSettings{});
    if (opened.status != SerialOpenStatus::Opened) return kNotifyOpenFailed;
    // Set without the lock, and the reader uses port_ without it too, so Open must not run while
    // the reader does.
    port_ = std::move(opened.port);
    return kNotifyOk;
}

void WnCdcNotify::SetGeometry(float h, float d, const Matrix4& eyeTransform) {
    eyeTransform_ = eyeTransform;
    // h and d must not both be zero, since the matrix divides by s. With h = 0.3 and d = 0.4, s is
    // 0.5, the ratios are 0.6 and 0.8, and the offsets are 150 and 200, half of each length in
    // millimetres if h and d are in metres.
    const float s = std::sqrt(h * h + d * d);
    displayTransform_ = {-1.0f, 0.0f,  0.0f,   0.0f,            //
                         0.0f,  h / s, d / s,  h * 500.0f,      //
                         0.0f,  d / s, -h / s, d * 500.0f,      //
                         0.0f,  0.0f,  0.0f,   1.0f};
    configured_ = true;
}

int WnCdcNotify::Start() {
    std::lock_guard lock(lock_);
    if (!configured_) return kNotifyNotConfigured;
    if (reader_.joinable()) return kNotifyOk;  // already reading
    // Cleared before the thread starts, or the loop would end at once after an earlier Stop.
    stop_.store(false);
    reader_ = std::thread([this] { ReadLoop(); });
    return kNotifyOk;
}

int WnCdcNotify::Stop() {
    {
        std::lock_guard lock(lock_);
        // The exchange lets one caller go on to join; a later one returns at once. Setting the
        // flag under the lock means the pausing reader cannot miss the signal.
        if (stop_.exchange(true)) return kNotifyOk;
    }
    stopSignal_.notify_all();
    // Outside the lock: the reader takes it for volume frames.
    if (reader_.joinable()) reader_.join();
    return kNotifyOk;
}

void WnCdcNotify::Close() {
    Stop();
    // The reader has ended by now, so nothing is still reading from the port.
    port_.reset();
    std::lock_guard lock(lock_);
    volumeEvent_.reset();
}

std::uint8_t WnCdcNotify::LastVolume() const {
    std::lock_guard lock(lock_);
    return lastVolume_;
}

// Copied under the lock, so the words come from one frame.
PosePayload WnCdcNotify::LatestPayload() const {
    std::lock_guard lock(lock_);
    return payload_;
}

void WnCdcNotify::Apply(const Notification& notification) {
    std::lock_guard lock(lock_);
    if (const auto* words = std::get_if<PosePayload>(&notification)) {
        payload_ = *words;
        return;
    }
    lastVolume_ = std::get<AudioVolume>(notification).volume;
    // Set after the volume is stored, so a listener that wakes up can fetch the new value.
    if (volumeEvent_) volumeEvent_->set();
}

void WnCdcNotify::PauseAfterFailedRead() {
    // A port that fails at once (unplugged) must not turn the reader into a busy loop.
    std::unique_lock lock(lock_);
    // Stop's signal ends this wait early.
    stopSignal_.wait_for(lock, timings_.readTimeout, [&] { return stop_.load(); });
}

// Handles at most one frame: the header first, then as many body bytes as its shape calls for.
// False means the port failed; time-outs and rejected frames return true, so the loop goes on
// without a pause.
bool WnCdcNotify::ReadPass(std::array<std::uint8_t, kLargestNotificationBytes>& buffer) {
    const std::span<std::uint8_t> all(buffer);
    auto got = port_->read(all.first(kNotificationHeaderBytes), timings_.readTimeout);
    if (!got.ok) return false;
    // A quiet port is normal; returning lets the loop check the stop flag.
    if (got.bytes == 0) return true;
    // A partial header, a foreign byte or an unknown header: drop what is queued and look for
    // the next frame start.
    const auto shape = got.bytes == kNotificationHeaderBytes ? NotificationShapeOf(all.first(got.bytes))
                                                             : std::nullopt;
    if (!shape) {
        port_->purgeReceive();
        return true;
    }
    const std::size_t bodyBytes = shape->frameBytes - kNotificationHeaderBytes;
    got = port_->read(all.subspan(kNotificationHeaderBytes, bodyBytes), timings_.readTimeout);
    if (!got.ok) return false;
    if (got.bytes == 0) {
        // The body did not come in time, so the queue is emptied to keep late bytes from being
        // read as a header.
        port_->purgeReceive();
        return true;
    }
    // Only the bytes that arrived are judged, so a short body never passes on stale bytes.
    const auto parsed = ParseNotificationFrame(all.first(kNotificationHeaderBytes + got.bytes));
    if (parsed) {
        Apply(*parsed);
    } else {
        port_->purgeReceive();
    }
    return true;
}

void WnCdcNotify::ReadLoop() {
    std::array<std::uint8_t, kLargestNotificationBytes> buffer{};
    while (!stop_.load()) {
        if (!port_ || !ReadPass(buffer)) PauseAfterFailedRead();
    }
}

// The outcome is in record.tracked; the return value is 0 in each case.
int WnCdcNotify::DecodeHeadPose(HeadPose& record) const {
    const PosePayload w = LatestPayload();
    auto carryWords = [&] {
        record.frameNumber = static_cast<std::uint32_t>(w[6]);
        record.timestamp = static_cast<std::uint32_t>(w[7]);
    };
    // Zeros in words 3 to 5 mean no pose, but the frame number and timestamp are still passed on.
    if (w[3] == 0 && w[4] == 0 && w[5] == 0) {
        record.tracked = 0;
        carryWords();
        return 0;
    }
    float mm[6];
    for (std::size_t i = 0; i < 6; ++i) mm[i] = static_cast<float>(w[i]) * kSixteenthMm;
    const float a = mm[3], b = mm[4], c = mm[5], e0 = mm[0], e1 = mm[1], e2 = mm[2];
    const float checks[6][3] = {{a, -kLateralLimitMm, kLateralLimitMm}, {b, -kLateralLimitMm, kLateralLimitMm},
                                {c, 0.0f, kDepthLimitMm},               {e0, -kLateralLimitMm, kLateralLimitMm},
                                {e1, -kLateralLimitMm, kLateralLimitMm}, {e2, 0.0f, kDepthLimitMm}};
    for (const auto& check : checks) {
        // One value outside its limits rejects the whole pose. The positions, frame number and
        // timestamp in the record then stay as they were.
        if (!inRange(check[0], check[1], check[2])) {
            record.tracked = 0;
            return 0;
        }
    }
    record.tracked = 1;
    // The eye transform comes first and the display transform second, both in millimetres; the
    // result is scaled to metres.
    auto toTracking = [&](float x, float y, float z, float* out) {
        const auto u = multiplyMatrix4Vector4(eyeTransform_, {x, y, z, 1.0f});
        const auto p = multiplyMatrix4Vector4(displayTransform_, u);
        for (int k = 0; k < 3; ++k) out[k] = p[k] * kMmToMetres;
    };
    auto& views = record.views;
    // The first two words swap places and one changes sign: words 160, 320, 8000 are 10, 20 and
    // 500 mm and enter as (20, -10, 500).
    toTracking(b, -a, c, views[1].position);
    toTracking(e1, -e0, e2, views[2].position);
    // View 0 is the midpoint of the other two, so both must be filled first.
    for (int k = 0; k < 3; ++k) views[0].position[k] = (views[1].position[k] + views[2].position[k]) * 0.5f;
    carryWords();
    return 0;
}

}  // namespace com::vaxo::zkt::small_dev
