#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <stdexcept>
#include <string>

#include "common/hlsl_sources.hpp"
#include "compositor/renderer_slot.hpp"
#include "d3d11_frame_support.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"
#include "support/wide_formats.hpp"

namespace vaxo::zorq::lfd_testing {
namespace {

using lfd_renderer_d3d11::D3d11RendererInit;
using lfd_renderer_d3d11::LfdRendererD3d11;

// Subpixels whose phase lies this close to a zone or bin edge may round either way.
bool NearEdge(double phase, int bins) {
    const double scaled = phase * 2 * bins;
    return std::abs(scaled - std::round(scaled)) < 2e-3 * bins;
}

struct Panel {
    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::Texture2D> left = MakeTexture(*device, kPanelWidth, kPanelHeight, kReadable);
    RefPtr<d3d::Texture2D> right = MakeTexture(*device, kPanelWidth, kPanelHeight, kReadable);
    RefPtr<d3d::Texture2D> sideBySide = MakeTexture(*device, 2 * kPanelWidth, kPanelHeight, kReadable);
    RefPtr<d3d::Texture2D> target = MakeTexture(*device, kPanelWidth, kPanelHeight, kReadable);

    template <class L, class R>
    void Paint(L leftPattern, R rightPattern) {
        Fill(*left, leftPattern);
        Fill(*right, rightPattern);
        Fill(*sideBySide, leftPattern, 0, kPanelWidth);
        Fill(*sideBySide, rightPattern, kPanelWidth, kPanelWidth);
    }

    D3d11RendererInit Init(bool separateViews, bool openglSource, bool blend = false) const {
        if (separateViews)
            return {device.get(), nullptr, left.get(), right.get(), target.get(), std::uint8_t(openglSource), 1, 0};
        return {device.get(), sideBySide.get(), nullptr, nullptr, target.get(), std::uint8_t(openglSource), 0,
                std::uint8_t(blend)};
    }

    std::vector<std::string> Commands() const {
        RefPtr<d3d::DeviceContext> context;
        device->GetImmediateContext(context);
        return context->CommandLog();
    }
};

std::size_t CountPrefix(const std::vector<std::string>& log, std::size_t from, const std::string& prefix) {
    return std::size_t(std::count_if(log.begin() + std::ptrdiff_t(from), log.end(),
                                     [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

void DrawFrame(LfdRendererD3d11& renderer, std::int32_t level, bool stereo = true) {
    renderer.SetXgl(PanelConstants());
    renderer.SetHomography({});
    renderer.SetCrosstalkCompensationParams(level);
    if (stereo)
        renderer.EnableStereo();
    else
        renderer.DisableStereo();
    renderer.Draw();
}

// Without correction every subpixel shows its eye's channel, for both inputs and both sources.
TEST(LfdRendererD3d11, PlanAShowsEachSubpixelTheEyeItsLensZoneSendsItTo) {
    struct Case {
        bool separateViews, openglSource;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        Panel panel;
        panel.Paint(LeftPattern, RightPattern);
        LfdRendererD3d11 renderer(panel.Init(c.separateViews, c.openglSource), PanelParameters());
        DrawFrame(renderer, 0);
        const auto constants = PanelConstants();
        int shownLeft = 0, shownRight = 0;
        for (int y = 0; y < kPanelHeight; ++y) {
            for (int x = 0; x < kPanelWidth; ++x) {
                const Rgba got = ReadPixel(*panel.target, x, y);
                // OpenGL images run bottom-up, so texture row y is panel row H - 1 - y.
                const int panelRow = c.openglSource ? kPanelHeight - 1 - y : y;
                for (int ch = 0; ch < 3; ++ch) {
                    const ExpectedView view = ExpectedViewOf(constants, 3 * x + ch, panelRow);
                    if (NearEdge(view.phase, 1)) continue;
                    const Rgba want = view.eye == 0 ? LeftPattern(x, y) : RightPattern(x, y);
                    (view.eye == 0 ? shownLeft : shownRight)++;
                    ASSERT_NEAR(ChannelOf(got, ch), ChannelOf(want, ch), 1)
                        << "pixel " << x << "," << y << " channel " << ch << " separate " << c.separateViews
                        << " opengl " << c.openglSource;
                }
                EXPECT_EQ(got.a, 255);
            }
        }
        EXPECT_GT(shownLeft, 1000);
        EXPECT_GT(shownRight, 1000);
    }
}

// Stereo plan A samples with Direct3D's default state: eye images of another size than the panel
// are filtered linearly, and clamped at the edges rather than wrapped round.
TEST(LfdRendererD3d11, PlanAFiltersEyeImagesOfAnotherSizeLinearlyWithClampedEdges) {
    Panel panel;
    const int width = kPanelWidth / 2, height = kPanelHeight / 2;
    const auto half = MakeTexture(*panel.device, width, height, kReadable);
    const auto pattern = [](int x, int y) { return Rgba{std::uint8_t(20 + 8 * x), std::uint8_t(30 + 8 * y), 100, 255}; };
    Fill(*half, pattern);
    LfdRendererD3d11 renderer({panel.device.get(), nullptr, half.get(), half.get(), panel.target.get(), 0, 1, 0},
                              PanelParameters());
    DrawFrame(renderer, 0);
    // The texel position a panel pixel centre falls on, clamped to the image.
    const auto at = [](int p, int size) { return std::clamp((p + 0.5) / 2.0 - 0.5, 0.0, size - 1.0); };
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kPanelWidth; ++x) {
            const Rgba got = ReadPixel(*panel.target, x, y);
            ASSERT_NEAR(got.r, 20 + 8 * at(x, width), 1) << x << "," << y;
            ASSERT_NEAR(got.g, 30 + 8 * at(y, height), 1) << x << "," << y;
            ASSERT_EQ(got.b, 100);
        }
}

TEST(LfdRendererD3d11, MonoShowsTheLeftImageEverywhereWhateverTheLevel) {
    for (std::int32_t level : {0, 2, 4}) {
        Panel panel;
        panel.Paint(LeftPattern, RightPattern);
        LfdRendererD3d11 renderer(panel.Init(true, false), PanelParameters());
        DrawFrame(renderer, level, /*stereo=*/false);
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    ASSERT_NEAR(ChannelOf(ReadPixel(*panel.target, x, y), ch), ChannelOf(LeftPattern(x, y), ch), 1)
                        << level;
    }
}

// Half-float and 10:10:10:2 eye images and targets, typeless ones included, give every pixel of
// the frame that the same images give in 8 bits, on the plan-A pass and through the whole chain.
TEST(LfdRendererD3d11, HalfFloatAndTenBitImagesGiveTheEightBitFrame) {
    for (const std::int32_t level : {0, 4}) {
        SCOPED_TRACE(level);
        Panel panel;
        panel.Paint(LeftPattern, RightPattern);
        {
            LfdRendererD3d11 renderer(panel.Init(true, false), PanelParameters());
            DrawFrame(renderer, level);
        }
        auto bytesOf = [](const d3d::Texture2D& texture) {
            const auto& bytes = texture.Bytes();
            std::vector<std::uint8_t> out(bytes.size());
            std::memcpy(out.data(), bytes.data(), out.size());
            return out;
        };
        const std::vector<std::uint8_t> eightBitFrame = bytesOf(*panel.target);
        for (const auto& format : testing::kWideFormats) {
            SCOPED_TRACE(format.name);
            auto wide = [&](const d3d::Texture2D& texture) {
                return testing::D3d11WideTexture(*panel.device, format.d3d11, kPanelWidth, kPanelHeight, bytesOf(texture),
                                                 kReadable);
            };
            auto left = wide(*panel.left), right = wide(*panel.right);
            auto target = testing::D3d11WideTexture(*panel.device, format.d3d11, kPanelWidth, kPanelHeight,
                                                    std::vector<std::uint8_t>(eightBitFrame.size(), 0), kReadable);
            LfdRendererD3d11 renderer({panel.device.get(), nullptr, left.get(), right.get(), target.get(), 0, 1, 0},
                                      PanelParameters());
            DrawFrame(renderer, level);
            EXPECT_TRUE(testing::WidePixelsMatch(testing::D3d11Floats(*target), eightBitFrame, kPanelWidth,
                                                 format.alphaStep));
        }
    }
}

// A pass program that does not compile: construction throws the compiler's text, the
// compositor's slot stays empty, and the next submit builds the renderer once the program compiles.
TEST(LfdRendererD3d11, AProgramThatDoesNotCompileFailsConstructionUntilItCompiles) {
    Panel panel;
    panel.Paint(LeftPattern, RightPattern);
    xr_compositor_if::RendererSlot<LfdRendererD3d11, int> slot;
    const auto make = [&] { return std::make_unique<LfdRendererD3d11>(panel.Init(true, false), PanelParameters()); };
    {
        const lfd_renderer::PassSourceOverride broken("DR_base_up", "float4 main( : SV_Target { return 1; }");
        try {
            slot.Recreate(1, make);
            FAIL() << "a renderer was built from a program that does not compile";
        } catch (const std::runtime_error& e) {
            const std::string text = e.what();
            EXPECT_NE(text.find("DR_base_up.hlsl"), std::string::npos) << text;
            EXPECT_NE(text.find("error"), std::string::npos) << text;
        }
        EXPECT_EQ(slot.get(), nullptr);
    }
    DrawFrame(slot.Recreate(1, make), 4, /*stereo=*/false);
    for (int y = 0; y < kPanelHeight; ++y)
        for (int x = 0; x < kPanelWidth; ++x)
            for (int ch = 0; ch < 3; ++ch)
                ASSERT_NEAR(ChannelOf(ReadPixel(*panel.target, x, y), ch), ChannelOf(LeftPattern(x, y), ch), 1);
}

// Level 2 corrects with the deconvolution table: with uniform eye images every blur level holds
// the other eye's own value, so each subpixel becomes own + strength * (table[own, other] - own).
TEST(LfdRendererD3d11, LevelTwoInvertsTheCrosstalkThroughTheDeconvolutionTable) {
    constexpr Rgba kLeft{180, 90, 40, 255}, kRight{60, 200, 120, 255};
    Panel panel;
    panel.Paint([](int, int) { return kLeft; }, [](int, int) { return kRight; });
    // A strong crosstalk, so that the table moves levels far beyond rounding.
    auto param = PanelParameters();
    param.drawSettings.ratio = 0.9;
    LfdRendererD3d11 renderer(panel.Init(true, false), param);
    DrawFrame(renderer, 2);
    const auto table =
        xgl::XglParameterBuilder{xgl::LutBuilderParameters::FromDrawSettings(param.drawSettings)}.Build();
    const auto& zones = param.drawSettings.rendererTable;
    const auto constants = PanelConstants();
    int corrected = 0;
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            const Rgba got = ReadPixel(*panel.target, x, y);
            for (int ch = 0; ch < 3; ++ch) {
                const ExpectedView view = ExpectedViewOf(constants, 3 * x + ch, y);
                if (NearEdge(view.phase, 12)) continue;
                const int own = ChannelOf(view.eye == 0 ? kLeft : kRight, ch);
                const int other = ChannelOf(view.eye == 0 ? kRight : kLeft, ch);
                const double strength = zones[std::size_t(12 + view.bin)] / 10.0;
                const double want = own + strength * (table[xgl::LutIndex(own, other)] - own);
                ASSERT_NEAR(ChannelOf(got, ch), want, 1.01) << x << "," << y << " channel " << ch;
                if (std::abs(want - own) > 2) ++corrected;
            }
        }
    }
    EXPECT_GT(corrected, 1000);
}

// The dark-region passes of levels 3 and 4 lift subpixels that the table cannot correct (a dark
// eye beside a bright one) and leave images that need no lift as level 2 draws them.
TEST(LfdRendererD3d11, DarkRegionLevelsLiftOnlyWhatTheTableCannotReach) {
    auto frame = [](std::int32_t level, Rgba leftColour, Rgba rightColour) {
        Panel panel;
        panel.Paint([=](int, int) { return leftColour; }, [=](int, int) { return rightColour; });
        LfdRendererD3d11 renderer(panel.Init(true, false), PanelParameters());
        DrawFrame(renderer, level);
        std::vector<int> out;
        for (int y = 0; y < kPanelHeight; ++y)
            for (int x = 0; x < kPanelWidth; ++x)
                for (int ch = 0; ch < 3; ++ch) out.push_back(ChannelOf(ReadPixel(*panel.target, x, y), ch));
        return out;
    };
    constexpr Rgba kGrey{128, 128, 128, 255}, kDark{4, 4, 4, 255}, kBright{250, 250, 250, 255};
    const auto greyBase = frame(2, kGrey, kGrey);
    const auto darkBase = frame(2, kDark, kBright);
    for (std::int32_t level : {3, 4}) {
        EXPECT_EQ(frame(level, kGrey, kGrey), greyBase) << level;
        const auto lifted = frame(level, kDark, kBright);
        int brighter = 0;
        for (std::size_t i = 0; i < lifted.size(); ++i) {
            ASSERT_GE(lifted[i], darkBase[i]) << level << " at " << i;
            if (lifted[i] > darkBase[i]) ++brighter;
        }
        EXPECT_GT(brighter, 100) << level;
    }
}

// The passes each level runs, read from the context's command log.
TEST(LfdRendererD3d11, EachLevelRunsItsPassChain) {
    struct Case {
        std::int32_t level;
        bool separateViews;
        std::size_t draws, dispatches;
    };
    // Plan A: one draw. Level 2: two colour passes, the final pass and sixteen box blurs. Levels 3
    // and 4 add LUT, 3x3, diff, blend, min-max, four pick-min levels, reduced blur and base-up
    // draws and the two full-size compute passes. A side-by-side input adds two split draws to the
    // chain; plan A reads it in place.
    constexpr Case cases[] = {
        {0, true, 1, 0},   {1, true, 1, 0},   {7, true, 1, 0},   {-1, true, 1, 0},  {2, true, 3, 16},
        {3, true, 14, 18}, {4, true, 14, 18}, {0, false, 1, 0},  {2, false, 5, 16}, {4, false, 16, 18},
    };
    for (const Case& c : cases) {
        Panel panel;
        panel.Paint(LeftPattern, RightPattern);
        LfdRendererD3d11 renderer(panel.Init(c.separateViews, false), PanelParameters());
        const std::size_t from = panel.Commands().size();
        DrawFrame(renderer, c.level);
        const auto log = panel.Commands();
        EXPECT_EQ(CountPrefix(log, from, "Draw("), c.draws) << c.level << " separate " << c.separateViews;
        EXPECT_EQ(CountPrefix(log, from, "Dispatch("), c.dispatches) << c.level;
        // The two full-size compute passes dispatch one group per 16 x 16 tile of the panel.
        if (c.dispatches == 18) {
            EXPECT_EQ(CountPrefix(log, from, "Dispatch(3, 2, 1)"), 2u) << c.level;
        }
        // A frame creates nothing, so nothing can be refused.
        EXPECT_EQ(panel.device->DebugMessages(), std::vector<std::string>{}) << c.level;
    }
}

TEST(LfdRendererD3d11, NewApplicationTexturesAreReboundAndRefusedOnesChangeNothing) {
    Panel panel;
    panel.Paint(LeftPattern, RightPattern);
    LfdRendererD3d11 renderer(panel.Init(false, false), PanelParameters());
    DrawFrame(renderer, 0);

    // A new side-by-side image holding the eyes swapped, and a new target.
    auto swapped = MakeTexture(*panel.device, 2 * kPanelWidth, kPanelHeight, kReadable);
    Fill(*swapped, RightPattern, 0, kPanelWidth);
    Fill(*swapped, LeftPattern, kPanelWidth, kPanelWidth);
    auto secondTarget = MakeTexture(*panel.device, kPanelWidth, kPanelHeight, d3d::kBindRenderTarget);
    D3d11RendererInit next = panel.Init(false, false);
    next.texture = swapped.get();
    next.renderTarget = secondTarget.get();
    renderer.UpdateOuterView(next);
    std::fill(panel.target->Bytes().begin(), panel.target->Bytes().end(), std::byte{7});
    DrawFrame(renderer, 0);
    EXPECT_TRUE(std::all_of(panel.target->Bytes().begin(), panel.target->Bytes().end(),
                            [](std::byte b) { return b == std::byte{7}; }));
    const auto constants = PanelConstants();
    for (int y = 0; y < kPanelHeight; ++y) {
        for (int x = 0; x < kPanelWidth; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                const ExpectedView view = ExpectedViewOf(constants, 3 * x + ch, y);
                if (NearEdge(view.phase, 1)) continue;
                const Rgba want = view.eye == 0 ? RightPattern(x, y) : LeftPattern(x, y);
                ASSERT_NEAR(ChannelOf(ReadPixel(*secondTarget, x, y), ch), ChannelOf(want, ch), 1);
            }
        }
    }

    // An eye image that shaders cannot read is refused and the renderer keeps its views.
    auto unreadable = MakeTexture(*panel.device, 2 * kPanelWidth, kPanelHeight, d3d::kBindRenderTarget);
    D3d11RendererInit refused = panel.Init(false, false);
    refused.texture = unreadable.get();
    try {
        renderer.UpdateOuterView(refused);
        ADD_FAILURE() << "an unreadable eye image was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
    }
    std::fill(secondTarget->Bytes().begin(), secondTarget->Bytes().end(), std::byte{0});
    DrawFrame(renderer, 0);
    EXPECT_EQ(ReadPixel(*secondTarget, 0, 0).a, 255);
    EXPECT_EQ(panel.target->Bytes()[0], std::byte{7});
}

TEST(LfdRendererD3d11, ConstructionRefusesUnreadableEyeImagesAndAMissingDevice) {
    Panel panel;
    auto unreadable = MakeTexture(*panel.device, kPanelWidth, kPanelHeight, d3d::kBindRenderTarget);
    for (bool rightSide : {false, true}) {
        D3d11RendererInit init = panel.Init(true, false);
        (rightSide ? init.rightTexture : init.leftTexture) = unreadable.get();
        EXPECT_THROW(LfdRendererD3d11(init, PanelParameters()), std::runtime_error);
    }
    D3d11RendererInit sideBySide = panel.Init(false, false);
    sideBySide.texture = unreadable.get();
    EXPECT_THROW(LfdRendererD3d11(sideBySide, PanelParameters()), std::runtime_error);
    D3d11RendererInit noDevice = panel.Init(false, false);
    noDevice.device = nullptr;
    EXPECT_THROW(LfdRendererD3d11(noDevice, PanelParameters()), std::runtime_error);
}

// The flags of the final passes, read back from the constant buffers the frame left bound.
TEST(LfdRendererD3d11, FinalPassFlagsFollowSourceBlendAndStereo) {
    struct Case {
        std::int32_t level;
        bool stereo, openglSource, blend;
        std::uint32_t reg;
        std::array<std::int32_t, 4> words;
    };
    constexpr Case cases[] = {
        {2, true, false, false, 2, {1, 0, 0, 0}}, {2, true, true, false, 2, {0, 0, 0, 0}},
        {4, true, false, true, 2, {1, 0, 1, 0}},  {0, false, false, true, 1, {0, 1, 1, 1}},
        {0, true, true, false, 1, {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        Panel panel;
        panel.Paint(LeftPattern, RightPattern);
        LfdRendererD3d11 renderer(panel.Init(false, c.openglSource, c.blend), PanelParameters());
        DrawFrame(renderer, c.level, c.stereo);
        RefPtr<d3d::DeviceContext> context;
        panel.device->GetImmediateContext(context);
        RefPtr<d3d::Buffer> buffer;
        context->PSGetConstantBuffers(c.reg, 1, &buffer);
        ASSERT_TRUE(buffer);
        std::array<std::int32_t, 4> words;
        std::memcpy(words.data(), buffer->Bytes().data(), sizeof words);
        EXPECT_EQ(words, c.words) << "level " << c.level << " stereo " << c.stereo;
    }
}

}  // namespace
}  // namespace vaxo::zorq::lfd_testing

namespace vaxo::zorq::lfd_testing {
namespace {

// What the final pass read, from the views the frame left bound: the dark-region input exists
// only at levels 3 and 4, in the two-channel list at level 3 and the four-channel one at level 4.
TEST(LfdRendererD3d11, FinalPassReadsTheDarkRegionInputOfItsLevelsTextureList) {
    struct Case {
        std::int32_t level;
        Format darkRegion;  // Unknown: slot 10 empty
    };
    for (const Case c : {Case{2, Format::Unknown}, Case{3, Format::R32G32Float}, Case{4, Format::R32G32B32A32Float}}) {
        auto device = d3d::CreateDevice();
        const std::uint32_t bind = d3d::kBindShaderResource | d3d::kBindRenderTarget;
        auto left = MakeTexture(*device, kPanelWidth, kPanelHeight, bind);
        auto right = MakeTexture(*device, kPanelWidth, kPanelHeight, bind);
        auto target = MakeTexture(*device, kPanelWidth, kPanelHeight, bind);
        lfd_renderer_d3d11::LfdRendererD3d11 renderer(
            {device.get(), nullptr, left.get(), right.get(), target.get(), 0, 1, 0}, PanelParameters());
        renderer.SetCrosstalkCompensationParams(c.level);
        renderer.Draw();
        RefPtr<d3d::DeviceContext> context;
        device->GetImmediateContext(context);
        RefPtr<d3d::ShaderResourceView> views[13];
        context->PSGetShaderResources(0, 13, views);
        for (int slot = 2; slot < 10; ++slot) EXPECT_TRUE(views[slot]) << c.level << " slot " << slot;
        if (c.darkRegion == Format::Unknown) {
            EXPECT_FALSE(views[10]) << c.level;
        } else {
            ASSERT_TRUE(views[10]) << c.level;
            EXPECT_EQ(views[10]->GetResource()->GetDesc().format, c.darkRegion) << c.level;
            EXPECT_EQ(views[10]->GetResource()->GetDesc().width, std::uint32_t(kPanelWidth));
        }
        ASSERT_TRUE(views[11] && views[12]);
        EXPECT_EQ(views[11]->GetResource()->GetDesc().format, Format::R32Float);
        EXPECT_EQ(views[12]->GetResource()->GetDesc().format, Format::R8Unorm);
        // The half-size level of the left pyramid and the 1/16 level of the right one.
        EXPECT_EQ(views[2]->GetResource()->GetDesc().width, std::uint32_t(kPanelWidth / 2));
        EXPECT_EQ(views[9]->GetResource()->GetDesc().width, std::uint32_t(kPanelWidth / 16));
    }
}

}  // namespace
}  // namespace vaxo::zorq::lfd_testing
