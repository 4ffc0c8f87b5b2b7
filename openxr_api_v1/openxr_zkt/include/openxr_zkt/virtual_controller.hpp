#pragma once
// Two keyboard-driven virtual hands that stand in for the motion controllers the display does
// not have, enabled when XR_ENABLE_VIRTUAL_CONTROLLER is exactly "1". Action spaces of
// "/user/hand/left" and "/user/hand/right" are located at the hands, which W/S/A/D/Q/E (left)
// and I/K/J/L/U/O (right) move, or which follow a test animation that T and Y toggle.
#include <map>
#include <mutex>
#include <string_view>

#include "openxr_zkt/keyboard_input.hpp"
#include "openxr_zkt/openxr_headers.hpp"

namespace vaxo::openxr {

class OpenXrRuntime;

class VirtualController {
public:
    // Reads the environment; the runtime's spaces are used only while locating.
    explicit VirtualController(OpenXrRuntime& runtime);

    bool Enabled() const { return enabled_; }

    void RegisterSpace(XrSpace space, XrPath subactionPath);
    void UnregisterSpace(XrSpace space);
    bool HasSpace(XrSpace space);
    // The hand of `space` relative to `base`, after moving the hands for this call.
    XrResult LocateSpace(XrSpace space, XrSpace base, XrTime time, XrSpaceLocation* location);

    // A boolean source as a hand reads it; `out` is left as it is for paths that are no hand.
    void GetButton(XrPath subactionPath, std::string_view text, const KeyboardSample& keys, bool& out) const;

    // The hands' start, metres in the LOCAL space.
    static constexpr XrVector3f kLeftHandStart{-0.2f, 1.2f, -0.5f};
    static constexpr XrVector3f kRightHandStart{0.2f, 1.2f, -0.5f};

private:
    struct VirtualHand {
        bool isLeft = false;
        XrPosef pose{};
        XrSpaceVelocityFlags velocityFlags = XR_SPACE_VELOCITY_LINEAR_VALID_BIT | XR_SPACE_VELOCITY_ANGULAR_VALID_BIT;
        XrVector3f linearVelocity{};
        XrVector3f angularVelocity{};
    };

    void Update(XrTime time);
    void UpdateHand(VirtualHand& hand, double seconds, bool modifierHeld);

    OpenXrRuntime& runtime_;
    bool enabled_ = false;
    std::mutex mutex_;  // the animation state and the hands, moved by every locate
    bool animating_ = false;
    bool tLatch_ = false;
    bool yLatch_ = false;
    int animationMode_ = 1;
    std::map<XrPath, VirtualHand> hands_;
    std::map<XrSpace, XrPath> spaceHands_;
};

}  // namespace vaxo::openxr
