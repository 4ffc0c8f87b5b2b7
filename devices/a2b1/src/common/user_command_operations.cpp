// Argument checks and value conversions around the members of the user-command port, one per
// kind of command operation.
#include "a2b1/common/user_command_operations.hpp"

#include <algorithm>
#include <cmath>

namespace qxz::ga_dev {
namespace {

using xrd_usbutil::kUserCmdSuccess;

// Inclusive at both ends; false for a NaN.
bool within(double value, const UserCommandLimits& limits) {
    return value >= limits.lowest && value <= limits.highest;
}

// Runs a read member and converts its raw output; the output is written only on success.
template <typename Raw, typename Out, typename Member, typename Convert>
bool readConverted(xrd_usbutil::XrUserCmdPort* port, Member member, Out& out, Convert convert) {
    if (port == nullptr) return false;
    Raw raw{};
    if ((port->*member)(raw) != kUserCmdSuccess) return false;
    out = convert(raw);
    return true;
}

// The same as readConverted for members that send a selector, index or block number before they
// read.
template <typename Raw, typename Out, typename Member, typename Argument, typename Convert>
bool readAtConverted(xrd_usbutil::XrUserCmdPort* port, Member member, Argument argument, Out& out,
                     Convert convert) {
    if (port == nullptr) return false;
    Raw raw{};
    if ((port->*member)(argument, raw) != kUserCmdSuccess) return false;
    out = convert(raw);
    return true;
}

// A null port gives false without a call, so operations need no check of their own.
template <typename Member, typename Argument>
bool send(xrd_usbutil::XrUserCmdPort* port, Member member, Argument argument) {
    return port != nullptr && (port->*member)(argument) == kUserCmdSuccess;
}

// The value byte of a selector command's reply: the second of its two bytes.
std::uint8_t valueByte(std::uint16_t raw) { return static_cast<std::uint8_t>(raw >> 8); }

// Selector first, then the value: the order the port sends the pair's bytes in.
std::uint16_t pair(std::uint8_t selector, std::uint8_t value) {
    // The selector goes into the low byte: selector 2 with value 0x40 gives 0x4002, from which
    // valueByte gets 0x40 back.
    return static_cast<std::uint16_t>(selector | (std::uint16_t{value} << 8));
}

// The value must already be checked to lie within 0 to 255, since converting a double outside the
// byte's range is undefined.
std::uint8_t floorByte(double value) { return static_cast<std::uint8_t>(std::floor(value)); }

// With an offset of -50, byte 60 becomes 10, and unshiftedSigned turns 10 back into 60. Any
// fraction in the offset is dropped.
std::int8_t shiftedSigned(std::uint8_t byte, const UserCommandLimits& limits) {
    return static_cast<std::int8_t>(static_cast<int>(byte) + static_cast<int>(limits.offset));
}

std::uint8_t unshiftedSigned(std::int8_t value, const UserCommandLimits& limits) {
    return static_cast<std::uint8_t>(value - static_cast<int>(limits.offset));
}

// The array starts zeroed and is one longer than the raw text, so the last character stays NUL
// even when the reply fills all N.
template <std::size_t N>
std::array<char, N + 1> terminated(const std::array<char, N>& raw) {
    std::array<char, N + 1> text{};
    std::copy_n(raw.begin(), N, text.begin());
    return text;
}

template <std::size_t N, typename Member>
bool readText(xrd_usbutil::XrUserCmdPort* port, Member member, std::array<char, N + 1>& out) {
    return readConverted<std::array<char, N>>(port, member, out, [](const auto& raw) { return terminated<N>(raw); });
}

// Goes through the array overload and then copies up to the first NUL, so padding after the text
// is lost here but kept in the array form.
template <std::size_t N, typename Member>
bool readText(xrd_usbutil::XrUserCmdPort* port, Member member, std::string& out) {
    std::array<char, N + 1> text{};
    if (!readText<N>(port, member, text)) return false;
    out = text.data();
    return true;
}

// Selectors 0, 1 and 2 are accepted by the two float operations that take one.
constexpr std::uint8_t kLastChannel = 2;

}  // namespace

// An unopened port is stored as null, which makes every operation return false. The pointer takes
// no share in ownership, so the caller must keep the port alive as long as this object is used.
UserCommandOperations::UserCommandOperations(const std::shared_ptr<Port>& port)
    : port_(port && port->HandleValid() ? port.get() : nullptr) {}

// The limits are not applied to this read; the raw value is passed on as it came.
bool UserCommandOperations::ReadI32(Member<std::int32_t&> member, UserCommandLimits, std::int32_t& out) const {
    return readConverted<std::int32_t>(port_, member, out, [](std::int32_t raw) { return raw; });
}

bool UserCommandOperations::ReadU8(Member<std::uint8_t&> member, UserCommandLimits, std::uint8_t& out) const {
    return readConverted<std::uint8_t>(port_, member, out, [](std::uint8_t raw) { return raw; });
}

// A value outside the limits is refused before anything is sent.
bool UserCommandOperations::WriteU8(Member<std::uint8_t> member, UserCommandLimits limits, std::uint8_t value) const {
    return within(value, limits) && send(port_, member, value);
}

// The offset is added after the read, and WriteFloat adds its own before the write, so a value
// with a non-zero offset survives a round trip only if the two calls get offsets of opposite sign.
bool UserCommandOperations::ReadFloat(Member<std::uint8_t&> member, UserCommandLimits limits, float& out) const {
    return readConverted<std::uint8_t>(port_, member, out, [&](std::uint8_t raw) {
        return static_cast<float>(raw) + static_cast<float>(limits.offset);
    });
}

// The limits apply to the shifted value, the one that is sent, and not to the caller's. With an
// offset of 50, -10.5 becomes 39.5, is checked as such and goes out as 39.
bool UserCommandOperations::WriteFloat(Member<std::uint8_t> member, UserCommandLimits limits, float value) const {
    const double shifted = static_cast<double>(value) + limits.offset;
    return within(shifted, limits) && send(port_, member, floorByte(shifted));
}

// A selector above 2 is refused before the port is used. The reply holds the selector and the
// value, and only the value is converted.
bool UserCommandOperations::ReadAtFloat(Member<std::uint8_t, std::uint16_t&> member, UserCommandLimits limits,
                                        std::uint8_t selector, float& out) const {
    if (selector > kLastChannel) return false;
    return readAtConverted<std::uint16_t>(port_, member, selector, out, [&](std::uint16_t raw) {
        return static_cast<float>(valueByte(raw)) + static_cast<float>(limits.offset);
    });
}

// The && order matters: floorByte runs only once the range check has passed, which also rejects a
// NaN.
bool UserCommandOperations::WriteAtFloat(Member<std::uint16_t> member, UserCommandLimits limits,
                                         std::uint8_t selector, float value) const {
    const double shifted = static_cast<double>(value) + limits.offset;
    return selector <= kLastChannel && within(shifted, limits) &&
           send(port_, member, pair(selector, floorByte(shifted)));
}

bool UserCommandOperations::ReadI8(Member<std::uint8_t&> member, UserCommandLimits limits, std::int8_t& out) const {
    return readConverted<std::uint8_t>(port_, member, out,
                                       [&](std::uint8_t raw) { return shiftedSigned(raw, limits); });
}

// Here the limits apply to the caller's signed value, before the offset is taken off, unlike
// WriteFloat, which checks the value after shifting.
bool UserCommandOperations::WriteI8(Member<std::uint8_t> member, UserCommandLimits limits, std::int8_t value) const {
    return within(value, limits) && send(port_, member, unshiftedSigned(value, limits));
}

// The index is sent as given, without the bound that the float operations put on their selector.
bool UserCommandOperations::ReadIndexI8(Member<std::uint8_t, std::uint16_t&> member, UserCommandLimits limits,
                                        std::uint8_t index, std::int8_t& out) const {
    return readAtConverted<std::uint16_t>(port_, member, index, out, [&](std::uint16_t raw) {
        return shiftedSigned(valueByte(raw), limits);
    });
}

// Only the value is checked against the limits. Index and shifted value then travel as one pair,
// the index in the low byte.
bool UserCommandOperations::WriteIndexI8(Member<std::uint16_t> member, UserCommandLimits limits, std::uint8_t index,
                                         std::int8_t value) const {
    return within(value, limits) && send(port_, member, pair(index, unshiftedSigned(value, limits)));
}

// Nine characters come from the display and the tenth is the added terminator; the 14 and 8
// character reads work alike with 13 and 7.
bool UserCommandOperations::ReadText10(Member<xrd_usbutil::Text9&> member, UserCommandLimits,
                                       std::array<char, 10>& out) const {
    return readText<9>(port_, member, out);
}
bool UserCommandOperations::ReadText10(Member<xrd_usbutil::Text9&> member, UserCommandLimits, std::string& out) const {
    return readText<9>(port_, member, out);
}
bool UserCommandOperations::ReadText14(Member<xrd_usbutil::Text13&> member, UserCommandLimits,
                                       std::array<char, 14>& out) const {
    return readText<13>(port_, member, out);
}
bool UserCommandOperations::ReadText14(Member<xrd_usbutil::Text13&> member, UserCommandLimits,
                                       std::string& out) const {
    return readText<13>(port_, member, out);
}
bool UserCommandOperations::ReadText8(Member<xrd_usbutil::Text7&> member, UserCommandLimits,
                                      std::array<char, 8>& out) const {
    return readText<7>(port_, member, out);
}
bool UserCommandOperations::ReadText8(Member<xrd_usbutil::Text7&> member, UserCommandLimits, std::string& out) const {
    return readText<7>(port_, member, out);
}

// The index is only checked against the limits; the command takes no argument, so each accepted
// index triggers the same read.
bool UserCommandOperations::ReadTemperature(Member<xrd_usbutil::HalfStepReading&> member, UserCommandLimits limits,
                                            std::uint8_t index, double& out) const {
    if (!within(index, limits)) return false;
    return readConverted<xrd_usbutil::HalfStepReading>(port_, member, out, [](const auto& raw) {
        // Drops the half step and keeps the low eight bits, so 36.5 reads as 36 and the result
        // lies between 0 and 255.
        const auto whole = static_cast<std::int32_t>(std::trunc(raw.value));
        return static_cast<double>(static_cast<std::uint8_t>(whole & 0xFF));
    });
}

bool UserCommandOperations::Exec(Member<> member, UserCommandLimits) const {
    return port_ != nullptr && (port_->*member)() == kUserCmdSuccess;
}

// The block number is not checked here. On success the old contents of `out` are replaced by the
// whole block; on failure they stay.
bool UserCommandOperations::ReadBlock(Member<std::uint16_t, xrd_usbutil::CalibrationBlock&> member, UserCommandLimits,
                                      std::uint16_t block, std::vector<std::uint8_t>& out) const {
    return readAtConverted<xrd_usbutil::CalibrationBlock>(
        port_, member, block, out, [](const auto& raw) { return std::vector<std::uint8_t>(raw.begin(), raw.end()); });
}

}  // namespace qxz::ga_dev
