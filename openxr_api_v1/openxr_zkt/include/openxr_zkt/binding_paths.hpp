#pragma once
// The interaction profiles and binding paths the runtime accepts, and what a binding text
// means for an action type and for the game pad's buttons.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

inline constexpr std::string_view kInteractionProfiles[] = {
    "/interaction_profiles/khr/simple_controller",      "/interaction_profiles/google/daydream_controller",
    "/interaction_profiles/htc/vive_controller",        "/interaction_profiles/htc/vive_pro",
    "/interaction_profiles/microsoft/motion_controller", "/interaction_profiles/microsoft/xbox_controller",
    "/interaction_profiles/oculus/go_controller",       "/interaction_profiles/oculus/touch_controller",
    "/interaction_profiles/valve/index_controller",
};

inline constexpr std::string_view kTopLevelPaths[] = {"/user/hand/left", "/user/hand/right", "/user/gamepad"};

// The 102 accepted binding texts, built from their parts.
const std::set<std::string>& BindingPathTable();

bool ComponentMatchesType(XrActionType type, std::string_view text);
// XInput button bits of a game-pad binding; -2 for an axis or a text that names no button.
std::int32_t GamepadButtonMask(std::string_view text);

}  // namespace vaxo::openxr
