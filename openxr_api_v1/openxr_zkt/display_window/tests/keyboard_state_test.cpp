/*
 * Checks that isKeyDown, which takes no display argument, follows the X server named by DISPLAY:
 * keys are pressed and released on the virtual desktop, and with the variable unset no key counts
 * as down.
 */
#include "platform/window/keyboard_state.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/window/native_window.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

namespace win = platform::window;

TEST(KeyboardState, KeysHeldOnTheDesktopAreDownUntilReleased) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    // Must come before the first isKeyDown call, since the environment is the one place this test
    // names its server.
    setenv("DISPLAY", display.c_str(), 1);
    const struct {
        std::uint32_t pressed;
        std::uint32_t alsoDown;  // the generic key of a side-specific one, or the key itself
    } cases[] = {
        {win::kKeyF4, win::kKeyF4},
        {'D', 'D'},
        {win::kKeyLeftShift, win::kKeyShift},
        {win::kKeyRightControl, win::kKeyControl},
        {win::kKeyF1 + 9, win::kKeyF1 + 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pressed);
        EXPECT_FALSE(platform::isKeyDown(c.pressed));
        ASSERT_TRUE(win::PressDesktopKey(display, c.pressed, true));
        EXPECT_TRUE(platform::isKeyDown(c.pressed));
        EXPECT_TRUE(platform::isKeyDown(c.alsoDown));
        EXPECT_FALSE(platform::isKeyDown(win::kKeyF2));
        ASSERT_TRUE(win::PressDesktopKey(display, c.pressed, false));
        EXPECT_FALSE(platform::isKeyDown(c.pressed));
    }
    EXPECT_FALSE(platform::isKeyDown(0xFF));  // a number that names no key
}

TEST(KeyboardState, WithoutADisplayNoKeyIsDown) {
    // Affects the whole process, which the test above tolerates because it sets the variable
    // itself.
    unsetenv("DISPLAY");
    EXPECT_FALSE(platform::isKeyDown(win::kKeyF4));
}

}  // namespace
}  // namespace vaxo::openxr
