#pragma once
// Translation of line settings into termios, kept apart so that it can be checked without a
// device (ptys drop the parity bits, so a read-back cannot show them).
#include "platform/devices/serial_port.hpp"

#include <termios.h>

namespace vaxo::platform::detail {

// Fills `t` for a raw line with `settings`. False for a baud rate, data-bit or stop-bit count
// that termios cannot express; `t` is then unchanged.
bool applyLineSettings(const SerialLineSettings& settings, termios& t);

// tcsetattr(TCSANOW). A pty applies everything but the parity bits and the C library then
// reports EINVAL; a line that took every other setting counts as set.
bool setLineSettings(int fd, const termios& t);

}  // namespace vaxo::platform::detail
