/*
 * Stands in for a controller with three keys: SampleKeyboard captures them at one moment, and
 * ReadKeyboard turns that sample into an action's value according to the text of the bound source.
 */
#include "openxr_zkt/keyboard_input.hpp"
#include "text_contains.hpp"

#include "platform/window/keyboard_state.hpp"
#include "platform/window/native_window.hpp"

namespace vaxo::openxr {
namespace {

namespace win = platform::window;

}  // namespace

KeyboardSample SampleKeyboard() {
    // The values fill KeyboardSample by position, so their order must follow its members: F1 is
    // select and F2 is menu.
    return {platform::isKeyDown(win::kKeyF1), platform::isKeyDown(win::kKeyF2), platform::isKeyDown(win::kKeyF4)};
}

bool InputSwitchedOff() { return platform::isKeyDown(win::kKeyF4); }

// "/select/click" and "/menu/click" contain the shorter texts.
bool IsSelectSource(std::string_view text) { return Contains(text, "/select"); }
bool IsMenuSource(std::string_view text) { return Contains(text, "/menu"); }

// With just F2 down, a "/menu" source reads 1 as a boolean or float, but (0, 0) as a vector,
// because tilting depends on F1.
XrVector2f ReadKeyboard(XrActionType type, std::string_view text, const KeyboardSample& keys) {
    const bool pressed = (IsSelectSource(text) && keys.select) || (IsMenuSource(text) && keys.menu);
    switch (type) {
        case XR_ACTION_TYPE_BOOLEAN_INPUT:
        case XR_ACTION_TYPE_FLOAT_INPUT: return {pressed ? 1.0f : 0.0f, 0.0f};
        case XR_ACTION_TYPE_VECTOR2F_INPUT: {
            // Both kinds of source tilt the stick while F1 is down.
            const bool tilted = (IsSelectSource(text) || IsMenuSource(text)) && keys.select;
            return tilted ? XrVector2f{0.75f, 0.75f} : XrVector2f{0.0f, 0.0f};
        }
        default: return {0.0f, 0.0f};
    }
}

}  // namespace vaxo::openxr
