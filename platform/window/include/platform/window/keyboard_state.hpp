#pragma once
// Whether a key is held right now, anywhere on the desktop (the X display of $DISPLAY), by its
// Win32 virtual-key number (platform/window/native_window.hpp names them). False without a
// display. Safe from any thread.
#include <cstdint>

namespace vaxo::platform {

bool isKeyDown(std::uint32_t virtualKey);

}  // namespace vaxo::platform
