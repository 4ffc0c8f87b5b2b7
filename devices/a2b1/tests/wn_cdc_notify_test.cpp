// The notification reader on a pty: eye positions and volume changes from a simulated display,
// resynchronisation after damaged frames, and the decoding into head-pose positions.
#include <a2b1/wn/wn_cdc_notify.hpp>
#include <a2b1/wn/wn_display_body.hpp>

#include <a2b1_testing/scoped_device_tree.hpp>
#include <a2b1_testing/wn_notification_simulator.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <platform/os/named_event.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <thread>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::qxz::ga_dev::xrd_usbutil::testing::ScopedDeviceTree;
using ::qxz::ga_dev::xrd_usbutil::testing::SingleComPortTree;
using ::vaxo::zorq::head_pose::HeadPose;
using testing::EyePayloadMm;
using testing::UniqueEventName;
using testing::WaitUntil;
using testing::WnNotificationSimulator;

// Must match the "COM8" that SetUp opens, as the device tree maps this number to the simulator's
// pty.
constexpr int kNotifyCom = 8;
// The sleeps in these tests are multiples of this read timeout, so they follow if it is changed.
constexpr WnNotifyTimings kFast{std::chrono::milliseconds(20)};

float panelHeight() { return WnDisplayBody().size[1]; }
float panelDepth() { return WnDisplayBody().size[2]; }

// Runs the real reader thread against a simulated display. Members are built in declaration order:
// the tree needs the pty path of the display, and the notifier needs the event name. Destruction
// runs the other way, so the notifier goes while its pty still exists.
class WnCdcNotifyOnPty : public ::testing::Test {
protected:
    WnCdcNotifyOnPty()
        : tree(SingleComPortTree(kNotifyCom, display.devicePath())),
          eventName(UniqueEventName("wn-notify")),
          notifier(eventName, kFast) {}

    // Geometry has to be set before Start, which otherwise returns kNotifyNotConfigured.
    void SetUp() override {
        ASSERT_EQ(notifier.Open("COM8"), kNotifyOk);
        notifier.SetGeometry(panelHeight(), panelDepth(), kIdentityMatrix4);
        ASSERT_EQ(notifier.Start(), kNotifyOk);
    }
    void TearDown() override { ::vaxo::platform::NamedEvent::unlink(eventName); }

    // Frames are taken on the reader's thread, so the tests poll for the expected words instead of
    // looking once after sending.
    bool payloadBecomes(const PosePayload& expected) {
        return WaitUntil([&] { return notifier.LatestPayload() == expected; });
    }

    WnNotificationSimulator display;
    ScopedDeviceTree tree;
    std::string eventName;
    WnCdcNotify notifier;
};

// Follows one frame from the pty to the decoded pose: the raw words are compared first, then the
// frame number and timestamp in the last two words and the positions derived from the rest.
TEST_F(WnCdcNotifyOnPty, EyePositionFramesBecomeTheHeadPose) {
    const PosePayload words = EyePayloadMm(30, 0, 500, -30, 0, 500, 41, 42);
    display.sendEyePositions(words);
    ASSERT_TRUE(payloadBecomes(words));

    HeadPose pose;
    notifier.DecodeHeadPose(pose);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_EQ(pose.frameNumber, 41u);
    EXPECT_EQ(pose.timestamp, 42u);
    // The display's x runs down along the panel and its y against tracking x: eyes at display
    // y 0 sit at tracking x 0, and the one at display x +30 mm is the lower one.
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(pose.views[0].position[k], (pose.views[1].position[k] + pose.views[2].position[k]) / 2, 1e-6f);
    }
    EXPECT_NEAR(pose.views[1].position[0], 0.0f, 1e-6f);
    EXPECT_LT(pose.views[1].position[1], pose.views[2].position[1]);
}

TEST_F(WnCdcNotifyOnPty, DamagedFramesArePurgedAndTheNextGoodFrameIsTaken) {
    const PosePayload first = EyePayloadMm(10, 1, 400, -10, 1, 400);
    display.sendEyePositions(first);
    ASSERT_TRUE(payloadBecomes(first));

    auto badSum = BuildEyePositionFrame(EyePayloadMm(99, 9, 900, -99, 9, 900));
    // Altering the last byte alone leaves header and body intact, so the frame can fail just on
    // its check value. The cast wraps 0xFF to 0x00, which still differs.
    badSum.back() = static_cast<std::uint8_t>(badSum.back() + 1);
    display.sendBytes(badSum);
    const std::uint8_t noise[] = {0x00, 0x13, 0x59, 0x26, 0x01, 0x02, 0x3B, 0xFF};  // foreign and unknown headers
    display.sendBytes(noise);
    // A frame cut short: the reader gets part of a body, rejects it and purges.
    const auto truncated = BuildEyePositionFrame(EyePayloadMm(77, 7, 700, -77, 7, 700));
    display.sendBytes(std::span(truncated).first(23));
    // Four read timeouts, 80 ms, let the reader give up on the cut frame. If the next frame came
    // sooner, its first bytes would be taken as the missing end and the good frame would be lost.
    std::this_thread::sleep_for(kFast.readTimeout * 4);
    // The damaged frames carried other coordinates, 99 and 77 mm, so accepting either of them
    // would show here.
    EXPECT_EQ(notifier.LatestPayload(), first);

    const PosePayload next = EyePayloadMm(12, 2, 420, -12, 2, 420);
    display.sendEyePositions(next);
    EXPECT_TRUE(payloadBecomes(next));
}

TEST_F(WnCdcNotifyOnPty, VolumeChangesWakeAWaiterOnTheNamedEvent) {
    auto waiterEvent = ::vaxo::platform::NamedEvent::open(eventName);
    ASSERT_TRUE(waiterEvent);
    // The wait runs on a thread of its own, so the volume change can be sent while a waiter is
    // pending; the three seconds bound the test if no signal comes.
    auto woke = std::async(std::launch::async, [&] { return waiterEvent->wait(std::chrono::seconds(3)); });
    display.sendVolume(12);
    ASSERT_TRUE(woke.get());
    EXPECT_TRUE(WaitUntil([&] { return notifier.LastVolume() == 12; }));

    // Two in a row: the query answers the second, and a waiter still wakes.
    display.sendVolume(20);
    display.sendVolume(21);
    EXPECT_TRUE(WaitUntil([&] { return notifier.LastVolume() == 21; }));
    // This wait starts after both changes were sent. A signal raised earlier has to be kept for
    // it, or it would run out its three seconds.
    EXPECT_TRUE(waiterEvent->wait(std::chrono::seconds(3)));
}

TEST_F(WnCdcNotifyOnPty, StopEndsTheReaderAndLaterFramesAreIgnored) {
    EXPECT_EQ(notifier.Stop(), kNotifyOk);
    // A second Stop is harmless and reports success as well.
    EXPECT_EQ(notifier.Stop(), kNotifyOk);
    display.sendEyePositions(EyePayloadMm(1, 1, 100, -1, 1, 100));
    std::this_thread::sleep_for(kFast.readTimeout * 3);
    // No frame was sent before Stop, so the payload must still be the preset one the notifier
    // starts with.
    EXPECT_EQ(notifier.LatestPayload(), kPresetPosePayload);
}

TEST(WnCdcNotify, OpenFailsForAPortThatIsNotThere) {
    const std::string name = UniqueEventName("wn-notify-absent");
    WnCdcNotify notifier(name, kFast);
    EXPECT_EQ(notifier.Open("COM93"), kNotifyOpenFailed);
    ::vaxo::platform::NamedEvent::unlink(name);
}

// Geometry is the condition tested: no port has been opened here, and Start succeeds as soon as
// the geometry is set.
TEST(WnCdcNotify, StartNeedsGeometry) {
    WnCdcNotify notifier(UniqueEventName("wn-notify-geometry"), kFast);
    EXPECT_EQ(notifier.Start(), kNotifyNotConfigured);
    notifier.SetGeometry(panelHeight(), panelDepth(), kIdentityMatrix4);
    EXPECT_EQ(notifier.Start(), kNotifyOk);
    EXPECT_EQ(notifier.Stop(), kNotifyOk);
}

// Decoding without a pty or reader thread: Apply hands the words over directly, which makes the
// results independent of timing.
class WnDecodeHeadPose : public ::testing::Test {
protected:
    WnDecodeHeadPose() : notifier(UniqueEventName("wn-decode"), kFast) {
        notifier.SetGeometry(panelHeight(), panelDepth(), kIdentityMatrix4);
    }
    // The pose passed in is what the record held before, so a test can see which fields an
    // untracked payload leaves as they were.
    HeadPose decode(const PosePayload& words, HeadPose pose = {}) {
        notifier.Apply(words);
        notifier.DecodeHeadPose(pose);
        return pose;
    }
    WnCdcNotify notifier;
};

TEST_F(WnDecodeHeadPose, SecondEyeInFrontOfThePanelCentre) {
    // Words count sixteenths of a millimetre, so 8000 is 500 mm. The second eye sits in words 0 to
    // 2 and the first in words 3 to 5; decoded positions are in metres.
    const HeadPose pose = decode({0, 0, 8000, 0, 0, 8000, 0, 0});
    ASSERT_EQ(pose.tracked, 1);
    EXPECT_NEAR(pose.views[2].position[0], 0.0f, 1e-5f);
    EXPECT_NEAR(pose.views[2].position[1], 0.27297f, 1e-5f);
    EXPECT_NEAR(pose.views[2].position[2], -0.42440f, 1e-5f);
}

TEST_F(WnDecodeHeadPose, ThePresetPayloadIsTracked) {
    const HeadPose pose = decode(kPresetPosePayload);
    EXPECT_EQ(pose.tracked, 1);
    // First eye at display (100, 3.25, 400) mm, second at (100, -3.25, 400) mm; tracking x is
    // the display's -y.
    EXPECT_NEAR(pose.views[1].position[0], -0.00325f, 1e-6f);
    EXPECT_NEAR(pose.views[2].position[0], 0.00325f, 1e-6f);
}

// The limits themselves are allowed: 32000 / 16 = 2000 mm is tracked and 32001 / 16 = 2000.0625 mm
// is not. The cases also show that one coordinate out of range in either eye drops the whole pose.
TEST_F(WnDecodeHeadPose, RangeLimitsAndTheUntrackedPayload) {
    HeadPose before = decode(EyePayloadMm(5, 5, 300, -5, 5, 300));
    ASSERT_EQ(before.tracked, 1);
    struct Case {
        const char* what;
        PosePayload words;
        bool tracked;
    };
    const Case cases[] = {
        {"first eye z of -1 mm", {0, 0, 8000, 0, 0, -16, 5, 6}, false},
        {"z of exactly 2000 mm", {0, 0, 8000, 0, 0, 32000, 5, 6}, true},
        {"z of 2000.0625 mm", {0, 0, 8000, 0, 0, 32001, 5, 6}, false},
        {"second eye z of 2000.0625 mm", {0, 0, 32001, 0, 0, 8000, 5, 6}, false},
        {"x of exactly -1000 mm", {0, 0, 8000, -16000, 0, 8000, 5, 6}, true},
        {"y of 1000.0625 mm", {0, 16001, 8000, 0, 0, 8000, 5, 6}, false},
    };
    for (const auto& c : cases) {
        const HeadPose after = decode(c.words, before);
        EXPECT_EQ(after.tracked, c.tracked ? 1 : 0) << c.what;
        if (!c.tracked) {
            // Nothing but the flag changes.
            EXPECT_EQ(after.views[1].position[2], before.views[1].position[2]) << c.what;
            EXPECT_EQ(after.frameNumber, before.frameNumber) << c.what;
        }
    }
    // Eyes of the first eye all zero: not tracked, but words 6 and 7 are carried.
    const HeadPose lost = decode({1, 2, 3, 0, 0, 0, -1, 9}, before);
    EXPECT_EQ(lost.tracked, 0);
    EXPECT_EQ(lost.frameNumber, 0xFFFFFFFFu);
    EXPECT_EQ(lost.timestamp, 9u);
    EXPECT_EQ(lost.views[2].position[2], before.views[2].position[2]);
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
