/*
 * Simulates two hand controllers from the keyboard when an environment variable asks for it.
 * Spaces are first registered against a hand's path; LocateSpace then advances the hands from key
 * state and time, converts the matching hand's pose into the requested base space and fills any
 * chained velocity records. Hand poses are kept relative to the runtime's local space. The hands,
 * latches and animation state are shared by all spaces, and LocateSpace holds mutex_ while it
 * advances them and copies one hand out.
 */
#include "openxr_zkt/virtual_controller.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/path_table.hpp"
#include "openxr_zkt/space_math.hpp"
#include "platform/window/keyboard_state.hpp"
#include "platform/window/native_window.hpp"

namespace vaxo::openxr {
namespace {

namespace win = platform::window;

constexpr float kStep = 0.005f;  // metres per located frame while a key is held
// The velocity literals in UpdateHand already contain this radius, for example 0.15 * 8 = 1.2, so
// changing it means changing them as well.
constexpr float kRadius = 0.15f;
constexpr float kAxisComponent = 0.5773502691896257f;  // 1 / sqrt(3)
constexpr double kFigureSeconds = 9.0;
constexpr double kPhaseSeconds = 1.5;

struct MoveKey {
    std::uint32_t key;
    int axis;  // 0 x, 1 y, 2 z
    float step;
};
constexpr MoveKey kLeftKeys[] = {{'W', 2, -kStep}, {'S', 2, kStep}, {'A', 0, -kStep},
                                 {'D', 0, kStep},  {'Q', 1, kStep}, {'E', 1, -kStep}};
constexpr MoveKey kRightKeys[] = {{'I', 2, -kStep}, {'K', 2, kStep}, {'J', 0, -kStep},
                                  {'L', 0, kStep},  {'U', 1, kStep}, {'O', 1, -kStep}};

// Returns a reference, so callers can add to or set the chosen component. Any index other than 0
// or 1 selects z.
float& Component(XrVector3f& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }
float& Component(XrQuaternionf& q, int axis) { return axis == 0 ? q.x : axis == 1 ? q.y : q.z; }

bool ModifierHeld() {
    return platform::isKeyDown(win::kKeyControl) || platform::isKeyDown(win::kKeyShift) ||
           platform::isKeyDown(win::kKeyMenu);
}

XrVector3f Cross(const XrVector3f& a, const XrVector3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Walks the location's next chain and passes over records of other types. The cast rests on the
// type tag, which has to match the record it heads.
template <class Write>
void ForEachVelocity(XrSpaceLocation* location, Write write) {
    for (auto* s = static_cast<XrBaseOutStructure*>(location->next); s != nullptr; s = s->next) {
        if (s->type == XR_TYPE_SPACE_VELOCITY) write(*reinterpret_cast<XrSpaceVelocity*>(s));
    }
}

}  // namespace

VirtualController::VirtualController(OpenXrRuntime& runtime) : runtime_(runtime) {
    // Only the exact text 1 switches the controller on. Otherwise hands_ stays empty, and
    // registering, reading buttons and locating all return early.
    const char* value = std::getenv("XR_ENABLE_VIRTUAL_CONTROLLER");
    enabled_ = value != nullptr && std::strcmp(value, "1") == 0;
    if (!enabled_) return;
    for (const bool isLeft : {true, false}) {
        XrPath path = XR_NULL_PATH;
        if (StringToPath(isLeft ? "/user/hand/left" : "/user/hand/right", path) != XR_SUCCESS) continue;
        VirtualHand hand;
        hand.isLeft = isLeft;
        hand.pose = {kIdentityPose.orientation, isLeft ? kLeftHandStart : kRightHandStart};
        hands_[path] = hand;
    }
}

// Remembers which hand a space follows. A path that names no hand is ignored without an error, and
// HasSpace is how a caller can tell.
void VirtualController::RegisterSpace(XrSpace space, XrPath subactionPath) {
    if (!enabled_ || space == XR_NULL_HANDLE) return;
    std::lock_guard lock(mutex_);
    if (hands_.count(subactionPath)) spaceHands_[space] = subactionPath;
}

void VirtualController::UnregisterSpace(XrSpace space) {
    if (!enabled_ || space == XR_NULL_HANDLE) return;
    std::lock_guard lock(mutex_);
    spaceHands_.erase(space);
}

bool VirtualController::HasSpace(XrSpace space) {
    if (!enabled_) return false;
    std::lock_guard lock(mutex_);
    return spaceHands_.count(space) != 0;
}

void VirtualController::GetButton(XrPath subactionPath, std::string_view text, const KeyboardSample& keys,
                                  bool& out) const {
    if (!enabled_) return;
    // Every hand reads the keyboard's select and menu keys alike.
    const bool pressed = ReadKeyboard(XR_ACTION_TYPE_BOOLEAN_INPUT, text, keys).x != 0.0f;
    // The null path asks for the hands together. A path that names no hand leaves out as the
    // caller set it.
    if (subactionPath == XR_NULL_PATH) {
        out = !hands_.empty() && pressed;
    } else if (hands_.count(subactionPath)) {
        out = pressed;
    }
}

// The caller holds mutex_. The latches make a held key toggle once. T and Y flip the same flag:
// with figure 1 running, Y stops it and selects figure 2, and the next press of Y starts that one.
void VirtualController::Update(XrTime time) {
    const bool modifierHeld = ModifierHeld();
    if (modifierHeld) {
        // With the latches cleared, a T or Y still down when the modifier is released counts as a
        // new press.
        tLatch_ = yLatch_ = false;
    } else {
        const bool t = platform::isKeyDown('T');
        if (!t) {
            tLatch_ = false;
        } else if (!tLatch_) {
            animationMode_ = 1;
            animating_ = !animating_;
            tLatch_ = true;
        }
        const bool y = platform::isKeyDown('Y');
        if (y && !yLatch_) {
            animationMode_ = 2;
            animating_ = !animating_;
        }
        yLatch_ = y;
    }
    const double seconds = static_cast<double>(time) * 1e-9;
    for (auto& [path, hand] : hands_) UpdateHand(hand, seconds, modifierHeld);
}

// The figures are computed from t alone and so drop earlier key movement; key steps add to the
// stored position and go on from where a figure stopped.
void VirtualController::UpdateHand(VirtualHand& hand, double t, bool modifierHeld) {
    const float baseX = hand.isLeft ? kLeftHandStart.x : kRightHandStart.x;
    const XrVector3f start{baseX, kLeftHandStart.y, kLeftHandStart.z};
    const auto f = [](double v) { return static_cast<float>(v); };
    if (animating_ && animationMode_ == 1) {
        hand.pose.position = {f(std::cos(8 * t)) * kRadius + start.x, f(std::sin(9 * t)) * kRadius + start.y,
                              f(std::cos(10 * t)) * kRadius + start.z};
        hand.linearVelocity = {f(-1.2 * std::sin(8 * t)), f(1.35 * std::cos(9 * t)), f(-1.5 * std::sin(10 * t))};
        // A quaternion holds half the angle, so 4t is a turn at 8 rad/s about the (1, 1, 1)
        // diagonal, and 8 * 0.57735 gives the 4.6188 per axis below. kAxisComponent keeps the
        // quaternion at unit length.
        const float s = f(std::sin(4 * t)) * kAxisComponent;
        hand.pose.orientation = {s, s, s, f(std::cos(4 * t))};
        hand.angularVelocity = {4.618802f, 4.618802f, 4.618802f};
        return;
    }
    if (animating_) {
        // Six phases of 1.5 s: a swing along x, y and z, then a turn about x, y and z.
        hand.pose = {kIdentityPose.orientation, start};
        hand.linearVelocity = hand.angularVelocity = {0.0f, 0.0f, 0.0f};
        // At t = 13 the cycle stands at 4 s, and 4 / 1.5 truncates to phase 2, the swing along z.
        const int phase = static_cast<int>(std::fmod(t, kFigureSeconds) / kPhaseSeconds);
        const float swing = phase == 1 ? f(std::sin(10 * t)) : f(std::cos(10 * t));
        const float speed = phase == 1 ? f(1.5 * std::cos(10 * t)) : f(-1.5 * std::sin(10 * t));
        if (phase < 3) {
            Component(hand.pose.position, phase) += swing * kRadius;
            Component(hand.linearVelocity, phase) = speed;
        } else {
            Component(hand.pose.orientation, phase - 3) = f(std::sin(5 * t));
            hand.pose.orientation.w = f(std::cos(5 * t));
            Component(hand.angularVelocity, phase - 3) = 10.0f;
        }
        return;
    }
    if (!modifierHeld) {
        for (const MoveKey& move : hand.isLeft ? std::span(kLeftKeys) : std::span(kRightKeys)) {
            if (platform::isKeyDown(move.key)) Component(hand.pose.position, move.axis) += move.step;
        }
    }
    hand.linearVelocity = hand.angularVelocity = {0.0f, 0.0f, 0.0f};
    hand.pose.orientation = kIdentityPose.orientation;
}

XrResult VirtualController::LocateSpace(XrSpace space, XrSpace base, XrTime time, XrSpaceLocation* location) {
    if (!enabled_) return XR_ERROR_HANDLE_INVALID;
    if (location == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // Returning before Update also keeps the hands and latches from changing while input is off.
    if (InputSwitchedOff()) {
        location->locationFlags = 0;
        ForEachVelocity(location, [](XrSpaceVelocity& v) { v.velocityFlags = 0; });
        return XR_SUCCESS;
    }
    // The copy lets the runtime calls below work on one consistent hand without holding mutex_.
    VirtualHand hand;
    {
        std::lock_guard lock(mutex_);
        Update(time);
        const auto path = spaceHands_.find(space);
        if (path == spaceHands_.end()) return XR_ERROR_HANDLE_INVALID;
        const auto found = hands_.find(path->second);
        if (found == hands_.end()) return XR_ERROR_HANDLE_INVALID;
        hand = found->second;
    }
    SpaceRecord record;
    if (!runtime_.CopySpaceRecord(space, record)) return XR_ERROR_HANDLE_INVALID;
    const XrPosef handPose = ComposeInParent(hand.pose, record.offset);
    // Local space as the base needs no conversion. Any other base is located in local space and
    // inverted: an unrotated base at x = 1 turns a hand at x = 1.2 into x = 0.2.
    XrPosef baseInLocal = kIdentityPose;
    if (const XrSpace local = runtime_.GetLocalSpace(); base != local) {
        SpaceRecord baseRecord, localRecord;
        if (!runtime_.CopySpaceRecord(base, baseRecord) || !runtime_.CopySpaceRecord(local, localRecord)) {
            return XR_ERROR_HANDLE_INVALID;
        }
        runtime_.LocateSpaceRelative(baseRecord, localRecord, time, baseInLocal, 0);
    }
    location->pose = ComposeInParent(InversePose(baseInLocal), handPose);
    location->locationFlags = XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT |
                              XR_SPACE_LOCATION_ORIENTATION_TRACKED_BIT | XR_SPACE_LOCATION_POSITION_TRACKED_BIT;
    ForEachVelocity(location, [&](XrSpaceVelocity& v) {
        v.velocityFlags = hand.velocityFlags;
        v.linearVelocity = hand.linearVelocity;
        v.angularVelocity = hand.angularVelocity;
        if (hand.velocityFlags & XR_SPACE_VELOCITY_ANGULAR_VALID_BIT) {
            // A space set off from the hand also moves when the hand turns. At (0, 10, 0) rad/s a
            // lever of (0, 0, -0.1) m adds (-1, 0, 0) m/s; swapping the operands would flip the
            // sign.
            const XrVector3f lever = RotateVector(hand.pose.orientation, record.offset.position);
            const XrVector3f extra = Cross(hand.angularVelocity, lever);
            v.linearVelocity = {v.linearVelocity.x + extra.x, v.linearVelocity.y + extra.y,
                                v.linearVelocity.z + extra.z};
        }
    });
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
