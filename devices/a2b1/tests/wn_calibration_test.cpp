// The records the MORV-B1 node fills from the display's calibration blocks, and the settings
// provider's answers that need no display.
#include <a2b1/wn/wn_calibration.hpp>
#include <a2b1/wn/wn_settings_provider.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace com::vaxo::zkt::small_dev {
namespace {

// Copies byte by byte because the packed fields sit at odd offsets such as 25 and 41, where a
// typed store would be misaligned. The caller must keep offset plus the size of T inside the
// block.
template <typename T>
void putAt(CalibrationBytes& block, std::size_t offset, T value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

TEST(WnCalibration, PackedBlockFieldsLandInTheirRecords) {
    CalibrationBytes b128{}, b384{}, b512{};
    // Distinct values per field make a mixed-up offset visible. The literal's type matters, as it
    // sets how many bytes are written: 4 for 1.5f and 8 for 0.1.
    putAt(b128, 0, 1.5f);
    putAt(b128, 4, 2.5f);
    putAt(b128, 8, 3.5f);
    putAt(b128, 12, 31.0f);
    putAt(b384, 0, std::int32_t{-7});
    putAt(b384, 25, 30.5f);
    putAt(b384, 29, 91.0f);
    putAt(b384, 41, 0.1);
    putAt(b384, 49, 0.2);
    putAt(b384, 57, 0.3);
    putAt(b384, 65, 2.0);
    putAt(b384, 73, 0.5);
    for (std::size_t i = 0; i < 10; ++i) putAt(b512, 4 * i, static_cast<float>(i) - 4.0f);

    WnCalibrationRecords r;
    ApplyCalibration(b128, b384, b512, r);
    EXPECT_EQ(r.xgl.param0, 1.5f);
    EXPECT_EQ(r.xgl.param2, 3.5f);
    // The first float of block 128 feeds two records: xgl keeps it, and the shader takes it as its
    // starting compensated value.
    EXPECT_EQ(r.shader.compensatedXgl, 1.5f);
    EXPECT_EQ(r.shader.param2, 3.5f);
    EXPECT_EQ(r.shader.referenceTemperature, 31.0f);
    EXPECT_EQ(r.shader.param3, -7);
    EXPECT_EQ(r.lens.param7, -7);
    EXPECT_EQ(r.lens.param5, 30.5f);
    EXPECT_EQ(r.shader.param5, 30.5f / 1000.0f);
    EXPECT_EQ(r.shader.param6, 91.0f / 1000.0f);
    // Lens doubles keep float precision.
    EXPECT_EQ(r.lens.param0, static_cast<double>(0.1f));
    // 0.1 has no exact binary form, so the float and double versions differ; a value such as 0.5
    // could not show the narrowing.
    EXPECT_NE(r.lens.param0, 0.1);
    EXPECT_EQ(r.lens.param4, 0.5);
    EXPECT_EQ(r.shader.param4, 0.2f);
    // Both come from the lens value 2.0 at offset 65: param7 is its reciprocal, 0.5, and param8
    // its square, 4.0.
    EXPECT_EQ(r.shader.param7, 0.5f);
    EXPECT_EQ(r.shader.param8, 4.0f);
    EXPECT_EQ(r.shader.param9, 1.0f);  // constants stay
    EXPECT_EQ(r.shader.param13, 2.2f);
    EXPECT_EQ(r.shader.constants[0], -4.0f);
    EXPECT_EQ(r.shader.constants[9], 5.0f);
}

// A zero lens value has no reciprocal, so param7 keeps its preset, whereas the square is still
// computed and becomes 0.
TEST(WnCalibration, ZeroLensValueLeavesTheReciprocalAlone) {
    CalibrationBytes b128{}, b384{}, b512{};
    WnCalibrationRecords r;
    ApplyCalibration(b128, b384, b512, r);
    EXPECT_EQ(r.shader.param7, 0.621118f);
    EXPECT_EQ(r.shader.param8, 0.0f);
}

TEST(WnCalibration, EyeTransformIsTheFirstSixteenFloats) {
    CalibrationBytes b256{};
    for (std::size_t i = 0; i < 16; ++i) putAt(b256, 4 * i, static_cast<float>(i));
    const Matrix4 m = EyeTransformOf(b256);
    EXPECT_EQ(m[1], 1.0f);
    EXPECT_EQ(m[15], 15.0f);
    // Sixteen floats need 64 bytes; with 63 the function falls back to the identity matrix instead
    // of reading past the span.
    EXPECT_EQ(EyeTransformOf(std::span(b256).first(63)), kIdentityMatrix4);
}

TEST(WnSettingsProviderAlone, AnswersWithoutADisplayOnlyWhatNeedsNone) {
    WnSettingsProvider provider;
    std::uint8_t out[4] = {1, 2, 3, 4};
    EXPECT_TRUE(provider.DoesSupportGet("wn-temperature"));
    // With no node attached the provider answers 25 degrees. Once a callback is set, its double is
    // narrowed to float; 41.25 survives that exactly.
    ASSERT_TRUE(provider.GetValue("wn-temperature", out));
    float celsius = 0;
    std::memcpy(&celsius, out, sizeof celsius);
    EXPECT_EQ(celsius, 25.0f);

    provider.SetNode([] { return 41.25; });
    ASSERT_TRUE(provider.GetValue("wn-temperature", out));
    std::memcpy(&celsius, out, sizeof celsius);
    EXPECT_EQ(celsius, 41.25f);
    std::uint8_t small[2] = {7, 7};
    // A 2-byte buffer cannot take the 4-byte float: the query fails and the buffer keeps its
    // contents.
    EXPECT_FALSE(provider.GetValue("wn-temperature", small));
    EXPECT_EQ(small[0], 7);

    const float value = 10.0f;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&value);
    // A supported key is not the same as an answered one: brightness needs a display for both
    // directions, and enable-stereo claims support for reading but yields no value.
    EXPECT_FALSE(provider.SetValue("ga-display-brightness", {bytes, sizeof value}));
    EXPECT_FALSE(provider.GetValue("ga-display-brightness", out));
    EXPECT_TRUE(provider.DoesSupportSet("enable-stereo"));
    EXPECT_TRUE(provider.DoesSupportGet("enable-stereo"));
    EXPECT_FALSE(provider.GetValue("enable-stereo", out));
    EXPECT_FALSE(provider.DoesSupportGet("ga-display-pq-reset"));
    EXPECT_FALSE(provider.DoesSupportSet("ga-display-software-version"));
    EXPECT_FALSE(provider.DoesSupportSet("wn-temperature"));
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
