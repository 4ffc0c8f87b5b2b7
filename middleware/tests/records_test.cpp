/*
 * Pins the names, sizes, byte layout and defaults of the records that producers and readers
 * exchange, so that a changed field order, width or padding fails here. The layout tests work in
 * two directions: some place values at chosen byte offsets and read them through the fields,
 * others copy a filled or default record out as bytes and look at fixed offsets. Both go through
 * memcpy, which avoids alignment and aliasing trouble. Expected offsets are plain literals,
 * because values taken from the structs would move along with a mistake. The tests share no
 * mutable state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "middleware/records/records.hpp"

namespace {

using vaxo::zorq::records::kRecordTable;
using vaxo::zorq::records::recordSize;

// The data names and sizes the producers and readers agree on.
struct ExpectedRecord {
    const char* dataName;
    std::int32_t size;
};
constexpr ExpectedRecord kExpected[] = {
    {"HeadPose", 152},        {"DisplaySpec", 20},       {"WindowLayout", 32},
    {"LenticularLensSpec", 56}, {"XglParam", 12},        {"LfdMiscParam", 128},
    {"ShaderParam", 100},     {"LfdCameraSettings", 1},  {"ZktDeviceSettings", 1},
    {"CameraImage", 307172},  {"CameraIntrinsic", 136},  {"CameraExtrinsic", 64},
};

TEST(RecordTable, HoldsEveryRecordWithItsSizeOnce) {
    std::set<std::string> names;
    for (const auto& entry : kRecordTable) {
        // insert reports false for a name already in the set. The set comparison at the end could
        // not show a duplicate, since a set holds it once.
        EXPECT_TRUE(names.insert(std::string(entry.dataName)).second) << entry.dataName;
    }
    std::set<std::string> expectedNames;
    for (const ExpectedRecord& expected : kExpected) {
        expectedNames.insert(expected.dataName);
        EXPECT_EQ(recordSize(expected.dataName), expected.size) << expected.dataName;
    }
    // Catches a table entry that kExpected lacks; the loop above looks only for the reverse.
    EXPECT_EQ(names, expectedNames);
}

// Lookup needs the exact name: wrong case, a trailing space, a prefix and a longer name all give
// 0, the answer for no match.
TEST(RecordTable, UnknownOrNearNamesHaveNoSize) {
    for (const char* name : {"", "headpose", "HeadPose ", "Head", "CameraImages"}) {
        EXPECT_EQ(recordSize(name), 0) << '"' << name << '"';
    }
}

// Puts bytes at known offsets and reads them back through the fields.
template <typename Record>
Record fromBytes(const std::uint8_t* bytes) {
    Record record;
    std::memcpy(&record, bytes, sizeof(Record));
    return record;
}

TEST(HeadPose, TrackedIsOneByteAndTheCountersAre64Bit) {
    std::uint8_t bytes[152] = {};
    bytes[132] = 1;
    bytes[133] = 0xAA;  // padding: never part of `tracked`
    bytes[134] = 0xAA;
    bytes[135] = 0xAA;
    const std::uint64_t frame = 0x00000000DEADBEEFull;  // a 32-bit counter widened
    const std::uint64_t time = 0x0123456789ABCDEFull;
    std::memcpy(bytes + 136, &frame, 8);
    std::memcpy(bytes + 144, &time, 8);
    const float headX = 0.25f;
    const float leftEyeW = 0.5f;
    std::memcpy(bytes + 0, &headX, 4);
    // The second view starts at byte 44. Its position takes 12 bytes and three orientation floats
    // another 12, so w lies at 24 within the view, byte 68 of the record.
    std::memcpy(bytes + 44 + 24, &leftEyeW, 4);

    const auto pose = fromBytes<vaxo::zorq::head_pose::HeadPose>(bytes);
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_EQ(pose.frameNumber >> 32, 0u);
    EXPECT_EQ(pose.frameNumber, frame);
    EXPECT_EQ(pose.timestamp, time);
    EXPECT_FLOAT_EQ(pose.views[0].position[0], 0.25f);
    EXPECT_FLOAT_EQ(pose.views[1].orientation[3], 0.5f);
}

TEST(HeadPose, DefaultIsUntrackedIdentityAtTheOrigin) {
    const vaxo::zorq::head_pose::HeadPose pose;
    for (const auto& view : pose.views) {
        for (float p : view.position) EXPECT_EQ(p, 0.0f);
        EXPECT_EQ(view.orientation[0], 0.0f);
        EXPECT_EQ(view.orientation[1], 0.0f);
        EXPECT_EQ(view.orientation[2], 0.0f);
        // The quaternion keeps w last, so identity is 0, 0, 0, 1; four zeros would describe no
        // rotation.
        EXPECT_EQ(view.orientation[3], 1.0f);
        for (float f : view.fov) EXPECT_EQ(f, 0.0f);
    }
    EXPECT_EQ(pose.tracked, 0);
    EXPECT_EQ(pose.frameNumber, 0u);
    EXPECT_EQ(pose.timestamp, 0u);
}

TEST(DisplaySpec, MillimetresAreHeightFirst) {
    using vaxo::zorq::display_spec::DisplaySpec;
    std::uint8_t bytes[20];
    // Works on raw bytes because swapped millimetre fields would still pass a check made by field
    // name.
    std::memcpy(bytes, &vaxo::zorq::display_spec::kStubDisplaySpec, sizeof bytes);
    float at8 = 0.0f;
    float at12 = 0.0f;
    std::memcpy(&at8, bytes + 8, 4);
    std::memcpy(&at12, bytes + 12, 4);
    EXPECT_FLOAT_EQ(at8, 193.6224f);   // height
    EXPECT_FLOAT_EQ(at12, 344.2176f);  // width: a landscape panel
    const DisplaySpec defaults;
    EXPECT_EQ(defaults.widthPx, 800);
    EXPECT_EQ(defaults.heightPx, 600);
    EXPECT_FLOAT_EQ(defaults.heightMm, 400.0f);
    EXPECT_FLOAT_EQ(defaults.widthMm, 300.0f);
    EXPECT_FLOAT_EQ(defaults.tilt, 0.0f);
}

// The parts follow one another: display 0 to 19, lens 24 to 79, xgl 80 to 91, layout 92 to 123.
// The doubles in the lens record need 8-byte alignment, which also rounds 124 up to 128.
TEST(LfdMiscParam, SplitsIntoTheSeparateRecordsAtTheirOffsets) {
    vaxo::zorq::lfd_misc_param::LfdMiscParam misc;
    misc.displaySpec = vaxo::zorq::display_spec::kStubDisplaySpec;
    misc.lensSpec = vaxo::zorq::lenticular_lens_spec::kStubLenticularLensSpec;
    misc.xglParam = vaxo::zorq::xgl_param::kStubXglParam;
    misc.windowLayout = vaxo::zorq::window_layout::kStubWindowLayout;
    std::uint8_t bytes[128];
    std::memcpy(bytes, &misc, sizeof bytes);

    // The lens record starts after four bytes of padding, at 24 rather than 20.
    const auto lens = fromBytes<vaxo::zorq::lenticular_lens_spec::LenticularLensSpec>(bytes + 24);
    EXPECT_DOUBLE_EQ(lens.param0, 498.7);
    EXPECT_DOUBLE_EQ(lens.param4, 0.3057);
    EXPECT_FLOAT_EQ(lens.param6, 89.64f);
    EXPECT_EQ(lens.param7, 24);
    const auto xgl = fromBytes<vaxo::zorq::xgl_param::XglParam>(bytes + 80);
    EXPECT_FLOAT_EQ(xgl.param2, 9.5928783f);
    const auto layout = fromBytes<vaxo::zorq::window_layout::WindowLayout>(bytes + 92);
    EXPECT_EQ(layout.targetMonitor.left, 1920);
    EXPECT_EQ(layout.targetMonitor.right, 5760);
    EXPECT_EQ(layout.primaryMonitor.bottom, 1080);
}

TEST(CameraImage, FreshFrameIsEmptyMonochrome) {
    // Kept on the heap because the record is over 300 KB.
    auto image = std::make_unique<vaxo::zorq::camera_image::CameraImage>();
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    EXPECT_EQ(image->channels, 1);
    EXPECT_EQ(image->reserved1, 1);
    EXPECT_EQ(image->type, 0);
    // ASSERT stops at the first wrong byte instead of reporting each one.
    for (std::uint8_t b : image->data) ASSERT_EQ(b, 0);
}

TEST(ShaderParam, FallbackValuesSitAtTheirOffsets) {
    const vaxo::zorq::shader_param::ShaderParam fallback;
    std::uint8_t bytes[100];
    std::memcpy(bytes, &fallback, sizeof bytes);
    struct Case {
        std::size_t offset;
        float value;
    };
    for (const Case c : {Case{0, 0.0f}, Case{16, 0.4731f}, Case{32, 2.5921f}, Case{44, -1.0f},
                         Case{52, 2.2f}, Case{56, 25.0f}, Case{96, 0.0f}}) {
        // Starts at a value no case expects, so a zero case cannot pass without the copy.
        float value = 1234.0f;
        std::memcpy(&value, bytes + c.offset, 4);
        EXPECT_FLOAT_EQ(value, c.value) << "offset " << c.offset;
    }
    std::int32_t at12 = 0;
    std::memcpy(&at12, bytes + 12, 4);
    // Read as an integer: a float 24.0 at this offset would have other bits and fail.
    EXPECT_EQ(at12, 24);
}

}  // namespace
