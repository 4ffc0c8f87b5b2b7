/*
 * Recognises, verifies, decodes and builds fixed-size notification frames: header, length, fixed
 * byte, class, id, payload area and a closing sum. Parsing matches the opening bytes against
 * kNotificationShapes, then requires the exact size and a correct sum before it reads the payload.
 * Building goes the other way: the payload is stored first and finishFrame comes last, because the
 * sum covers the payload.
 */
#include "a2b1/wn/wn_notification_frame.hpp"

#include <algorithm>

namespace com::vaxo::zkt::small_dev {
namespace {

constexpr std::uint8_t kHeader = 0x59;
constexpr std::uint8_t kFixed = 0x01;
constexpr std::uint8_t kNotificationClass = 0x02;
constexpr std::size_t kPayloadOffset = 7;
constexpr std::size_t kVolumeOffset = 8;

// The sum wraps modulo 256: 0xF0 + 0x20 gives 0x10.
std::uint8_t sumOf(std::span<const std::uint8_t> bytes) {
    std::uint8_t sum = 0;
    for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
    return sum;
}

std::int32_t wordAt(std::span<const std::uint8_t> frame, std::size_t offset) {
    // Little-endian, widened to unsigned before shifting so that the top byte cannot overflow a
    // signed int; FE FF FF FF reads as -2.
    const std::uint32_t u = std::uint32_t{frame[offset]} | std::uint32_t{frame[offset + 1]} << 8 |
                            std::uint32_t{frame[offset + 2]} << 16 | std::uint32_t{frame[offset + 3]} << 24;
    return static_cast<std::int32_t>(u);
}

template <std::size_t N>
void finishFrame(std::array<std::uint8_t, N>& frame, std::uint8_t id) {
    frame[0] = kHeader;
    // The length counts what follows it, the sum byte included.
    frame[1] = static_cast<std::uint8_t>(N - 2);
    frame[2] = kFixed;
    frame[3] = kNotificationClass;
    frame[4] = id;
    frame[N - 1] = sumOf(std::span(frame).subspan(1, N - 2));
}

}  // namespace

std::optional<NotificationShape> NotificationShapeOf(std::span<const std::uint8_t> header) {
    // The opening bytes are enough, so a caller can learn the frame size before it has the rest.
    if (header.size() < kNotificationHeaderBytes) return std::nullopt;
    for (const auto& shape : kNotificationShapes) {
        if (header[0] == kHeader && header[1] == shape.frameBytes - 2 && header[2] == kFixed &&
            header[3] == kNotificationClass && header[4] == shape.id) {
            return shape;
        }
    }
    return std::nullopt;
}

bool CheckFrameSum(std::span<const std::uint8_t> frame) {
    if (frame.size() < 3) return false;
    return sumOf(frame.subspan(1, frame.size() - 2)) == frame.back();
}

std::optional<Notification> ParseNotificationFrame(std::span<const std::uint8_t> frame) {
    const auto shape = NotificationShapeOf(frame);
    if (!shape || frame.size() != shape->frameBytes || !CheckFrameSum(frame)) return std::nullopt;
    // A shape of any other kind is read as pose words, so a new kind needs its own branch here.
    if (shape->kind == NotificationKind::AudioVolume) return AudioVolume{frame[kVolumeOffset]};
    PosePayload words{};
    for (std::size_t i = 0; i < words.size(); ++i) words[i] = wordAt(frame, kPayloadOffset + 4 * i);
    return words;
}

std::array<std::uint8_t, kEyePositionFrameBytes> BuildEyePositionFrame(const PosePayload& words) {
    std::array<std::uint8_t, kEyePositionFrameBytes> frame{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto u = static_cast<std::uint32_t>(words[i]);
        for (std::size_t b = 0; b < 4; ++b) frame[kPayloadOffset + 4 * i + b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    // The ids are taken by position: the eye-position shape must stay at index 0 of the table and
    // the audio-volume shape at index 1.
    finishFrame(frame, kNotificationShapes[0].id);
    return frame;
}

std::array<std::uint8_t, kAudioVolumeFrameBytes> BuildAudioVolumeFrame(std::uint8_t volume) {
    std::array<std::uint8_t, kAudioVolumeFrameBytes> frame{};
    frame[kVolumeOffset] = volume;
    finishFrame(frame, kNotificationShapes[1].id);
    return frame;
}

}  // namespace com::vaxo::zkt::small_dev
