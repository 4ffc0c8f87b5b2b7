/*
 * Turns requested line settings into termios attributes and applies them to a descriptor.
 * applyLineSettings() builds the attributes without touching a device; setLineSettings() then
 * applies them and, on EINVAL, reads them back to decide whether enough took effect.
 */
#include "serial_termios.hpp"

#include <array>
#include <cerrno>
#include <optional>
#include <utility>

namespace vaxo::platform::detail {
namespace {

constexpr std::array<std::pair<std::uint32_t, speed_t>, 13> kSpeeds{{
    {1200, B1200}, {2400, B2400}, {4800, B4800}, {9600, B9600}, {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
    {460800, B460800}, {921600, B921600}, {1000000, B1000000}, {2000000, B2000000},
}};

std::optional<speed_t> speedOf(std::uint32_t baud) {
    for (auto [rate, code] : kSpeeds) {
        // Only exact rates match, with no rounding to a neighbour: 14400 gives no value and the
        // settings are refused.
        if (rate == baud) return code;
    }
    return std::nullopt;
}

std::optional<tcflag_t> sizeFlagOf(std::uint8_t dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        case 8: return CS8;
        default: return std::nullopt;
    }
}

}  // namespace

bool applyLineSettings(const SerialLineSettings& s, termios& t) {
    const auto speed = speedOf(s.baudRate);
    const auto size = sizeFlagOf(s.dataBits);
    if (!speed || !size || (s.stopBits != 1 && s.stopBits != 2)) return false;

    // Work is done on a copy, so that a refused speed leaves the caller's attributes as they were.
    termios r = t;
    cfmakeraw(&r);
    r.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    // cfmakeraw() has set CS8, and the size is a multi-bit field, so it must be cleared first;
    // otherwise CS7 combined with CS8 would remain CS8.
    r.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    // CREAD turns the receiver on, and CLOCAL makes the line ignore modem control signals such as
    // carrier detect.
    r.c_cflag |= *size | CREAD | CLOCAL;
    if (s.parity != SerialParity::None) {
        r.c_cflag |= PARENB;
        r.c_iflag |= INPCK;
        if (s.parity == SerialParity::Odd) r.c_cflag |= PARODD;
    }
    if (s.stopBits == 2) r.c_cflag |= CSTOPB;
    if (s.rtsCtsFlow) r.c_cflag |= CRTSCTS;
    if (s.xonXoffFlow) r.c_iflag |= IXON | IXOFF;
    // Reads are driven by poll() with deadlines; the driver itself never waits.
    r.c_cc[VMIN] = 0;
    r.c_cc[VTIME] = 0;
    if (cfsetispeed(&r, *speed) != 0 || cfsetospeed(&r, *speed) != 0) return false;
    t = r;
    return true;
}

bool setLineSettings(int fd, const termios& t) {
    if (::tcsetattr(fd, TCSANOW, &t) == 0) return true;
    if (errno != EINVAL) return false;
    termios now{};
    if (::tcgetattr(fd, &now) != 0) return false;
    constexpr tcflag_t kParity = PARENB | PARODD;
    // Masks the parity bits on both sides, so a difference in them alone passes while any other
    // control flag, mode or speed must match.
    return (now.c_cflag & ~kParity) == (t.c_cflag & ~kParity) && now.c_iflag == t.c_iflag &&
           now.c_oflag == t.c_oflag && now.c_lflag == t.c_lflag &&
           cfgetispeed(&now) == cfgetispeed(&t) && cfgetospeed(&now) == cfgetospeed(&t);
}

}  // namespace vaxo::platform::detail
