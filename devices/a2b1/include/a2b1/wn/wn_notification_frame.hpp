#pragma once
// The MORV-B1 display's notification frames on its second serial port. They share the framing
// of the user-command channel: header 0x59, length byte (frame length - 2), fixed 1, class 2
// (notification), notification id, two unchecked bytes, payload, 8-bit sum of bytes 1..n-2.
//
//   eye positions  59 26 01 02 3A .. ..  8 x int32 LE (bytes 7-38)   sum   40 bytes
//   audio volume   59 08 01 02 3F .. ..  .. volume                  sum   10 bytes
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace com::vaxo::zkt::small_dev {

inline constexpr std::size_t kNotificationHeaderBytes = 5;
inline constexpr std::size_t kEyePositionFrameBytes = 40;
inline constexpr std::size_t kAudioVolumeFrameBytes = 10;
inline constexpr std::size_t kLargestNotificationBytes = kEyePositionFrameBytes;

enum class NotificationKind : std::uint8_t { EyePositions, AudioVolume };

struct NotificationShape {
    NotificationKind kind;
    std::uint8_t id;         // header byte 4
    std::size_t frameBytes;  // whole frame, sum included
};

// The two kinds, as their headers announce them.
inline constexpr NotificationShape kNotificationShapes[] = {
    {NotificationKind::EyePositions, 0x3A, kEyePositionFrameBytes},
    {NotificationKind::AudioVolume, 0x3F, kAudioVolumeFrameBytes},
};

// Units of 1/16 mm in display coordinates: words 0-2 the second eye, 3-5 the first eye, 6 and 7
// carried into the head-pose record's two 64-bit words.
using PosePayload = std::array<std::int32_t, 8>;
inline constexpr PosePayload kPresetPosePayload{1600, -52, 6400, 1600, 52, 6400, 0, 0};

struct AudioVolume {
    std::uint8_t volume = 0;
};

using Notification = std::variant<PosePayload, AudioVolume>;

// The shape a 5-byte header announces; nullopt for fewer bytes or any other header.
std::optional<NotificationShape> NotificationShapeOf(std::span<const std::uint8_t> header);

// True when the 8-bit sum of bytes 1 .. size-2 equals the last byte; false below 3 bytes.
bool CheckFrameSum(std::span<const std::uint8_t> frame);

// A whole frame of exactly the length its header announces, with a good sum; nullopt otherwise.
std::optional<Notification> ParseNotificationFrame(std::span<const std::uint8_t> frame);

// The frames a display sends (for its simulator and for benchmarks).
std::array<std::uint8_t, kEyePositionFrameBytes> BuildEyePositionFrame(const PosePayload& words);
std::array<std::uint8_t, kAudioVolumeFrameBytes> BuildAudioVolumeFrame(std::uint8_t volume);

}  // namespace com::vaxo::zkt::small_dev
