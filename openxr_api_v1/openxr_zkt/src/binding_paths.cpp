/*
 * Defines which binding paths are accepted, which action types each can feed and which game pad
 * button a path means. xrSuggestInteractionProfileBindings looks a path up in the table first,
 * then tests its type, also against the table's longer entries if the path itself does not fit.
 * The type and button tests look for parts of the text instead of splitting it, so a new path must
 * be checked against every part and rule listed here.
 */
#include "openxr_zkt/binding_paths.hpp"
#include "text_contains.hpp"

namespace vaxo::openxr {
namespace {

constexpr std::string_view kHandInputs[] = {
    "select",         "select/click",     "menu",          "menu/click",       "grip",
    "grip/pose",      "aim",              "aim/pose",      "system/click",     "system/touch",
    "a/click",        "a/touch",          "b/click",       "b/touch",          "back/click",
    "squeeze/click",  "squeeze/value",    "squeeze/force", "trigger/click",    "trigger/value",
    "trigger/touch",  "thumbstick",       "thumbstick/x",  "thumbstick/y",     "thumbstick/click",
    "thumbstick/touch", "thumbrest/touch", "trackpad",     "trackpad/x",       "trackpad/y",
    "trackpad/click", "trackpad/touch",   "trackpad/force",
};
// Added for the left hand only, so x/click on the right hand is missing from the table and its
// suggestion is refused.
constexpr std::string_view kLeftHandOnly[] = {"x/click", "x/touch", "y/click", "y/touch"};
constexpr std::string_view kHeadInputs[] = {"system/click", "volume_up/click", "volume_down/click", "mute_mic/click"};
constexpr std::string_view kGamepadInputs[] = {
    "menu/click",          "view/click",         "a/click",           "b/click",
    "x/click",             "y/click",            "dpad_down/click",   "dpad_right/click",
    "dpad_up/click",       "dpad_left/click",    "shoulder_left/click", "shoulder_right/click",
    "thumbstick_left/click", "thumbstick_right/click", "trigger_left/value", "trigger_right/value",
    "thumbstick_left/x",   "thumbstick_left/y",  "thumbstick_left",   "thumbstick_right/x",
    "thumbstick_right/y",  "thumbstick_right",
};
constexpr std::string_view kGamepadOutputs[] = {"haptic_left", "haptic_right", "haptic_left_trigger",
                                                "haptic_right_trigger"};

bool ContainsAny(std::string_view text, std::initializer_list<std::string_view> parts) {
    for (const std::string_view part : parts) {
        if (Contains(text, part)) return true;
    }
    return false;
}

// Either part is enough for a match, and the first matching rule in the array decides, so the
// order of the rules matters.
struct ButtonRule {
    std::string_view first, second;
    std::int32_t mask;
};
constexpr ButtonRule kButtonRules[] = {
    {"/menu/", "/menu", 0x0010},
    {"/view/", "/view", 0x0020},
    {"/a/", "/a", 0x1000},
    {"/b/", "/b", 0x2000},
    {"/x/", "/x", 0x4000},
    {"/y/", "/y", 0x8000},
    {"dpad_down", "dpad_down", 0x0002},
    {"dpad_right", "dpad_right", 0x0008},
    {"dpad_up", "dpad_up", 0x0001},
    {"dpad_left", "dpad_left", 0x0004},
    {"shoulder_left", "shoulder_left", 0x0100},
    {"shoulder_right", "shoulder_right", 0x0200},
    {"thumbstick_left/click", "thumbstick_left", 0x0040},
    {"thumbstick_right/click", "thumbstick_right", 0x0080},
};

}  // namespace

// Built on the first call, which C++ makes safe between threads, and unchanged afterwards, so
// callers may keep the reference. An entry is the full text, such as
// /user/hand/left/input/a/click.
const std::set<std::string>& BindingPathTable() {
    static const std::set<std::string> table = [] {
        std::set<std::string> texts;
        for (const std::string_view hand : {"/user/hand/left", "/user/hand/right"}) {
            for (const std::string_view input : kHandInputs) texts.insert(std::string(hand) + "/input/" + std::string(input));
            texts.insert(std::string(hand) + "/output/haptic");
        }
        for (const std::string_view input : kLeftHandOnly) texts.insert("/user/hand/left/input/" + std::string(input));
        for (const std::string_view input : kHeadInputs) texts.insert("/user/head/input/" + std::string(input));
        for (const std::string_view input : kGamepadInputs) texts.insert("/user/gamepad/input/" + std::string(input));
        for (const std::string_view output : kGamepadOutputs) texts.insert("/user/gamepad/output/" + std::string(output));
        return texts;
    }();
    return table;
}

// Booleans and floats accept the same components, so a float may be bound to a click and a boolean
// to a value.
bool ComponentMatchesType(XrActionType type, std::string_view text) {
    const bool component = ContainsAny(text, {"touch", "click", "value", "/x", "/y", "/force"});
    switch (type) {
        case XR_ACTION_TYPE_BOOLEAN_INPUT:
        case XR_ACTION_TYPE_FLOAT_INPUT: return component;
        case XR_ACTION_TYPE_VECTOR2F_INPUT:
            // A vector needs the whole stick or pad: /user/hand/left/input/thumbstick fits, but
            // thumbstick/x is a single axis and does not.
            return ContainsAny(text, {"trackpad", "thumbstick", "thumbrest"}) && !component;
        case XR_ACTION_TYPE_POSE_INPUT: return Contains(text, "pose");
        case XR_ACTION_TYPE_VIBRATION_OUTPUT: return ContainsAny(text, {"output", "haptic"});
        default: return false;
    }
}

std::int32_t GamepadButtonMask(std::string_view text) {
    // Axes must be caught before the rules: /thumbstick_left/x contains "/x" and would otherwise
    // get the mask 0x4000 of the x button.
    if (ContainsAny(text, {"/thumbstick_left/x", "/thumbstick_left/y", "/thumbstick_right/x", "/thumbstick_right/y"})) {
        return -2;
    }
    for (const ButtonRule& rule : kButtonRules) {
        if (Contains(text, rule.first) || Contains(text, rule.second)) return rule.mask;
    }
    // Paths that no rule matches, such as trigger_left/value, share the result of the stick axes.
    return -2;
}

}  // namespace vaxo::openxr
