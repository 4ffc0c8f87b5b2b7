#pragma once
// The frame of the display's serial user-command channel:
//
//   0 header 0x59 | 1 length (bytes 2 .. sum) = n + 6 | 2 fixed 1 | 3 type | 4 command id |
//   5 access (request) or status (reply) | 6 payload length n | 7 .. 6+n payload | 7+n sum
//
// The sum is the low 8 bits of the bytes at offsets 1 .. 6+n.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {

inline constexpr std::uint8_t kFrameHeader = 0x59;
inline constexpr std::uint8_t kFrameFixedByte = 1;
inline constexpr std::uint8_t kReplyAccepted = 0x41;  // 'A'
inline constexpr std::uint8_t kReplyRefused = 0x4E;   // 'N'

namespace frame_offset {
inline constexpr std::size_t kHeader = 0;
inline constexpr std::size_t kLength = 1;
inline constexpr std::size_t kFixed = 2;
inline constexpr std::size_t kType = 3;
inline constexpr std::size_t kCommand = 4;
inline constexpr std::size_t kAccessOrStatus = 5;
inline constexpr std::size_t kPayloadLength = 6;
inline constexpr std::size_t kPayload = 7;
}  // namespace frame_offset

// Bytes of a frame around its payload: seven in front, the sum behind.
inline constexpr std::size_t kFrameOverhead = 8;
// The length byte counts n + 6 and is one byte.
inline constexpr std::size_t kMaxFramePayload = 255 - 6;

enum class FrameType : std::uint8_t { Request = 0, Reply = 1, Notification = 2 };
enum class Access : std::uint8_t { Read = 0, Write = 1 };

// Result codes of every command member.
inline constexpr int kUserCmdSuccess = 0;
inline constexpr int kUserCmdIoError = -2;   // the operating system failed a write or read
inline constexpr int kUserCmdNoReply = -3;   // no byte within the first-byte timeout
inline constexpr int kUserCmdBadReply = -4;  // late length byte, or a reply that fails its checks
inline constexpr int kUserCmdRefused = -5;   // a well-formed refusal

// Why a reply was rejected; used inside a transaction, never returned by a member.
enum class ReplyCheck : int {
    Passed = 0,
    TooShort = 1,           // fewer than 3 bytes, or fewer than the length byte + 2
    LengthOutOfRange = 2,   // length byte below 7, or below payload length + 6
    BadHeader = 3,
    BadFixedByte = 4,
    NotAReply = 5,
    WrongCommand = 6,
    WrongStatus = 7,
    PayloadLengthBreaksRule = 8,
    BadSum = 9,
};

// Inclusive bounds on a reply's payload length.
struct PayloadLengthRule {
    std::uint8_t min = 1;
    std::uint8_t max = 1;
    constexpr bool allows(std::size_t n) const { return n >= min && n <= max; }
};
inline constexpr PayloadLengthRule kRefusalPayloadRule{1, 1};

// A request (or, with `type` and a status byte, a reply) of n + 8 bytes. Empty when the
// payload is longer than a frame can announce.
std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t commandId, Access access,
                                            std::span<const std::uint8_t> payload);
std::vector<std::uint8_t> BuildFrame(FrameType type, std::uint8_t commandId,
                                     std::uint8_t accessOrStatus,
                                     std::span<const std::uint8_t> payload);

// Sum over offsets 1 .. 6+n, never reaching past the end of `frame`.
std::uint8_t ComputeFrameSum(std::span<const std::uint8_t> frame);

ReplyCheck ValidateReplyFrame(std::span<const std::uint8_t> reply);
// Both form checks expect a frame that passed ValidateReplyFrame; a frame too short for its own
// payload length fails them with PayloadLengthBreaksRule rather than being read past its end.
ReplyCheck CheckReplyForm(std::span<const std::uint8_t> reply, std::uint8_t commandId,
                          PayloadLengthRule rule);
ReplyCheck CheckRefusalReply(std::span<const std::uint8_t> reply);

// The payload of a frame that passed ValidateReplyFrame.
std::span<const std::uint8_t> ReplyPayload(std::span<const std::uint8_t> reply);

}  // namespace qxz::ga_dev::xrd_usbutil
