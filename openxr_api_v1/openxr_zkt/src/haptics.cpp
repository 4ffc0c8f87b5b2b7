// xrApplyHapticFeedback and xrStopHapticFeedback. Rumble goes only to a game pad's motors:
// an action with no game-pad binding, or no pad connected, passes the checks and does nothing.
#include "openxr_zkt/gamepad_input.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/path_table.hpp"

namespace vaxo::openxr {
namespace {

// -1 stands for no connected pad. Stopping tests for it, while starting hands it on to
// Rumble::RequestFor.
std::int32_t FirstConnectedPadIndex() {
    const auto pad = FirstConnectedPad();
    return pad ? pad->index : -1;
}

// The feedback header is itself the first link of the chain. A null header or a chain without a
// vibration gives null, and the first vibration wins over later ones.
const XrHapticVibration* FirstVibration(const XrHapticBaseHeader* feedback) {
    for (auto* header = reinterpret_cast<const XrBaseInStructure*>(feedback); header != nullptr;
         header = header->next) {
        if (header->type == XR_TYPE_HAPTIC_VIBRATION) return reinterpret_cast<const XrHapticVibration*>(header);
    }
    return nullptr;
}

}  // namespace

// Checks run from the argument to the action, its type and attachment, then session focus, and
// last the subaction path. XR_SESSION_NOT_FOCUSED is a success code in OpenXR, not a negative
// error, so callers must compare with XR_SUCCESS to stop on it.
XrResult OpenXrRuntime::CheckHapticAction(const XrHapticActionInfo* info) {
    if (info == nullptr || info->type != XR_TYPE_HAPTIC_ACTION_INFO) return XR_ERROR_VALIDATION_FAILURE;
    {
        // This scope gives up spaceMutex before stateMutex is taken. The two are not nested here,
        // so this method sets no lock order between them.
        std::lock_guard lock(spaceMutex);
        const ActionTables& t = actionTables;
        if (!t.actions.count(info->action)) return XR_ERROR_HANDLE_INVALID;
        if (t.actionRecords.at(info->action)->type != XR_ACTION_TYPE_VIBRATION_OUTPUT) {
            return XR_ERROR_ACTION_TYPE_MISMATCH;
        }
        if (!t.IsAttached(info->action)) return XR_ERROR_ACTIONSET_NOT_ATTACHED;
    }
    {
        std::lock_guard lock(stateMutex);
        if (sessionState != kStateFocused) return XR_SESSION_NOT_FOCUSED;
    }
    // The tables may have changed while the lock was free, so the remaining lookups go by the
    // action handle again.
    std::lock_guard lock(spaceMutex);
    if (const XrResult r = actionTables.CheckSubactionPath(info->action, info->subactionPath); r != XR_SUCCESS) {
        return r;
    }
    return actionTables.actionStates.count(info->action) ? XR_SUCCESS : XR_ERROR_ACTION_TYPE_MISMATCH;
}

// Counts the bound haptic outputs that match the subaction path and sets hand as a side result.
// For "/user/hand/left" the hand is Left and a source counts if it contains that text and
// "output/haptic". With no subaction path, haptic sources of both hands count and the hand is
// Right.
std::size_t OpenXrRuntime::HapticOutputCount(const XrHapticActionInfo& info, Hand& hand) {
    // PathText takes the path table's mutex, so it runs before spaceMutex is locked.
    const std::string sub = info.subactionPath == XR_NULL_PATH ? std::string() : PathText(info.subactionPath);
    hand = sub.find("left") != std::string::npos ? Hand::Left : Hand::Right;
    std::size_t count = 0;
    std::lock_guard lock(spaceMutex);
    const auto found = actionTables.actionRecords.find(info.action);
    if (found == actionTables.actionRecords.end() || found->second->gamepadButtons == -1) return count;
    for (const auto& [text, bound] : found->second->boundSources) {
        if (text.find(sub) != std::string::npos && text.find("output/haptic") != std::string::npos) ++count;
    }
    return count;
}

XrResult OpenXrRuntime::xrApplyHapticFeedback(XrSession, const XrHapticActionInfo* info,
                                              const XrHapticBaseHeader* feedback) {
    if (const XrResult r = CheckHapticAction(info); r != XR_SUCCESS) return r;
    Hand hand = Hand::Right;
    const XrHapticVibration* vibration = FirstVibration(feedback);
    // The count is taken once, and that call also sets hand before the first pass. Each matching
    // output starts its own request; a chain without a vibration starts none and still succeeds.
    for (std::size_t i = HapticOutputCount(*info, hand); vibration != nullptr && i > 0; --i) {
        rumble.Start(hand, Rumble::RequestFor(vibration->amplitude, vibration->duration, FirstConnectedPadIndex()));
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrStopHapticFeedback(XrSession, const XrHapticActionInfo* info) {
    if (const XrResult r = CheckHapticAction(info); r != XR_SUCCESS) return r;
    Hand hand = Hand::Right;
    for (std::size_t i = HapticOutputCount(*info, hand); i > 0; --i) {
        if (const std::int32_t pad = FirstConnectedPadIndex(); pad >= 0) rumble.Stop(hand, pad);
    }
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
