/*
 * Builds request frames and checks replies in two stages. A frame is a header, a length, a fixed
 * byte, type, command, access or status, payload length, payload and a one-byte sum.
 * ValidateReplyFrame tests the framing and the sum, while the form checks test what the reply
 * says, and neither stage calls the other. The functions keep no state, and ReplyPayload returns a
 * view into the caller's buffer.
 */
#include "a2b1/user_command_frame.hpp"

#include <algorithm>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

namespace off = frame_offset;

// The minimum size is tested first, so the payload length byte exists when it is read.
bool holdsOwnPayload(std::span<const std::uint8_t> f) {
    return f.size() >= kFrameOverhead && f.size() >= kFrameOverhead + f[off::kPayloadLength];
}

}  // namespace

std::vector<std::uint8_t> BuildFrame(FrameType type, std::uint8_t commandId,
                                     std::uint8_t accessOrStatus,
                                     std::span<const std::uint8_t> payload) {
    // Refused before the size is narrowed to one byte; the caller sees an empty frame.
    if (payload.size() > kMaxFramePayload) return {};
    const auto n = static_cast<std::uint8_t>(payload.size());
    std::vector<std::uint8_t> f;
    f.reserve(payload.size() + kFrameOverhead);
    // The length counts from the fixed byte to the sum: one payload byte gives length 7 in a frame
    // of 9 bytes.
    f.insert(f.end(), {kFrameHeader, static_cast<std::uint8_t>(n + 6), kFrameFixedByte,
                       static_cast<std::uint8_t>(type), commandId, accessOrStatus, n});
    f.insert(f.end(), payload.begin(), payload.end());
    // Holds the place of the sum, which ComputeFrameSum leaves out of its range.
    f.push_back(0);
    f.back() = ComputeFrameSum(f);
    return f;
}

std::vector<std::uint8_t> BuildCommandFrame(std::uint8_t commandId, Access access,
                                            std::span<const std::uint8_t> payload) {
    return BuildFrame(FrameType::Request, commandId, static_cast<std::uint8_t>(access), payload);
}

// Adds the bytes from the length to the end of the payload, modulo 256, so 0xF0 + 0x20 gives 0x10.
// The end is clamped to the frame, so a false payload length cannot lead past it.
std::uint8_t ComputeFrameSum(std::span<const std::uint8_t> frame) {
    if (frame.size() <= off::kPayloadLength) return 0;
    const std::size_t end = std::min(frame.size(), off::kPayload + frame[off::kPayloadLength]);
    std::uint8_t sum = 0;
    for (std::size_t i = off::kLength; i < end; ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
    return sum;
}

ReplyCheck ValidateReplyFrame(std::span<const std::uint8_t> r) {
    // Three bytes are needed to read the header, length and fixed byte.
    if (r.size() < 3) return ReplyCheck::TooShort;
    if (r[off::kHeader] != kFrameHeader) return ReplyCheck::BadHeader;
    if (r.size() < std::size_t{r[off::kLength]} + 2) return ReplyCheck::TooShort;
    if (r[off::kFixed] != kFrameFixedByte) return ReplyCheck::BadFixedByte;
    // Length 7 belongs to a one-byte payload. Past this test the frame has at least 9 bytes, so
    // its payload length can be read.
    if (r[off::kLength] < 7) return ReplyCheck::LengthOutOfRange;
    // From here the frame holds offsets 0 .. length+1, so the sum's offset 7+n lies inside it.
    if (r[off::kLength] < r[off::kPayloadLength] + 6) return ReplyCheck::LengthOutOfRange;
    const std::size_t sumAt = off::kPayload + r[off::kPayloadLength];
    if (r[sumAt] != ComputeFrameSum(r)) return ReplyCheck::BadSum;
    return ReplyCheck::Passed;
}

// Checks an accepted reply against the command that was sent. Header and sum are not looked at
// here.
ReplyCheck CheckReplyForm(std::span<const std::uint8_t> r, std::uint8_t commandId,
                          PayloadLengthRule rule) {
    if (!holdsOwnPayload(r)) return ReplyCheck::PayloadLengthBreaksRule;
    if (r[off::kType] != static_cast<std::uint8_t>(FrameType::Reply)) return ReplyCheck::NotAReply;
    if (r[off::kCommand] != commandId) return ReplyCheck::WrongCommand;
    if (r[off::kAccessOrStatus] != kReplyAccepted) return ReplyCheck::WrongStatus;
    if (!rule.allows(r[off::kPayloadLength])) return ReplyCheck::PayloadLengthBreaksRule;
    return ReplyCheck::Passed;
}

ReplyCheck CheckRefusalReply(std::span<const std::uint8_t> r) {
    if (!holdsOwnPayload(r)) return ReplyCheck::PayloadLengthBreaksRule;
    if (r[off::kType] != static_cast<std::uint8_t>(FrameType::Reply)) return ReplyCheck::NotAReply;
    // The command byte of a refusal is not examined: a refusal naming any command counts.
    if (r[off::kAccessOrStatus] != kReplyRefused) return ReplyCheck::WrongStatus;
    if (!kRefusalPayloadRule.allows(r[off::kPayloadLength])) return ReplyCheck::PayloadLengthBreaksRule;
    return ReplyCheck::Passed;
}

// The view is valid only as long as the reply's buffer; a truncated frame yields an empty one.
std::span<const std::uint8_t> ReplyPayload(std::span<const std::uint8_t> reply) {
    if (!holdsOwnPayload(reply)) return {};
    return reply.subspan(off::kPayload, reply[off::kPayloadLength]);
}

}  // namespace qxz::ga_dev::xrd_usbutil
