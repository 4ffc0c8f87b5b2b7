#pragma once
// The PC keyboard as OpenXR input: F1 presses every "select" source, F2 every "menu" source,
// and F4 held switches all input off. The keys are read once per call, so that one sync sees
// one keyboard state.
#include <string_view>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

struct KeyboardSample {
    bool select = false;    // F1
    bool menu = false;      // F2
    bool inputOff = false;  // F4
};

KeyboardSample SampleKeyboard();
bool InputSwitchedOff();

bool IsSelectSource(std::string_view text);
bool IsMenuSource(std::string_view text);

// What a binding text reads from the keyboard, for an input action type; x only for boolean
// (0 or 1) and float.
XrVector2f ReadKeyboard(XrActionType type, std::string_view text, const KeyboardSample& keys);

}  // namespace vaxo::openxr
