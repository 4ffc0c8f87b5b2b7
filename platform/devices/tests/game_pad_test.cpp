/*
 * Checks how Linux evdev events become XInput-style pad state, and how simulated pads are read and
 * rumbled. The mapping tests pass applyEvent a type, code and value along with the device's axis
 * ranges, and compare the GamePadState it updates in place. The last test sets up pads through a
 * SimulatedGamePads object and then goes through readGamePad and setGamePadVibration, which are
 * given a pad index and not that object. Its block ends the object's life before the check that a
 * vanished name connects nothing.
 */
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>

#include "../src/game_pad/evdev_pad_mapping.hpp"
#include "platform/devices/game_pad.hpp"
#include "platform/os/process.hpp"
#include "platform/simulated/simulated_game_pads.hpp"

namespace vaxo::platform {
namespace {

// A pad as the Xbox driver describes it: 16-bit sticks, 10-bit triggers, a hat.
evdev::AxisRanges XboxRanges() {
    // Axes not set below keep an all-zero range, which counts as having none.
    evdev::AxisRanges ranges{};
    for (int code : {ABS_X, ABS_Y, ABS_RX, ABS_RY}) ranges[code] = {-32768, 32767};
    for (int code : {ABS_Z, ABS_RZ}) ranges[code] = {0, 1023};
    for (int code : {ABS_HAT0X, ABS_HAT0Y}) ranges[code] = {-1, 1};
    return ranges;
}

TEST(EvdevPadMapping, EventsBecomeXInputButtonsSticksAndTriggers) {
    const auto ranges = XboxRanges();
    // The expected values fill GamePadState in the order buttons, left and right trigger, then
    // left X, Y and right X, Y; what is omitted is zero. Trigger 512 of 1023 is 127.6 on a scale
    // of 255, so 128 is expected, not the truncated 127. Stick Y at -32768 must give 32767, since
    // plain negation would give 32768, which does not fit 16 bits. Events with {} have no
    // counterpart and leave the state untouched.
    const struct {
        std::uint16_t type, code;
        std::int32_t value;
        GamePadState expected;
    } cases[] = {
        {EV_KEY, BTN_A, 1, {kPadA}},
        {EV_KEY, BTN_B, 1, {kPadB}},
        {EV_KEY, BTN_X, 1, {kPadX}},
        {EV_KEY, BTN_Y, 1, {kPadY}},
        {EV_KEY, BTN_TL, 1, {kPadLeftShoulder}},
        {EV_KEY, BTN_TR, 1, {kPadRightShoulder}},
        {EV_KEY, BTN_SELECT, 1, {kPadBack}},
        {EV_KEY, BTN_START, 1, {kPadStart}},
        {EV_KEY, BTN_THUMBL, 1, {kPadLeftThumb}},
        {EV_KEY, BTN_THUMBR, 1, {kPadRightThumb}},
        {EV_KEY, BTN_DPAD_DOWN, 1, {kPadDpadDown}},
        {EV_KEY, BTN_MODE, 1, {}},
        {EV_ABS, ABS_HAT0X, -1, {kPadDpadLeft}},
        {EV_ABS, ABS_HAT0X, 1, {kPadDpadRight}},
        {EV_ABS, ABS_HAT0Y, -1, {kPadDpadUp}},
        {EV_ABS, ABS_HAT0Y, 1, {kPadDpadDown}},
        {EV_ABS, ABS_X, 32767, {0, 0, 0, 32767}},
        {EV_ABS, ABS_X, -32768, {0, 0, 0, -32768}},
        {EV_ABS, ABS_RX, 1000, {0, 0, 0, 0, 0, 1000}},
        // Linux sticks point down, XInput's up.
        {EV_ABS, ABS_Y, 32767, {0, 0, 0, 0, -32768}},
        {EV_ABS, ABS_RY, -32768, {0, 0, 0, 0, 0, 0, 32767}},
        {EV_ABS, ABS_Z, 1023, {0, 255}},
        {EV_ABS, ABS_RZ, 512, {0, 0, 128}},
        // Out of the device's own range: clamped.
        {EV_ABS, ABS_Z, 5000, {0, 255}},
        {EV_ABS, ABS_THROTTLE, 100, {}},
        {EV_REL, REL_X, 5, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + ":" + std::to_string(c.code) + "=" + std::to_string(c.value));
        // A fresh state per case, because applyEvent changes only what its event concerns and
        // earlier buttons would stay set.
        GamePadState state;
        evdev::applyEvent(state, c.type, c.code, c.value, ranges);
        EXPECT_EQ(state.buttons, c.expected.buttons);
        EXPECT_EQ(state.leftTrigger, c.expected.leftTrigger);
        EXPECT_EQ(state.rightTrigger, c.expected.rightTrigger);
        EXPECT_EQ(state.thumbLX, c.expected.thumbLX);
        EXPECT_EQ(state.thumbLY, c.expected.thumbLY);
        EXPECT_EQ(state.thumbRX, c.expected.thumbRX);
        EXPECT_EQ(state.thumbRY, c.expected.thumbRY);
    }
}

TEST(EvdevPadMapping, ReleasesClearOnlyTheirOwnBitAndAnAxisWithoutARangeReadsZero) {
    auto ranges = XboxRanges();
    GamePadState state;
    for (int code : {BTN_A, BTN_B}) evdev::applyEvent(state, EV_KEY, code, 1, ranges);
    // The hat's direction shares the buttons word with A and B, so the releases below can show a
    // wrongly cleared neighbour.
    evdev::applyEvent(state, EV_ABS, ABS_HAT0X, 1, ranges);
    evdev::applyEvent(state, EV_KEY, BTN_A, 0, ranges);
    EXPECT_EQ(state.buttons, kPadB | kPadDpadRight);
    // A hat has no separate release event: value 0 means centred and must drop the direction bit
    // while B stays held.
    evdev::applyEvent(state, EV_ABS, ABS_HAT0X, 0, ranges);
    EXPECT_EQ(state.buttons, kPadB);
    // With minimum and maximum both 0 there is no span to scale by, so 12345 must read as 0.
    ranges[ABS_X] = {};
    evdev::applyEvent(state, EV_ABS, ABS_X, 12345, ranges);
    EXPECT_EQ(state.thumbLX, 0);
}

TEST(SimulatedGamePads, ConnectedPadsAreReadAndTheirRumbleIsKept) {
    // The process id keeps test processes running side by side from sharing a block.
    const std::string name = "game-pads-test-" + std::to_string(currentProcessId());
    GamePadState state;
    {
        SimulatedGamePads pads(name);
        EXPECT_FALSE(readGamePad(0, state));
        pads.connect(2, true);
        pads.setState(2, {kPadA | kPadY, 40, 200, -5, 6, 7, -8});
        EXPECT_FALSE(readGamePad(1, state));
        ASSERT_TRUE(readGamePad(2, state));
        EXPECT_EQ(state.buttons, kPadA | kPadY);
        EXPECT_EQ(state.leftTrigger, 40);
        EXPECT_EQ(state.rightTrigger, 200);
        EXPECT_EQ(state.thumbLX, -5);
        EXPECT_EQ(state.thumbRY, -8);
        // One below the first valid index and one past the last.
        for (int index : {-1, kGamePadCount}) {
            EXPECT_FALSE(readGamePad(index, state));
            EXPECT_FALSE(setGamePadVibration(index, {1, 1}));
        }

        // Index 0 is in range but has no pad connected, so the rumble is refused.
        EXPECT_FALSE(setGamePadVibration(0, {1, 2}));
        // Full speed on one motor and none on the other shows that the whole 16-bit range survives
        // and the two are not swapped.
        ASSERT_TRUE(setGamePadVibration(2, {65535, 0}));
        EXPECT_EQ(pads.vibrationWrites(2), 1u);
        EXPECT_EQ(pads.vibration(2).leftMotorSpeed, 65535);
        EXPECT_EQ(pads.vibration(2).rightMotorSpeed, 0);

        pads.connect(2, false);
        EXPECT_FALSE(readGamePad(2, state));
    }
    // A named block that is gone connects nothing (and never falls back to the real pads).
    setenv(kSimulatedGamePadsVariable, name.c_str(), 1);
    EXPECT_FALSE(readGamePad(2, state));
    // Cleared so that later tests in this process do not look for the vanished block.
    unsetenv(kSimulatedGamePadsVariable);
}

}  // namespace
}  // namespace vaxo::platform
