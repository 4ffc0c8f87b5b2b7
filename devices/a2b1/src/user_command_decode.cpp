/*
 * Turns command arguments into request payload bytes and reply payload bytes into values. The
 * functions share no state, and the numeric decoders read through one helper that supplies zero
 * for absent bytes. A short payload therefore still decodes to a defined value, so a caller that
 * cares about the length has to apply the length rule before decoding.
 */
#include "a2b1/user_command_catalogue.hpp"

namespace qxz::ga_dev::xrd_usbutil {
namespace {

std::uint32_t byteAt(std::span<const std::uint8_t> p, std::size_t i) { return i < p.size() ? p[i] : 0u; }

}  // namespace

// Maps the run-time value to its compile-time trait. Ack leaves the switch and shares the final
// return with values outside the enumeration.
PayloadLengthRule ReplyLengthRule(ReplyDecoding d) {
    switch (d) {
        case ReplyDecoding::U8: return DecodingTraits<ReplyDecoding::U8>::rule;
        case ReplyDecoding::U16: return DecodingTraits<ReplyDecoding::U16>::rule;
        case ReplyDecoding::U24: return DecodingTraits<ReplyDecoding::U24>::rule;
        case ReplyDecoding::HalfStep: return DecodingTraits<ReplyDecoding::HalfStep>::rule;
        case ReplyDecoding::Text9: return DecodingTraits<ReplyDecoding::Text9>::rule;
        case ReplyDecoding::Text13: return DecodingTraits<ReplyDecoding::Text13>::rule;
        case ReplyDecoding::Text7: return DecodingTraits<ReplyDecoding::Text7>::rule;
        case ReplyDecoding::Block128: return DecodingTraits<ReplyDecoding::Block128>::rule;
        case ReplyDecoding::Ack: break;
    }
    return DecodingTraits<ReplyDecoding::Ack>::rule;
}

// Two-byte forms put the low byte first: 0x1234 becomes 0x34, 0x12. One-byte forms drop the high
// byte.
std::vector<std::uint8_t> EncodeRequestPayload(RequestEncoding e, std::uint16_t argument) {
    const auto low = static_cast<std::uint8_t>(argument & 0xFF);
    const auto high = static_cast<std::uint8_t>(argument >> 8);
    switch (e) {
        case RequestEncoding::None: return {0xFF};
        case RequestEncoding::Zero: return {0x00};
        case RequestEncoding::Value:
        case RequestEncoding::Selector: return {low};
        case RequestEncoding::Pair:
        case RequestEncoding::Block: return {low, high};
    }
    return {};
}

// The bytes 01 02 03 give 0x030201, or 197121; 24 bits cannot reach the sign bit.
std::int32_t DecodeUint24(std::span<const std::uint8_t> p) {
    return static_cast<std::int32_t>(byteAt(p, 0) | byteAt(p, 1) << 8 | byteAt(p, 2) << 16);
}

std::uint16_t DecodeUint16(std::span<const std::uint8_t> p) {
    return static_cast<std::uint16_t>(byteAt(p, 0) | byteAt(p, 1) << 8);
}

HalfStepReading DecodeHalfStep9(std::span<const std::uint8_t> p) {
    // Bytes 1 and 2 are a big-endian signed 16-bit number whose top nine bits count halves.
    const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(byteAt(p, 1) << 8 | byteAt(p, 2)));
    // Bytes 19 80 make 6528, which shifts to 51 and reads as 25.5; FF 80 gives -1 and reads as
    // -0.5.
    const int halves = raw >> 7;  // arithmetic shift on a signed value (C++20)
    return {static_cast<std::uint8_t>(byteAt(p, 0)), halves / 2.0};
}

// A short payload leaves the rest of the block zero, and surplus bytes are ignored.
CalibrationBlock DecodeBlock128(std::span<const std::uint8_t> p) {
    CalibrationBlock block{};
    for (std::size_t i = 0; i < block.size() && i < p.size(); ++i) block[i] = p[i];
    return block;
}

}  // namespace qxz::ga_dev::xrd_usbutil
