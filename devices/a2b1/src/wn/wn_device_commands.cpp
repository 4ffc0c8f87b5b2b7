// The MORV-B1 command operations: argument checks and value conversions around the members of
// the user-command port, one per row of WN_COMMAND_OPERATIONS.
#include "a2b1/wn/wn_device.hpp"

#include <algorithm>
#include <cmath>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::qxz::ga_dev::xrd_usbutil::kUserCmdSuccess;
using ::qxz::ga_dev::xrd_usbutil::XrUserCmdPort;

bool usable(const std::shared_ptr<XrUserCmdPort>& port) { return port && port->HandleValid(); }

// Inclusive at both ends; false for a NaN.
bool within(double value, double lo, double hi) { return value >= lo && value <= hi; }

// Runs a read member and converts its raw output; the output is written only on success.
template <typename Raw, typename Out, typename Call, typename Convert>
bool readConverted(const std::shared_ptr<XrUserCmdPort>& port, Out& out, Call call, Convert convert) {
    if (!usable(port)) return false;
    Raw raw{};
    if (call(*port, raw) != kUserCmdSuccess) return false;
    out = convert(raw);
    return true;
}

template <typename Call>
bool send(const std::shared_ptr<XrUserCmdPort>& port, Call call) {
    return usable(port) && call(*port) == kUserCmdSuccess;
}

template <std::size_t N, typename Raw>
std::array<char, N + 1> terminated(const Raw& raw) {
    std::array<char, N + 1> text{};
    std::copy_n(raw.begin(), N, text.begin());
    return text;
}

// The value byte of the selector commands' two-byte replies.
std::uint8_t valueByte(std::uint16_t raw) { return static_cast<std::uint8_t>(raw & 0xFF); }

std::uint16_t pair(std::uint8_t selector, std::uint8_t value) {
    return static_cast<std::uint16_t>(selector | (std::uint16_t{value} << 8));
}

std::uint8_t floorByte(double value) { return static_cast<std::uint8_t>(std::floor(value)); }

}  // namespace

#define WN_BODY_ReadI32(member, a, b, c) \
    return readConverted<std::int32_t>(port_, out, [](auto& p, auto& raw) { return p.member(raw); }, [](auto raw) { return raw; });
#define WN_BODY_ReadU8(member, a, b, c) \
    return readConverted<std::uint8_t>(port_, out, [](auto& p, auto& raw) { return p.member(raw); }, [](auto raw) { return raw; });
#define WN_BODY_WriteU8(member, a, b, c) \
    if (!within(value, a, b)) return false;  \
    return send(port_, [&](auto& p) { return p.member(value); });
#define WN_BODY_ReadFloat(member, a, b, c)                                                       \
    return readConverted<std::uint8_t>(port_, out, [](auto& p, auto& raw) { return p.member(raw); }, \
                                       [](std::uint8_t raw) { return static_cast<float>(raw) + (c); });
#define WN_BODY_WriteFloat(member, a, b, c)                   \
    const double shifted = static_cast<double>(value) + (c);  \
    if (!within(shifted, a, b)) return false;                 \
    return send(port_, [&](auto& p) { return p.member(floorByte(shifted)); });
#define WN_BODY_ReadAtFloat(member, a, b, c)                                                      \
    if (selector > 2) return false;                                                               \
    return readConverted<std::uint16_t>(port_, out, [&](auto& p, auto& raw) { return p.member(selector, raw); }, \
                                        [](std::uint16_t raw) { return static_cast<float>(valueByte(raw)) + (c); });
#define WN_BODY_WriteAtFloat(member, a, b, c)                 \
    if (selector > 2) return false;                           \
    const double shifted = static_cast<double>(value) + (c);  \
    if (!within(shifted, a, b)) return false;                 \
    return send(port_, [&](auto& p) { return p.member(pair(selector, floorByte(shifted))); });
#define WN_BODY_ReadI8(member, a, b, c)                                                           \
    return readConverted<std::uint8_t>(port_, out, [](auto& p, auto& raw) { return p.member(raw); }, \
                                       [](std::uint8_t raw) { return static_cast<std::int8_t>(raw + (c)); });
#define WN_BODY_WriteI8(member, a, b, c) \
    if (!within(value, a, b)) return false; \
    return send(port_, [&](auto& p) { return p.member(static_cast<std::uint8_t>(value - (c))); });
#define WN_BODY_ReadIndexI8(member, a, b, c)                                                     \
    return readConverted<std::uint16_t>(port_, out, [&](auto& p, auto& raw) { return p.member(index, raw); }, \
                                        [](std::uint16_t raw) { return static_cast<std::int8_t>(valueByte(raw) + (c)); });
#define WN_BODY_WriteIndexI8(member, a, b, c) \
    if (!within(value, a, b)) return false;   \
    return send(port_, [&](auto& p) { return p.member(pair(index, static_cast<std::uint8_t>(value - (c)))); });
#define WN_BODY_READ_TEXT(member, n)                                                               \
    using Raw = std::array<char, n>;                                                               \
    return readConverted<Raw>(port_, out, [](auto& p, auto& raw) { return p.member(raw); },         \
                              [](const Raw& raw) { return terminated<n>(raw); });
#define WN_BODY_ReadText10(member, a, b, c) WN_BODY_READ_TEXT(member, 9)
#define WN_BODY_ReadText14(member, a, b, c) WN_BODY_READ_TEXT(member, 13)
#define WN_BODY_ReadText8(member, a, b, c) WN_BODY_READ_TEXT(member, 7)
#define WN_BODY_ReadTemperature(member, a, b, c)                                                       \
    if (!within(index, a, b)) return false;                                                            \
    return readConverted<::qxz::ga_dev::xrd_usbutil::HalfStepReading>(                                 \
        port_, out, [](auto& p, auto& raw) { return p.member(raw); }, [](const auto& raw) {            \
            return static_cast<double>(static_cast<std::uint8_t>(static_cast<std::int64_t>(std::trunc(raw.value)) & 0xFF)); \
        });
#define WN_BODY_Exec(member, a, b, c) return send(port_, [](auto& p) { return p.member(); });
#define WN_BODY_ReadBlock(member, a, b, c)                                                          \
    return readConverted<::qxz::ga_dev::xrd_usbutil::CalibrationBlock>(                             \
        port_, out, [&](auto& p, auto& raw) { return p.member(block, raw); },                       \
        [](const auto& raw) { return std::vector<std::uint8_t>(raw.begin(), raw.end()); });

#define WN_DEFINE_OPERATION(kind, operation, member, a, b, c) \
    bool WnDevice::operation(WN_SIG_##kind) { WN_BODY_##kind(member, a, b, c) }
WN_COMMAND_OPERATIONS(WN_DEFINE_OPERATION)
#undef WN_DEFINE_OPERATION

}  // namespace com::vaxo::zkt::small_dev
