/*
 * Checks the builders that prepare correction tables and pass sizes, along with their gamma,
 * clipping and kernel helpers. The look-up tables have 256 x 256 entries reached through
 * LutIndex(own, other): XglParameterBuilder gives a corrected level and
 * XglAndDRpre_LUT_gray_ParameterBuilder a difference. The map builders turn a panel size into one
 * parameter set per tag, halving the size step by step. Many expected values are written out as
 * numbers, so a change in rounding or tag order makes a test fail.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "compositor/xgl_builders.hpp"
#include "support/middleware_test_support.hpp"
#include "support/scope_sequence.hpp"

namespace vaxo::zorq::xgl {
namespace {

// Each builder operation shows in a trace under its class and name; the helpers under their own.
TEST(XglBuilderTraces, EveryOperationOpensItsScope) {
    const std::int32_t boxSizes[8] = {3, 3, 5, 5, 3, 3, 5, 5};
    const std::int32_t pickValues[2] = {3, 3};
    const struct {
        std::function<void()> call;
        std::vector<std::string> scopes;
    } cases[] = {
        {[&] { BoxBlurParameterMapBuilder(64, 32, boxSizes).Build(); },
         {"BoxBlurParameterMapBuilder::BoxBlurParameterMapBuilder", "BoxBlurParameterMapBuilder::Build",
          "BoxBlurParameterMapBuilder::BuildBoxBlurParameter", "BoxBlurParameterMapBuilder::GetScaledSize",
          "BoxBlurParameterMapBuilder::GetBoxSize"}},
        {[&] { DR_pick_min_MapBuilder(64, 32, pickValues).Build(); },
         {"DR_pick_min_MapBuilder::DR_pick_min_MapBuilder", "DR_pick_min_MapBuilder::Build",
          "DR_pick_min_MapBuilder::BuildParameter", "DR_pick_min_MapBuilder::GetScaledSize"}},
        {[] { Gaussian3x3Parameter(1.0f); }, {"GaussianParameter::GaussianParameter"}},
        {[] { LutBuilderParameters::FromDrawSettings(DefaultXglDrawSettings()); },
         {"LutBuilderParameters::FromDrawSettings"}},
        {[] { iGamma(0.5, 2.2, 1.0, 255.0); }, {"iGamma", "Gamma"}},
        {[] { Clip0_255(300); }, {"Clip0_255"}},
        {[] { GetRenderingPass(3); }, {"GetRenderingPass"}},
        {[] { ShaderDependencies(); }, {"ShaderDependencies::ShaderDependencies"}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(testing::OpenedInOrder(middleware_test::tracedScopes(c.call), c.scopes)) << c.scopes.front();
    }
}

// A negative expectation means the value is not checked: {0, 128, -1, 13.0f} tests just the
// difference, {64, 192, 62, -1.0f} just the corrected level.
struct LutCase {
    int own, other;
    int deconvolution;
    float difference;
};

// Reference entries for the built-in draw settings.
constexpr LutCase kReferenceEntries[] = {
    {255, 0, 255, 1.0f}, {0, 255, 0, 25.0f}, {200, 10, 201, 0.0f}, {64, 192, 62, -1.0f},
    {10, 200, 0, 10.0f}, {0, 128, -1, 13.0f},
};

// The tables are built once for the suite, not again for each test; since they are static and
// shared, tests must read them without changing them.
class LookUpTables : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto p = LutBuilderParameters::FromDrawSettings(DefaultXglDrawSettings());
        deconvolution_ = XglParameterBuilder{p}.Build();
        difference_ = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
    }
    static inline std::vector<std::uint8_t> deconvolution_;
    static inline std::vector<float> difference_;
};

TEST_F(LookUpTables, ReferenceEntriesOfTheBuiltInSettings) {
    ASSERT_EQ(deconvolution_.size(), 65536u);
    ASSERT_EQ(difference_.size(), 65536u);
    for (const auto& c : kReferenceEntries) {
        SCOPED_TRACE("own " + std::to_string(c.own) + " other " + std::to_string(c.other));
        if (c.deconvolution >= 0) {
            EXPECT_EQ(deconvolution_[LutIndex(c.own, c.other)], c.deconvolution);
        }
        if (c.difference >= 0) {
            EXPECT_EQ(difference_[LutIndex(c.own, c.other)], c.difference);
        }
    }
}

// With own and other equal, mixing changes nothing, so the table must return the level itself and
// a difference of 0.
TEST_F(LookUpTables, EqualLevelsNeedNoCorrection) {
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(deconvolution_[LutIndex(i, i)], i) << i;
        EXPECT_EQ(difference_[LutIndex(i, i)], 0.0f) << i;
    }
}

TEST(LookUpTableSettings, LinearGammaTruncatesWithoutRounding) {
    // Own 255 against other 0 with full mixing leaves half the light: 127.5 truncates to 127.
    LutBuilderParameters p;
    p.gamma = 1.0;
    p.ratio = 0.5;
    const auto difference = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
    EXPECT_EQ(difference[LutIndex(255, 0)], 128.0f);  // 255 - 127
    // At gamma 2.2 the expected value adds 0.5 before the cast, so it rounds to nearest, unlike
    // the truncation at gamma 1.
    p.gamma = 2.2;
    const auto rounded = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
    EXPECT_EQ(rounded[LutIndex(255, 0)], float(255 - int(iGamma(0.5, 2.2, 1, 255) + 0.5)));
}

// At a ratio of 0.5 both views receive the same half-and-half light, so the two levels cannot be
// solved for, and they are expected back unchanged.
TEST(LookUpTableSettings, EqualMixingLeavesLevelsUnchangedInsteadOfDividingByZero) {
    LutBuilderParameters p;
    p.ratio = 0.5;
    for (int scale : {0, 1}) {
        p.scaleToRange = scale;
        const auto deconvolution = XglParameterBuilder{p}.Build();
        // Steps of 51 and 17 divide 255, so both ends are included: 6 x 16 = 96 pairs for each
        // scale setting.
        for (int j = 0; j < 256; j += 51)
            for (int i = 0; i < 256; i += 17) EXPECT_EQ(deconvolution[LutIndex(i, j)], i) << i << "," << j;
        const auto difference = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
        // Infinity and NaN both fail here. ASSERT stops at the first one instead of reporting
        // thousands.
        for (float e : difference) ASSERT_TRUE(std::isfinite(e));
    }
}

TEST(LookUpTableSettings, ThresholdAndDropPositiveFilterTheDifference) {
    LutBuilderParameters p;
    p.threshold = 12;
    auto table = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
    EXPECT_EQ(table[LutIndex(0, 128)], 13.0f);
    EXPECT_EQ(table[LutIndex(10, 200)], 0.0f);  // 10 is not above the threshold
    // Reset so that the sign filter is tested alone; a small entry would otherwise be zeroed by
    // the threshold of 12 anyway.
    p.threshold = 0;
    p.dropPositive = 1;
    table = XglAndDRpre_LUT_gray_ParameterBuilder{p}.Build();
    EXPECT_EQ(table[LutIndex(255, 0)], 0.0f);  // own level seen too dark: e > 0
    EXPECT_EQ(table[LutIndex(0, 255)], 25.0f);
}

TEST(BoxBlurParameters, TableForThePanelSize) {
    // Each pair of tags halves the size, and groups cover 16 pixels, rounded up: 1080 / 16 = 67.5
    // gives 68, and 135 / 16 = 8.4 gives 9. Even tags have resize factor 2, so their output is
    // twice the size.
    const BoxBlurParameter expected[8] = {
        {1920, 1080, 120, 68, 1, 2, 3, 3840, 2160}, {1920, 1080, 120, 68, 1, 1, 3, 1920, 1080},
        {960, 540, 60, 34, 1, 2, 3, 1920, 1080},    {960, 540, 60, 34, 1, 1, 3, 960, 540},
        {480, 270, 30, 17, 1, 2, 5, 960, 540},      {480, 270, 30, 17, 1, 1, 5, 480, 270},
        {240, 135, 15, 9, 1, 2, 5, 480, 270},       {240, 135, 15, 9, 1, 1, 5, 240, 135},
    };
    const auto& s = DefaultXglDrawSettings();
    std::int32_t sizes[8];
    // Joins the halves in the order the builder expects: even sizes in 0 to 3, odd sizes in 4 to
    // 7.
    std::copy(s.evenBoxSizes.begin(), s.evenBoxSizes.end(), sizes);
    std::copy(s.oddBoxSizes.begin(), s.oddBoxSizes.end(), sizes + 4);
    const auto map = BoxBlurParameterMapBuilder(3840, 2160, sizes).Build();
    ASSERT_EQ(map.size(), 8u);
    for (int t = 0; t < 8; ++t) {
        const auto& got = map.at(static_cast<BoxBlurParameter::Tag>(t));
        const auto& want = expected[t];
        SCOPED_TRACE(t);
        EXPECT_EQ(std::tie(got.width, got.height, got.groupsX, got.groupsY, got.groupsZ, got.resizeFactor, got.boxSize,
                           got.outputWidth, got.outputHeight),
                  std::tie(want.width, want.height, want.groupsX, want.groupsY, want.groupsZ, want.resizeFactor,
                           want.boxSize, want.outputWidth, want.outputHeight));
    }
    EXPECT_EQ(BoxBlurParameterMapBuilder::GetScaledSize(2160, BoxBlurParameter::Tag::T6), 135);
}

// Tag t takes sizes[t / 2], with 4 added to the index for an odd tag: tag 5 reads index 2 + 4 = 6,
// which is 13. The eight values differ, so a swapped half would show.
TEST(BoxBlurParameters, BoxSizesComeFromEvenAndOddHalves) {
    const std::int32_t sizes[8] = {1, 2, 3, 4, 11, 12, 13, 14};
    const BoxBlurParameterMapBuilder builder(64, 64, sizes);
    const int expected[8] = {1, 11, 2, 12, 3, 13, 4, 14};
    for (int t = 0; t < 8; ++t) EXPECT_EQ(builder.GetBoxSize(static_cast<BoxBlurParameter::Tag>(t)), expected[t]);
}

TEST(BoxBlurParameters, TagsOutsideTheTableAreRejected) {
    const std::int32_t sizes[8] = {};
    const BoxBlurParameterMapBuilder builder(64, 64, sizes);
    EXPECT_THROW(
        {
            try {
                // Valid tags are 0 to 7. The inner catch checks the message and rethrows, because
                // EXPECT_THROW sees just the type.
                builder.BuildBoxBlurParameter(static_cast<BoxBlurParameter::Tag>(8));
            } catch (const std::runtime_error& e) {
                EXPECT_STREQ(e.what(), "Unexpected BoxBlurParameter::Tag.");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_THROW(DR_pick_min_MapBuilder::GetScaledSize(64, static_cast<DR_pick_min_Parameter::Tag>(4)),
                 std::runtime_error);
}

TEST(PickMinParameters, TableForThePanelSize) {
    const auto& s = DefaultXglDrawSettings();
    const auto map = DR_pick_min_MapBuilder(3840, 2160, s.pickMinValues.data()).Build();
    // Tag t halves the panel t + 1 times, so tag 3 gives 3840 / 16 = 240.
    const int sizes[4][2] = {{1920, 1080}, {960, 540}, {480, 270}, {240, 135}};
    ASSERT_EQ(map.size(), 4u);
    for (int t = 0; t < 4; ++t) {
        const auto& p = map.at(static_cast<DR_pick_min_Parameter::Tag>(t));
        const int w = sizes[t][0], h = sizes[t][1];
        EXPECT_EQ(std::tie(p.width, p.height, p.width2, p.height2, p.doubleWidth, p.doubleHeight, p.firstValue,
                           p.secondValue),
                  std::make_tuple(w, h, w, h, 2 * w, 2 * h, 3, 3));
    }
}

template <class Kernel>
void ExpectNormalisedWithCentreLargest(const Kernel& kernel) {
    float sum = 0, largest = 0;
    for (const auto& slot : kernel.Get()) {
        sum += slot[0];
        largest = std::max(largest, slot[0]);
        EXPECT_EQ(slot[1], 0.0f);
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // The centre is the middle slot of an odd count: index 4 of 9, or 12 of 25. The comparison can
    // be exact, as largest is a copy of one slot.
    EXPECT_EQ(kernel.Get()[kernel.Get().size() / 2][0], largest);
}

TEST(GaussianKernels, WeightsAreNormalisedAndPeakInTheCentre) {
    const Gaussian3x3Parameter wide(10.0f);
    ExpectNormalisedWithCentreLargest(wide);
    for (const auto& slot : wide.Get()) EXPECT_NEAR(slot[0], 1.0f / 9.0f, 2e-3f);
    const Gaussian5x5Parameter narrow(2.0f);
    ExpectNormalisedWithCentreLargest(narrow);
    // Row by row: (-2, -2) and (2, 2) are corners, (0, -1) sits next to the centre.
    EXPECT_FLOAT_EQ(narrow.Get()[0][0], narrow.Get()[24][0]);
    // (0, -1) is at (0 + 2) * 5 + (-1 + 2) = 11, with the farther (0, -2) before it at 10.
    EXPECT_GT(narrow.Get()[11][0], narrow.Get()[10][0]);
}

TEST(RenderingPassSelection, LevelsMapToPassesAndUnknownLevelsDisableCorrection) {
    struct Case {
        std::int32_t level, kind;
        bool enabled;
    };
    // Levels 2, 3 and 4 give kinds 0, 1 and 2. Kind 0 is also what a disabled pass has, so callers
    // must look at enabled as well.
    const Case cases[] = {{0, 0, false}, {1, 0, false}, {2, 0, true}, {3, 1, true},
                          {4, 2, true},  {5, 0, false}, {-1, 0, false}, {INT32_MAX, 0, false}};
    for (const auto& c : cases) {
        const RenderingPass pass = GetRenderingPass(c.level);
        EXPECT_EQ(pass.kind, c.kind) << c.level;
        EXPECT_EQ(pass.enabled, c.enabled) << c.level;
    }
}

TEST(NumericHelpers, ClipAndGamma) {
    EXPECT_EQ(Clip0_255(256), 255);
    EXPECT_EQ(Clip0_255(255), 255);
    EXPECT_EQ(Clip0_255(7), 7);
    EXPECT_DOUBLE_EQ(Gamma(255, 2.2, 255, 1), 1.0);
    // The ranges swap places on the way back: 255 to 1, then 1 to 255.
    EXPECT_NEAR(iGamma(Gamma(128, 2.2, 255, 1), 2.2, 1, 255), 128.0, 1e-9);
}

TEST(ShaderDependenciesRecord, StartsWithEmptyMaps) {
    const ShaderDependencies d;
    EXPECT_TRUE(d.boxBlurParameters.empty());
    EXPECT_TRUE(d.pickMinParameters.empty());
    EXPECT_EQ(d.boxBlurParameters.max_load_factor(), 1.0f);
}

}  // namespace
}  // namespace vaxo::zorq::xgl
