#pragma once
// Every command the runtime sends on the user-command channel, with its request encoding and
// the decoding of its reply. XR_USER_COMMAND_MEMBERS is the one list: it declares and defines
// the members of XrUserCmdPort and fills kUserCommandMembers, which code and tests iterate.
#include "a2b1/user_command_frame.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <span>
#include <string_view>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {

// Request payloads.
enum class RequestEncoding : std::uint8_t {
    None,      // one byte 0xFF (reads without argument, writes without data)
    Zero,      // one byte 0x00
    Value,     // the value byte given to the member
    Selector,  // the selector byte given to the member (a colour channel or an index)
    Pair,      // low byte (selector) then high byte (value) of the member's 16-bit argument
    Block,     // the member's 16-bit block number, low byte first
};

// Reply payloads and what the member makes of them.
enum class ReplyDecoding : std::uint8_t { U8, U16, U24, HalfStep, Text9, Text13, Text7, Block128, Ack };

// Command 9's reading: a status byte and a 9-bit two's-complement value in steps of 0.5.
struct HalfStepReading {
    std::uint8_t status = 0;
    double value = 0.0;
    bool operator==(const HalfStepReading&) const = default;
};
using Text9 = std::array<char, 9>;    // the bytes received, zero-filled; no terminator at 9
using Text13 = std::array<char, 13>;
using Text7 = std::array<char, 7>;
using CalibrationBlock = std::array<std::uint8_t, 128>;
struct NoValue {
    bool operator==(const NoValue&) const = default;
};

template <ReplyDecoding> struct DecodingTraits;
template <> struct DecodingTraits<ReplyDecoding::U8> { using Type = std::uint8_t; static constexpr PayloadLengthRule rule{1, 1}; };
template <> struct DecodingTraits<ReplyDecoding::U16> { using Type = std::uint16_t; static constexpr PayloadLengthRule rule{2, 2}; };
template <> struct DecodingTraits<ReplyDecoding::U24> { using Type = std::int32_t; static constexpr PayloadLengthRule rule{3, 3}; };
template <> struct DecodingTraits<ReplyDecoding::HalfStep> { using Type = HalfStepReading; static constexpr PayloadLengthRule rule{3, 3}; };
template <> struct DecodingTraits<ReplyDecoding::Text9> { using Type = Text9; static constexpr PayloadLengthRule rule{1, 9}; };
template <> struct DecodingTraits<ReplyDecoding::Text13> { using Type = Text13; static constexpr PayloadLengthRule rule{13, 13}; };
template <> struct DecodingTraits<ReplyDecoding::Text7> { using Type = Text7; static constexpr PayloadLengthRule rule{7, 7}; };
template <> struct DecodingTraits<ReplyDecoding::Block128> { using Type = CalibrationBlock; static constexpr PayloadLengthRule rule{128, 128}; };
template <> struct DecodingTraits<ReplyDecoding::Ack> { using Type = NoValue; static constexpr PayloadLengthRule rule{1, 1}; };

template <ReplyDecoding D> using DecodedValue = typename DecodingTraits<D>::Type;

template <RequestEncoding> struct ArgumentTraits;
template <> struct ArgumentTraits<RequestEncoding::Value> { using Type = std::uint8_t; };
template <> struct ArgumentTraits<RequestEncoding::Selector> { using Type = std::uint8_t; };
template <> struct ArgumentTraits<RequestEncoding::Pair> { using Type = std::uint16_t; };
template <> struct ArgumentTraits<RequestEncoding::Block> { using Type = std::uint16_t; };

template <RequestEncoding E> using RequestArgument = typename ArgumentTraits<E>::Type;

PayloadLengthRule ReplyLengthRule(ReplyDecoding decoding);

// READ(id, member, request, reply)          read without argument: member(out)
// READ_WITH(id, member, request, reply)     read with an argument: member(argument, out)
// WRITE(id, member, request)                write of a value or pair: member(argument)
// EXEC(id, member)                          write without data: member()
#define XR_USER_COMMAND_MEMBERS(READ, READ_WITH, WRITE, EXEC)                                   \
    READ(1, GetParam01, None, U24)                                                              \
    READ(2, GetParam02, None, U8)                                                               \
    READ(3, GetSoftwareVersion, None, Text9)                                                    \
    READ(4, GetParam04, None, Text13)                                                           \
    READ(9, GetTemperature, Zero, HalfStep)                                                     \
    READ(10, GetSerialNumber, None, Text7)                                                      \
    READ(11, GetVideoRangeMode, None, U8) WRITE(11, SetVideoRangeMode, Value)                   \
    READ_WITH(12, GetRgbGain, Selector, U16) WRITE(12, SetRgbGain, Pair)                        \
    READ_WITH(13, GetRgbBias, Selector, U16) WRITE(13, SetRgbBias, Pair)                        \
    READ(14, GetBlackLevel, None, U8) WRITE(14, SetBlackLevel, Value)                           \
    READ(15, GetBrightness, None, U8) WRITE(15, SetBrightness, Value)                           \
    READ(16, GetParam16, None, U8) WRITE(16, SetParam16, Value)                                 \
    READ(17, GetParam17, None, U8) WRITE(17, SetParam17, Value)                                 \
    READ(18, GetUserGamma, None, U8) WRITE(18, SetUserGamma, Value)                             \
    READ(19, GetColor, None, U8) WRITE(19, SetColor, Value)                                     \
    READ(20, GetSharpness, None, U8) WRITE(20, SetSharpness, Value)                             \
    READ(21, GetVividexLevel, None, U8) WRITE(21, SetVividexLevel, Value)                       \
    READ(22, GetParam22, None, U8) WRITE(22, SetParam22, Value)                                 \
    READ(23, GetColorSpace, None, U8) WRITE(23, SetColorSpace, Value)                           \
    READ(24, GetColorimetryMode, None, U8) WRITE(24, SetColorimetryMode, Value)                 \
    READ(25, GetHdrMode, None, U8) WRITE(25, SetHdrMode, Value)                                 \
    READ(27, GetAudioVolume, None, U8) WRITE(27, SetAudioVolume, Value)                         \
    READ(29, GetStereoMode, None, U8) WRITE(29, SetStereoMode, Value)                           \
    READ(30, GetParam30, None, U8) WRITE(30, SetParam30, Value)                                 \
    EXEC(32, ExecCommand32)                                                                     \
    READ(33, GetAutoExposure, None, U8) WRITE(33, SetAutoExposure, Value)                       \
    READ(34, GetCameraGain, None, U8) WRITE(34, SetCameraGain, Value)                           \
    READ(35, GetCrosstalkCorrectionEnabled, None, U8)                                           \
    WRITE(35, SetCrosstalkCorrectionEnabled, Value)                                             \
    READ(36, GetCrosstalkCorrectionLevel, None, U8)                                             \
    WRITE(36, SetCrosstalkCorrectionLevel, Value)                                               \
    READ(37, GetFaceDetectMode, None, U8) WRITE(37, SetFaceDetectMode, Value)                   \
    READ(41, GetLogoEnabled, None, U8) WRITE(41, SetLogoEnabled, Value)                         \
    EXEC(42, ResetPictureQuality)                                                               \
    EXEC(43, FactoryReset)                                                                      \
    READ(44, GetParam44, None, Text7)                                                           \
    EXEC(47, ExecCommand47)                                                                     \
    READ(48, GetParam48, None, U8)                                                              \
    READ(49, GetFnKeyAssign, None, U8) WRITE(49, SetFnKeyAssign, Value)                         \
    EXEC(50, RestartHeadTracking)                                                               \
    READ_WITH(53, GetIpdUserParam, Selector, U16) WRITE(53, SetIpdUserParam, Pair)              \
    READ(54, GetSensorRangeMode, None, U8) WRITE(54, SetSensorRangeMode, Value)                 \
    READ(56, GetEotf, None, U8) WRITE(56, SetEotf, Value)                                       \
    READ_WITH(61, ReadCalibrationBlock, Block, Block128)                                        \
    READ(64, GetInputSignalError, None, U8) WRITE(64, SetInputSignalError, Value)

struct UserCommandMember {
    std::uint8_t id;
    Access access;
    RequestEncoding request;
    ReplyDecoding reply;
    std::string_view name;

    // Writes without data wait for their reply with the port's class-wide timeout.
    constexpr bool dataLess() const { return access == Access::Write && request == RequestEncoding::None; }
};

#define XR_USER_COMMAND_READ_ROW(id, member, request, reply) \
    UserCommandMember{id, Access::Read, RequestEncoding::request, ReplyDecoding::reply, #member},
#define XR_USER_COMMAND_WRITE_ROW(id, member, request) \
    UserCommandMember{id, Access::Write, RequestEncoding::request, ReplyDecoding::Ack, #member},
#define XR_USER_COMMAND_EXEC_ROW(id, member) \
    UserCommandMember{id, Access::Write, RequestEncoding::None, ReplyDecoding::Ack, #member},

inline constexpr UserCommandMember kUserCommandMembers[] = {
    XR_USER_COMMAND_MEMBERS(XR_USER_COMMAND_READ_ROW, XR_USER_COMMAND_READ_ROW,
                            XR_USER_COMMAND_WRITE_ROW, XR_USER_COMMAND_EXEC_ROW)};

#undef XR_USER_COMMAND_READ_ROW
#undef XR_USER_COMMAND_WRITE_ROW
#undef XR_USER_COMMAND_EXEC_ROW

// The catalogue's row for a command and direction; null when the runtime never sends it.
constexpr const UserCommandMember* FindUserCommand(std::uint8_t id, Access access) {
    for (const auto& m : kUserCommandMembers) {
        if (m.id == id && m.access == access) return &m;
    }
    return nullptr;
}

// The request payload of a member call; `argument` is ignored by the argument-less encodings.
std::vector<std::uint8_t> EncodeRequestPayload(RequestEncoding encoding, std::uint16_t argument);

// Reply decodings. Each expects a payload that meets the decoding's length rule; shorter
// payloads decode as if zero-padded, never read past their end.
std::int32_t DecodeUint24(std::span<const std::uint8_t> payload);
std::uint16_t DecodeUint16(std::span<const std::uint8_t> payload);
HalfStepReading DecodeHalfStep9(std::span<const std::uint8_t> payload);
CalibrationBlock DecodeBlock128(std::span<const std::uint8_t> payload);

// The bytes received, then zero bytes up to N.
template <std::size_t N>
std::array<char, N> DecodeText(std::span<const std::uint8_t> payload) {
    std::array<char, N> text{};
    for (std::size_t i = 0; i < N && i < payload.size(); ++i) text[i] = static_cast<char>(payload[i]);
    return text;
}

template <ReplyDecoding D>
DecodedValue<D> DecodePayload(std::span<const std::uint8_t> payload) {
    using enum ReplyDecoding;
    if constexpr (D == U8) return payload.empty() ? std::uint8_t{0} : payload[0];
    else if constexpr (D == U16) return DecodeUint16(payload);
    else if constexpr (D == U24) return DecodeUint24(payload);
    else if constexpr (D == HalfStep) return DecodeHalfStep9(payload);
    else if constexpr (D == Text9 || D == Text13 || D == Text7)
        return DecodeText<std::tuple_size_v<DecodedValue<D>>>(payload);
    else if constexpr (D == Block128) return DecodeBlock128(payload);
    else return NoValue{};
}

}  // namespace qxz::ga_dev::xrd_usbutil
