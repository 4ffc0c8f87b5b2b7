/*
 * Builds one flat list of full input and output path strings and hands out a read-only reference
 * to it. KnownInputPaths() is the way in: its first call runs build(), which appends group after
 * group by joining a user prefix to path components. perHand() and interleaved() both go through
 * add() and differ only in how they order the two hands. Nothing sorts the list or drops repeats,
 * so the order of the calls in build() is the order of the result, and a path named by several
 * groups occurs several times.
 */
#include "middleware/builtin_tables/input_paths.hpp"

#include <initializer_list>
#include <string_view>

namespace vaxo::zorq::builtin_tables {

namespace {

using Components = std::initializer_list<std::string_view>;

// Prefixes end in a slash and components start without one, because add() puts nothing between
// them.
constexpr std::string_view kLeft = "/user/hand/left/";
constexpr std::string_view kRight = "/user/hand/right/";

void add(std::vector<std::string>& paths, std::string_view prefix, Components components) {
    for (const std::string_view component : components) {
        // "/user/hand/left/" and "input/select/click" give "/user/hand/left/input/select/click".
        // The list owns the joined strings and keeps no view of its arguments.
        paths.push_back(std::string(prefix) + std::string(component));
    }
}

// Every component for the left hand, then every one for the right hand.
void perHand(std::vector<std::string>& paths, Components components) {
    add(paths, kLeft, components);
    add(paths, kRight, components);
}

// Each component for the left hand and then the right hand.
void interleaved(std::vector<std::string>& paths, Components components) {
    // Components p and q give left p, right p, left q, right q here, where perHand() gives left p,
    // left q, right p, right q.
    for (const std::string_view component : components) {
        add(paths, kLeft, {component});
        add(paths, kRight, {component});
    }
}

std::vector<std::string> build() {
    std::vector<std::string> paths;
    // Five components for two hands make the first ten entries, starting with the left and then
    // the right select/click.
    interleaved(paths, {"input/select/click", "input/menu/click", "input/grip/pose",
                        "input/aim/pose", "output/haptic"});
    interleaved(paths, {"input/select", "input/menu", "input/grip", "input/aim"});
    // Adds the select/click paths of both hands a second time; repeats between groups stay in the
    // list.
    perHand(paths, {"input/select/click", "input/trackpad/x", "input/trackpad/y",
                    "input/trackpad/click", "input/trackpad/touch", "input/trackpad",
                    "input/grip/pose", "input/aim/pose"});
    perHand(paths, {"input/system/click", "input/menu/click", "input/squeeze/click",
                    "input/trigger/value", "input/trigger/click", "input/trackpad/x",
                    "input/trackpad/y", "input/trackpad/click", "input/trackpad/touch",
                    "input/trackpad", "input/grip/pose", "input/aim/pose", "output/haptic"});
    // The head has no left and right side, so the prefix goes straight to add().
    add(paths, "/user/head/", {"input/system/click", "input/volume_up/click",
                               "input/volume_down/click", "input/mute_mic/click"});
    perHand(paths, {"input/menu/click", "input/squeeze/click", "input/trigger/value",
                    "input/thumbstick/x", "input/thumbstick/y", "input/thumbstick/click",
                    "input/thumbstick", "input/trackpad/x", "input/trackpad/y", "input/trackpad",
                    "input/trackpad/click", "input/trackpad/touch", "input/grip/pose",
                    "input/aim/pose", "output/haptic"});
    add(paths, "/user/gamepad/",
        {"input/menu/click", "input/view/click", "input/a/click", "input/b/click",
         "input/x/click", "input/y/click", "input/dpad_down/click", "input/dpad_right/click",
         "input/dpad_up/click", "input/dpad_left/click", "input/shoulder_left/click",
         "input/shoulder_right/click", "input/thumbstick_left/click",
         "input/thumbstick_right/click", "input/trigger_left/value", "input/trigger_right/value",
         "input/thumbstick_left/x", "input/thumbstick_left/y", "input/thumbstick_left",
         "input/thumbstick_right/x", "input/thumbstick_right/y", "input/thumbstick_right",
         "output/haptic_left", "output/haptic_right", "output/haptic_left_trigger",
         "output/haptic_right_trigger"});
    perHand(paths, {"input/system/click", "input/trigger/click", "input/back/click",
                    "input/trackpad/x", "input/trackpad/y", "input/trackpad",
                    "input/trackpad/click", "input/trackpad/touch", "input/grip/pose",
                    "input/aim/pose"});
    // An initializer_list does not own its elements. Initialised directly from braces, as here,
    // its array lives as long as this variable, so both add() calls below can read it. Assigning a
    // braced list to it later would leave it pointing at an array that is already gone.
    const Components touchControllerShared = {
        "input/squeeze/value", "input/trigger/value", "input/trigger/touch", "input/thumbstick/x",
        "input/thumbstick/y",  "input/thumbstick/click", "input/thumbstick/touch",
        "input/thumbstick",    "input/grip/pose",     "input/aim/pose", "output/haptic"};
    // The hands differ in this group, so perHand() cannot build it: the left hand gets x, y and
    // menu, the right hand a, b and system, each followed by the shared components.
    add(paths, kLeft, {"input/x/click", "input/x/touch", "input/y/click", "input/y/touch",
                       "input/menu/click"});
    add(paths, kLeft, touchControllerShared);
    add(paths, kRight, {"input/a/click", "input/a/touch", "input/b/click", "input/b/touch",
                        "input/system/click"});
    add(paths, kRight, touchControllerShared);
    interleaved(paths, {"input/thumbrest/touch"});
    perHand(paths, {"input/system/click", "input/system/touch", "input/a/click", "input/a/touch",
                    "input/b/click", "input/b/touch", "input/squeeze/value", "input/squeeze/force",
                    "input/trigger/click", "input/trigger/value", "input/trigger/touch",
                    "input/thumbstick/x", "input/thumbstick/y", "input/thumbstick/click",
                    "input/thumbstick/touch", "input/thumbstick", "input/trackpad/x",
                    "input/trackpad/y", "input/trackpad/force", "input/trackpad/touch",
                    "input/trackpad", "input/grip/pose", "input/aim/pose", "output/haptic"});
    return paths;
}

}  // namespace

// The list is built during the first call, and the language makes callers on other threads wait
// until it is complete. The reference stays valid until the statics are destroyed at program exit.
const std::vector<std::string>& KnownInputPaths() {
    static const std::vector<std::string> paths = build();
    return paths;
}

}  // namespace vaxo::zorq::builtin_tables
