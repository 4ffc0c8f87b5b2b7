// Parsing of the MORV-B1 notification frames: only whole frames of the announced length with a
// good sum pass, and nothing is read past the bytes given.
#include <a2b1/wn/wn_notification_frame.hpp>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace com::vaxo::zkt::small_dev {
namespace {

// Checks the notification frames in both directions: the builders must produce exact bytes, and
// the parser must return the same values and refuse whatever is damaged, cut, extended or random.
// A frame is 0x59, a length byte equal to the whole size less 2, the fixed bytes 1 and 2, an id,
// the data and a closing sum byte. The tests copy built frames into vectors so that single bytes
// can be changed and lengths cut exactly.
std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

TEST(WnNotificationFrame, BuildsTheFramesTheDisplaySends) {
    const auto eye = BuildEyePositionFrame({1, -1, 0x01020304, 0, 0, 0, 0, 0});
    // 0x26 is 38, so the whole frame has 40 bytes: 7 before the payload, eight words of 4 bytes,
    // and the sum.
    EXPECT_EQ(bytesOf(std::span(eye).first(5)), (std::vector<std::uint8_t>{0x59, 0x26, 0x01, 0x02, 0x3A}));
    // Words start at byte 7 with the low byte first, so 0x01020304 travels as 4, 3, 2, 1.
    EXPECT_EQ(bytesOf(std::span(eye).subspan(7, 12)),
              (std::vector<std::uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    const auto volume = BuildAudioVolumeFrame(17);
    // The sum leaves out the leading 0x59: 8 + 1 + 2 + 63 + 17 = 91.
    EXPECT_EQ(bytesOf(volume), (std::vector<std::uint8_t>{0x59, 0x08, 0x01, 0x02, 0x3F, 0, 0, 0, 17,
                                                           static_cast<std::uint8_t>(0x08 + 1 + 2 + 0x3F + 17)}));
}

TEST(WnNotificationFrame, GoodFramesDecode) {
    // Includes the largest and smallest 32-bit values, to show that sign and high bits survive the
    // round trip.
    const PosePayload words{-7, 2, 3, 4, 5, 6, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000u)};
    const auto eye = BuildEyePositionFrame(words);
    const auto parsed = ParseNotificationFrame(eye);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(std::get<PosePayload>(*parsed), words);

    const auto volume = BuildAudioVolumeFrame(29);
    const auto v = ParseNotificationFrame(volume);
    ASSERT_TRUE(v);
    EXPECT_EQ(std::get<AudioVolume>(*v).volume, 29);
}

TEST(WnNotificationFrame, DamagedFramesAreRejected) {
    const auto good = bytesOf(BuildEyePositionFrame(kPresetPosePayload));
    struct Case {
        const char* what;
        std::size_t at;
        int delta;
    };
    // The sum is not corrected after a change. Byte 0 lies outside the sum, so only the header
    // check can catch that case, while the payload case depends on the sum alone.
    const Case cases[] = {
        {"sum off by one", 39, 1},    {"header", 0, 1},       {"length byte", 1, 1},
        {"fixed byte", 2, 1},          {"frame class", 3, -1}, {"notification id", 4, 1},
        {"payload byte", 20, 1},
    };
    for (const auto& c : cases) {
        auto frame = good;
        frame[c.at] = static_cast<std::uint8_t>(frame[c.at] + c.delta);
        EXPECT_FALSE(ParseNotificationFrame(frame)) << c.what;
    }
    // Bytes 5 and 6 are not part of the checks, but they are part of the sum.
    auto unchecked = good;
    unchecked[5] = 0xAB;
    // Byte 5 was zero, so adding 0xAB restores the sum; the cast keeps it to 8 bits.
    unchecked.back() = static_cast<std::uint8_t>(unchecked.back() + 0xAB);
    EXPECT_TRUE(ParseNotificationFrame(unchecked));
}

TEST(WnNotificationFrame, EveryTruncationAndExtensionIsRejected) {
    for (const auto& frame : {bytesOf(BuildEyePositionFrame(kPresetPosePayload)), bytesOf(BuildAudioVolumeFrame(3))}) {
        // Starts at 0, so empty input is covered too.
        for (std::size_t n = 0; n < frame.size(); ++n) {
            // A copy of exactly n bytes, so that ASan sees any read past them.
            const std::vector<std::uint8_t> cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n));
            EXPECT_FALSE(ParseNotificationFrame(cut)) << n;
        }
        auto longer = frame;
        longer.push_back(0);
        EXPECT_FALSE(ParseNotificationFrame(longer));
    }
    // The id is the fifth byte, so four bytes cannot determine a shape, however good they look.
    EXPECT_FALSE(NotificationShapeOf(std::vector<std::uint8_t>{0x59, 0x26, 0x01, 0x02}));
    EXPECT_FALSE(CheckFrameSum(std::vector<std::uint8_t>{0x59, 0x00}));
}

TEST(WnNotificationFrame, RandomBytesNeverPassUnlessTheyFormAFrame) {
    // A fixed seed gives the same frames on each run, so a failure can be repeated.
    std::mt19937 random(1234);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 48);
    for (int i = 0; i < 20000; ++i) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length(random)));
        for (auto& b : bytes) b = static_cast<std::uint8_t>(byte(random));
        // Most random frames start right, to reach the length and sum checks.
        if (bytes.size() >= 5 && i % 2 == 0) {
            // Even values of i alternate between the two shapes: 0 takes the first, 2 the second,
            // 4 the first again.
            const auto& shape = kNotificationShapes[static_cast<std::size_t>(i / 2) % 2];
            bytes[0] = 0x59;
            bytes[1] = static_cast<std::uint8_t>(shape.frameBytes - 2);
            bytes[2] = 1;
            bytes[3] = 2;
            bytes[4] = shape.id;
        }
        const auto parsed = ParseNotificationFrame(bytes);
        // Chance may produce a valid frame, so passing is allowed, but then the length and the sum
        // must agree with the separate checks.
        if (parsed) {
            const auto shape = NotificationShapeOf(bytes);
            ASSERT_TRUE(shape);
            EXPECT_EQ(bytes.size(), shape->frameBytes);
            EXPECT_TRUE(CheckFrameSum(bytes));
        }
    }
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
