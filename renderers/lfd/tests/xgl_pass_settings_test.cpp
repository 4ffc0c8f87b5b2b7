/*
 * Checks the numbers handed to the shader passes and the arithmetic of the weave. The first tests
 * build a whole ShaderDependencies record from the default draw settings and a panel size, then
 * compare its dispatch sizes, constants, kernels and blur pyramid with values worked out by hand.
 * The later ones call the weave functions directly on small inputs, so a wrong result points at
 * one function. No state is shared between tests.
 */
#include "lfd/xgl_pass_settings.hpp"
#include "lfd/xgl_weave.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace vaxo::zorq::lfd_renderer {
namespace {

using xgl::BoxBlurParameter;
using xgl::DefaultXglDrawSettings;

TEST(XglPassSettings, PanelSizeGivesTheDispatchSizesAndConstantsOfTheChain) {
    const ShaderDependencies d = MakeShaderDependencies(DefaultXglDrawSettings(), 3840, 2160);
    // Sizes follow a grid of 16-pixel tiles: 3840 / 16 = 240 and 2160 / 16 = 135. Both divide
    // exactly here, so group counts and reduced size agree.
    EXPECT_EQ(d.imageGroups, (std::array<std::uint32_t, 3>{240, 135, 1}));
    EXPECT_EQ(d.boxblurMinConstants.width, 240);
    EXPECT_EQ(d.boxblurMinConstants.height, 135);
    EXPECT_EQ(d.boxblurMinConstants.boxSize, 7);
    EXPECT_EQ(d.minmaxConstants.first, 18.0f);
    EXPECT_EQ(d.minmaxConstants.second, 18.0f);
    const float blend[8] = {0, 0, 22, 1, 0, 0, 20, 1};
    const float laplacian[9] = {1, 1, 1, 1, -8, 1, 1, 1, 1};
    // Each scalar sits in the first component of a four-component slot with the other three zero,
    // so comparing whole slots also catches values packed too tightly.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(d.blendConstants[i], (FloatSlot{blend[i], 0, 0, 0})) << i;
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d.laplacianKernel[i], (FloatSlot{laplacian[i], 0, 0, 0})) << i;
    const std::int32_t table[24] = {4, 4, 3, 0, 0, 0, 0, 0, 0, 3, 4, 4, 9, 9, 8, 5, 5, 5, 5, 5, 5, 8, 9, 9};
    for (int i = 0; i < 24; ++i) EXPECT_EQ(d.xglBlock.table[i], (IntSlot{table[i], 0, 0, 0})) << i;
    const float tail[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d.xglBlock.tail[i], (FloatSlot{tail[i], 0, 0, 0})) << i;
}

TEST(XglPassSettings, GaussianWeightsAreNormalisedAndPeakInTheCentre) {
    const ShaderDependencies d = MakeShaderDependencies(DefaultXglDrawSettings(), 3840, 2160);
    // The centre index is row-major: 2 * 5 + 2 = 12 for the larger window and 1 * 3 + 1 = 4 for
    // the smaller. The sum near 1 keeps a blur from changing overall brightness.
    auto check = [](const auto& slots, std::size_t centre) {
        float sum = 0;
        for (const FloatSlot& s : slots) {
            sum += s.x;
            EXPECT_EQ(s.y, 0.0f);
            EXPECT_LE(s.x, slots[centre].x);
        }
        EXPECT_NEAR(sum, 1.0f, 1e-5f);
    };
    check(d.gaussian5x5, 12);
    check(d.gaussian3x3, 4);
    // Sigma 2 over a 5 x 5 window: the corner weight relative to the centre is exp(-8 / 8).
    EXPECT_NEAR(d.gaussian5x5[0].x / d.gaussian5x5[12].x, std::exp(-1.0f), 1e-5f);
}

TEST(XglPassSettings, BoxBlurPyramidOfThePanel) {
    struct Row {
        int tag, inW, inH, outW, outH, gx, gy, scale, box;
    };
    // Even tags halve the size and odd tags blur again at the same size, so each row's input is
    // the output of the row before. Groups are the output size over 16, rounded up: 1080 / 16 =
    // 67.5 gives 68, and 135 / 16 = 8.4 gives 9.
    constexpr Row rows[] = {
        {0, 3840, 2160, 1920, 1080, 120, 68, 2, 3}, {1, 1920, 1080, 1920, 1080, 120, 68, 1, 3},
        {2, 1920, 1080, 960, 540, 60, 34, 2, 3},    {3, 960, 540, 960, 540, 60, 34, 1, 3},
        {4, 960, 540, 480, 270, 30, 17, 2, 5},      {5, 480, 270, 480, 270, 30, 17, 1, 5},
        {6, 480, 270, 240, 135, 15, 9, 2, 5},       {7, 240, 135, 240, 135, 15, 9, 1, 5},
    };
    const ShaderDependencies d = MakeShaderDependencies(DefaultXglDrawSettings(), 3840, 2160);
    ASSERT_EQ(d.boxBlurParameters.size(), 8u);
    for (const Row& r : rows) {
        const BoxBlurParameter& p = d.boxBlurParameters.at(static_cast<BoxBlurParameter::Tag>(r.tag));
        EXPECT_EQ(p.outputWidth, r.inW) << r.tag;  // the builder's second size is the pass input
        EXPECT_EQ(p.outputHeight, r.inH) << r.tag;
        EXPECT_EQ(p.width, r.outW) << r.tag;
        EXPECT_EQ(p.height, r.outH) << r.tag;
        EXPECT_EQ(p.groupsX, r.gx) << r.tag;
        EXPECT_EQ(p.groupsY, r.gy) << r.tag;
        EXPECT_EQ(p.groupsZ, 1) << r.tag;
        EXPECT_EQ(p.resizeFactor, r.scale) << r.tag;
        EXPECT_EQ(p.boxSize, r.box) << r.tag;
    }
    ASSERT_EQ(d.pickMinParameters.size(), 4u);
    // The last pick works at the smallest pyramid size, 240, and its double width is that of the
    // level above, 480.
    const auto& pick3 = d.pickMinParameters.at(xgl::DR_pick_min_Parameter::Tag::T3);
    EXPECT_EQ(pick3.width, 240);
    EXPECT_EQ(pick3.doubleWidth, 480);
    EXPECT_EQ(pick3.firstValue, 3);
}

TEST(XglPassSettings, SizesOffTheTileGridRoundGroupsUpAndTheReducedSizeDown) {
    struct Case {
        int w, h;
        std::uint32_t gx, gy;
        int rw, rh;
    };
    // Groups round up so that a partial tile at the edge is still dispatched, while the reduced
    // size rounds down. A width of 17 gives 2 groups but a reduced width of 1; a height of 15
    // gives 1 group and a reduced height of 0.
    constexpr Case cases[] = {{1080, 2160, 68, 135, 67, 135}, {17, 15, 2, 1, 1, 0}, {16, 16, 1, 1, 1, 1}};
    for (const Case& c : cases) {
        const ShaderDependencies d = MakeShaderDependencies(DefaultXglDrawSettings(), c.w, c.h);
        EXPECT_EQ(d.imageGroups, (std::array<std::uint32_t, 3>{c.gx, c.gy, 1})) << c.w << "x" << c.h;
        EXPECT_EQ(d.boxblurMinConstants.width, c.rw) << c.w;
        EXPECT_EQ(d.boxblurMinConstants.height, c.rh) << c.h;
    }
}

TEST(XglPassSettings, FreshRecordHasNoXglConstantsYetAndTheInitialMode) {
    xgl::XglDrawSettings settings = DefaultXglDrawSettings();
    for (std::int32_t mode : {0, 1, 2}) {
        settings.rendererFlag = mode;
        const ShaderDependencies d = MakeShaderDependencies(settings, 3840, 2160);
        // The 224 bytes are 56 four-byte words, compared as raw memory so that a stray value in
        // any word fails, whatever its type.
        std::array<std::byte, 224> zero{};
        EXPECT_EQ(std::memcmp(&d.xglBlock.constants, zero.data(), zero.size()), 0);
        EXPECT_EQ(d.xglBlock.crosstalkMode, mode);
    }
}

TEST(XglPassSettings, CopiesAndMovesTakeEveryField) {
    const ShaderDependencies built = MakeShaderDependencies(DefaultXglDrawSettings(), 1920, 1080);
    ShaderDependencies copy;
    // Assigning to an existing record tests the assignment operator; initialising at the
    // declaration would have used the copy constructor.
    copy = built;
    EXPECT_EQ(copy.boxBlurParameters.size(), 8u);
    EXPECT_EQ(copy.imageGroups, built.imageGroups);
    EXPECT_EQ(copy.xglBlock.table, built.xglBlock.table);
    ShaderDependencies moved(std::move(copy));
    // The moved-to record is compared with the untouched original, because the source of the move
    // can no longer be relied on.
    EXPECT_EQ(moved.pickMinParameters.size(), 4u);
    EXPECT_EQ(moved.gaussian5x5, built.gaussian5x5);
    EXPECT_EQ(moved.boxblurMinConstants.width, 120);
}

}  // namespace
}  // namespace vaxo::zorq::lfd_renderer

namespace vaxo::zorq::lfd_renderer {
namespace {

TEST(XglWeave, ColourManagementMixesInLinearLightWithTheSelectedMatrix) {
    xr_compositor_if::XglShaderConstants c;  // identity matrices, management on, gamma 2.2
    const std::array<float, 3> colour{0.2f, 0.5f, 0.9f};
    EXPECT_EQ(ManageColour(c.words.data() + 28, colour), colour);
    // The first matrix swaps red and green; the second, chosen when word 53 is not 1, halves blue.
    c.SetRows(28, {{{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}}});
    c.SetRows(40, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.5f, 0}}});
    // Blue staying at 0.9 shows that the second matrix, although already set, has no effect until
    // word 53 changes.
    const auto swapped = ManageColour(c.words.data() + 28, colour);
    EXPECT_NEAR(swapped[0], 0.5f, 1e-5f);
    EXPECT_NEAR(swapped[1], 0.2f, 1e-5f);
    EXPECT_NEAR(swapped[2], 0.9f, 1e-5f);
    c.SetInt(53, 2);
    // Halving happens on the decoded value: 0.9 decodes to about 0.793, half is 0.397, and
    // encoding gives about 0.657. Halving the encoded value would give 0.45 instead.
    EXPECT_NEAR(ManageColour(c.words.data() + 28, colour)[2], std::pow(0.5f * std::pow(0.9f, 2.2f), 1 / 2.2f), 1e-5f);
    // Word 52 switches management off, so the colour must come back bit for bit even with both
    // matrices still altered.
    c.SetInt(52, 0);
    EXPECT_EQ(ManageColour(c.words.data() + 28, colour), colour);
}

TEST(XglWeave, CorrectionTableGivesBlurLevelAndStrengthPerBin) {
    // The first 12 entries are blur levels and the next 12 are strengths in tenths, both indexed
    // by bin. Bin 5 reads entry 5 for level 0 and entry 17 for 5 / 10 = 0.5; bin 11 reads 9 and
    // 12, beyond both limits.
    const std::int32_t table[24] = {4, 4, 3, 0, 0, 0, 0, 0, 0, 3, 4, 9, 9, 9, 8, 5, 5, 5, 5, 5, 5, 8, 9, 12};
    EXPECT_EQ(CorrectionForBin(table, 0).otherLevel, 4);
    EXPECT_FLOAT_EQ(CorrectionForBin(table, 0).strength, 0.9f);
    EXPECT_EQ(CorrectionForBin(table, 5).otherLevel, 0);
    EXPECT_FLOAT_EQ(CorrectionForBin(table, 5).strength, 0.5f);
    // Out-of-range entries are held to the pyramid and to full strength.
    EXPECT_EQ(CorrectionForBin(table, 11).otherLevel, 4);
    EXPECT_FLOAT_EQ(CorrectionForBin(table, 11).strength, 1.0f);
    EXPECT_FLOAT_EQ(CorrectSubpixel(0.5f, 0.0f, 0.3f, 0.5f), 0.4f);
    EXPECT_FLOAT_EQ(CorrectSubpixel(0.9f, 0.2f, 0.8f, 0.0f), 1.0f);
}

TEST(XglWeave, ALensSheetWithoutPitchShowsTheLeftEye) {
    WeaveGeometry g;  // constants not yet given: all zero
    // With a zero pitch there is no lens phase to compute, so any pixel must fall back to eye 0
    // and bin 0.
    const ViewSelection v = SelectView(g, 17, 3);
    EXPECT_EQ(v.eye, 0);
    EXPECT_EQ(v.bin, 0);
}

}  // namespace
}  // namespace vaxo::zorq::lfd_renderer
