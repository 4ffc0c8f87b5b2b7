/*
 * Checks the LFD compositor from its records and parameters through to the renderer calls. Start
 * publishes the display, lens and XGL records and then loads them into a block of 32-bit words; a
 * submit sends the renderer a version of that block completed with the viewer position and colour
 * space. The log's numbered events show when a renderer is made, rebound, replaced or reused,
 * which differs between the graphics interfaces. Crosstalk settings live in a record of their own,
 * loaded from the store at start and written back at stop.
 */
#include <gtest/gtest.h>

#include <bit>

#include "compositor/lfd_compositor.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/xgl_param.hpp"
#include "support/compositor_fixture.hpp"
#include "support/graphics_objects.hpp"

namespace vaxo::zorq::lfd_compositor {
namespace {

using Events = std::vector<std::string>;

class LfdCompositorTest : public ::testing::Test, protected testing::CompositorFixture {
protected:
    // The records have to be published before LoadConstantBuffer, which copies them. Passing false
    // leaves the graph without them, to reach the fallback values.
    void Start(bool withRecords = true) {
        if (withRecords) {
            graph.Publish(display_spec::kStubDisplaySpec);
            graph.Publish(lenticular_lens_spec::kStubLenticularLensSpec);
            graph.Publish(xgl_param::kStubXglParam);
        }
        compositor.LoadConstantBuffer(graph.Access());
    }
    void Submit11(int texture, int target, std::uint8_t blend = 0) {
        compositor.Submit_D3d11(objects.device11.get(), objects.T(texture), objects.T(target), frame.current,
                                frame.render, frame.projections, 7, blend);
    }
    void Submit12(int texture, int target) {
        compositor.Submit_D3d12(objects.queue12.get(), 1, objects.R(texture), objects.R(target), 42, frame.current,
                                frame.render, frame.projections, 3);
    }
    void SubmitGl(std::uint32_t texture, std::uint32_t target) {
        compositor.Submit_Opengl(texture, target, frame.current, frame.render, frame.projections, 0);
    }
    // SetParam receives an untyped pointer, so T must be the exact type the key stands for; hence
    // the explicit std::int32_t and std::uint8_t at the calls. The string copy supplies the
    // terminating zero that a string_view does not promise.
    template <class T>
    void Set(std::string_view key, T value) {
        ASSERT_TRUE(compositor.SetParam(std::string(key).c_str(), &value)) << key;
    }
    template <class T>
    T Get(std::string_view key) {
        // Starts at zero, so an unanswered key gives a defined result. A fatal assertion cannot be
        // used in a function that returns a value.
        T value{};
        EXPECT_TRUE(compositor.GetParam(std::string(key).c_str(), &value)) << key;
        return value;
    }

    testing::GraphicsObjects objects;
    testing::FramePoses frame;
    // The 5 comes back as clientKind in the Direct3D 12 input. Being declared last, the compositor
    // is destroyed before the objects it was given.
    LfdCompositor compositor{"", 5, Environment()};
};

TEST_F(LfdCompositorTest, ConstructionValuesOfTheConstantBlock) {
    const auto& k = compositor.ShaderConstants();
    // The block mixes floats and integers in words of the same size, so comparing bit patterns
    // covers both and allows no rounding.
    const struct {
        std::size_t index;
        std::uint32_t bits;
    } entries[] = {{0, std::bit_cast<std::uint32_t>(60.0f)},
                   {1, 0xC30168D6},
                   {2, 0x43F17B41},
                   {3, 0x401F9A6B},
                   {5, 0x409B1D40},
                   {6, 24},
                   {15, std::bit_cast<std::uint32_t>(11520.0f)},
                   {18, 0x3F286BCF},
                   {19, 0x4015D14E},
                   {20, std::bit_cast<std::uint32_t>(237169.0f)},
                   {21, 1},
                   {26, 1},
                   {27, 0},
                   {28, std::bit_cast<std::uint32_t>(1.0f)},
                   {33, std::bit_cast<std::uint32_t>(1.0f)},
                   {38, std::bit_cast<std::uint32_t>(1.0f)},
                   {39, 0},
                   {45, std::bit_cast<std::uint32_t>(1.0f)},
                   {52, 1},
                   {53, 1},
                   {54, 0x400CCCCD},
                   {55, 0}};
    for (const auto& e : entries) EXPECT_EQ(k.words[e.index], e.bits) << "entry " << e.index;
    EXPECT_EQ(compositor.MapPluginToRenderer(), 0);
    EXPECT_EQ(compositor.CrosstalkRecord().mode, 1);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(compositor.CrosstalkRecord().param1), 0x3F7E76C9u);
}

TEST_F(LfdCompositorTest, StartCopiesTheDisplayRecordsIntoTheBlock) {
    Start();
    const auto& k = compositor.ShaderConstants();
    // Entry 3 was about 2.494 at construction, so this value shows that the record has overwritten
    // it.
    EXPECT_FLOAT_EQ(k.GetFloat(3), 2.4996531f);
    EXPECT_FLOAT_EQ(k.GetFloat(4), 9.5928783f);
    EXPECT_FLOAT_EQ(k.GetFloat(5), 4.8199782f);
    EXPECT_EQ(k.GetInt(6), 24);
    EXPECT_FLOAT_EQ(k.GetFloat(7), 0.88f);
    EXPECT_FLOAT_EQ(k.GetFloat(8), 0.848f);
    EXPECT_FLOAT_EQ(k.GetFloat(9), 0.3057f);
    EXPECT_FLOAT_EQ(k.GetFloat(10), 1.53f);
    EXPECT_FLOAT_EQ(k.GetFloat(11), 498.7f);
    EXPECT_FLOAT_EQ(k.GetFloat(12), 0.02988f);
    EXPECT_FLOAT_EQ(k.GetFloat(13), 0.08964f);
    EXPECT_NEAR(compositor.Bounds().size().y, 0.1369117f, 1e-6f);
}

TEST_F(LfdCompositorTest, StartWithoutRecordsFallsBack) {
    Start(false);
    const auto& k = compositor.ShaderConstants();
    // Holds entries 3 to 13, so entry i is at i - 3. The place for entry 6 is a filler, since that
    // entry is an integer and is checked separately. The zeros matter: missing records clear the
    // construction values and do not keep them.
    const float expected[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0.03f, 0.09f};
    for (std::size_t i = 3; i <= 13; ++i) {
        if (i == 6) {
            EXPECT_EQ(k.GetInt(6), 24);
        } else {
            EXPECT_FLOAT_EQ(k.GetFloat(i), expected[i - 3]) << "entry " << i;
        }
    }
    const auto fallback = DefaultDeviceBodyBounds();
    EXPECT_EQ(compositor.Bounds().corner(1).z, fallback.corner(1).z);
}

TEST_F(LfdCompositorTest, CrosstalkSettingsMapToRendererLevels) {
    struct Case {
        const char* name;
        std::int32_t mode;
        std::optional<std::int32_t> appMode;
        std::int32_t rendererLevel;
    };
    // System mode 1 leaves the choice to the app mode, where 2 to 4 give levels 1 to 3 and 5
    // switches off. System modes 2 to 4 give mode minus 1 and ignore the app mode, so mode 3 with
    // app mode 5 still yields 2. Mode 7 falls back to the behaviour of 1, and app mode 3 then
    // gives 2.
    const Case cases[] = {
        {"new compositor", 1, std::nullopt, 0},
        {"app mode 2", 1, 2, 1},
        {"app mode 3", 1, 3, 2},
        {"app mode 4", 1, 4, 3},
        {"app mode 5 switches off", 1, 5, 0},
        {"system mode 0 overrides", 0, 4, 0},
        {"system mode 2", 2, std::nullopt, 1},
        {"system mode 3", 3, 5, 2},
        {"system mode 4", 4, std::nullopt, 3},
        {"unknown mode acts like 1", 7, 3, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh compositor for each case, because an app mode set earlier would otherwise carry
        // over into cases that set none.
        LfdCompositor fresh("", 0, Environment());
        ASSERT_TRUE(fresh.SetParam(std::string(kCrosstalkCorrectionMode).c_str(), &c.mode));
        if (c.appMode) {
            ASSERT_TRUE(fresh.SetParam(std::string(kCrosstalkCorrectionAppMode).c_str(), &*c.appMode));
        }
        EXPECT_EQ(fresh.MapPluginToRenderer(), c.rendererLevel);
    }
}

TEST_F(LfdCompositorTest, AppModeRoundTripsThroughTheLevel) {
    Set(kCrosstalkCorrectionAppMode, std::int32_t{3});
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionAppMode), 3);
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionLevel), 2);
    EXPECT_EQ(Get<std::uint8_t>(kCrosstalkCorrectionEnabled), 1);

    Set(kCrosstalkCorrectionAppMode, std::int32_t{5});  // off, level kept
    // Switched off reads back as 0 and not as the 5 that was set, while the level survives for
    // when correction is enabled again.
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionAppMode), 0);
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionLevel), 2);

    Set(kCrosstalkCorrectionEnabled, std::uint8_t{1});
    Set(kCrosstalkCorrectionLevel, std::int32_t{0});
    // The app mode is derived from the switch and the level, not stored. It is no fixed offset
    // either: level 0 reads as 2, while level 2 read as 3 above.
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionAppMode), 2);
    Set(kCrosstalkCorrectionMode, std::int32_t{3});
    EXPECT_EQ(Get<std::int32_t>(kCrosstalkCorrectionMode), 3);
}

TEST_F(LfdCompositorTest, UnhandledKeysAnswerFalseAndWriteNothing) {
    // A marker value that would reveal a write by a call that answers false.
    std::int32_t value = 77;
    // This key can be set but not read back.
    EXPECT_FALSE(compositor.GetParam(std::string(kHomographyEnabled).c_str(), &value));
    EXPECT_FALSE(compositor.GetParam("no-such-key", &value));
    EXPECT_FALSE(compositor.SetParam("no-such-key", &value));
    EXPECT_EQ(value, 77);
}

TEST_F(LfdCompositorTest, D3d11RendererIsMadeOnceAndReboundWhenHandlesChange) {
    Start();
    Submit11(0, 1);
    // The order counts: the constants, homography and crosstalk level reach the renderer before
    // the stereo switch and the draw.
    EXPECT_EQ(log.Take(), (Events{"create d3d11 #1", "SetXgl #1", "SetHomography enabled=0 #1", "level=0 #1",
                                  "EnableStereo #1", "Draw #1"}));
    ASSERT_TRUE(log.d3d11Input);
    EXPECT_EQ(log.d3d11Input->texture, objects.T(0));
    EXPECT_EQ(log.d3d11Input->submitOption, 7);
    EXPECT_EQ(log.d3d11Input->multiPass, 0);
    EXPECT_EQ(log.drawSettings->width, 3840);
    EXPECT_EQ(log.drawSettings->height, 2160);

    Submit11(0, 1, 1);  // blend alone does not matter here
    EXPECT_EQ(log.Take().front(), "SetXgl #1");
    Submit11(0, 2);
    // A new target is bound to the existing renderer #1; unlike the OpenGL path, nothing is
    // destroyed or created.
    EXPECT_EQ(log.Take().front(), "UpdateOuterView #1");
    EXPECT_EQ(log.d3d11Input->renderTarget, objects.T(2));
    Submit11(0, 2);
    // The rebinding has stored the new handles, so the same pair does not trigger it a second
    // time.
    EXPECT_EQ(log.Take().front(), "SetXgl #1");
}

TEST_F(LfdCompositorTest, OpenglRendererIsReplacedWhenNamesChange) {
    Start();
    SubmitGl(3, 4);
    // The OpenGL sequence has no SetHomography step, so its indices differ from the Direct3D ones.
    EXPECT_EQ(log.Take(), (Events{"create opengl #1", "SetXgl #1", "level=0 #1", "EnableStereo #1", "Draw #1"}));
    SubmitGl(3, 4);
    EXPECT_EQ(log.Take().front(), "SetXgl #1");
    SubmitGl(3, 5);
    EXPECT_EQ(log.Take(), (Events{"destroy #1", "create opengl #2", "SetXgl #2", "level=0 #2", "EnableStereo #2",
                                  "Draw #2"}));
    EXPECT_EQ(log.openglInput->renderTarget, 5u);
}

TEST_F(LfdCompositorTest, MultiPassSlotsCompareAllThreeHandles) {
    Start();
    compositor.SubmitMultiPass_D3d11(objects.device11.get(), objects.T(0), objects.T(1), objects.T(2), frame.current,
                                     frame.render, frame.projections, 0);
    EXPECT_EQ(log.Take().front(), "create d3d11 #1");
    EXPECT_EQ(log.d3d11Input->multiPass, 1);
    EXPECT_EQ(log.d3d11Input->texture, nullptr);
    EXPECT_EQ(log.d3d11Input->rightTexture, objects.T(1));
    compositor.SubmitMultiPass_D3d11(objects.device11.get(), objects.T(0), objects.T(3), objects.T(2), frame.current,
                                     frame.render, frame.projections, 0);
    // Only the right texture differs, from T(1) to T(3), and the renderer is replaced. The
    // rebinding of the single-texture Direct3D 11 path does not apply here.
    EXPECT_EQ(log.Take()[0], "destroy #1");
    compositor.SubmitMultiPass_Opengl(1, 2, 3, frame.current, frame.render, frame.projections, 0);
    // Number 3, because the replacement above was #2.
    EXPECT_EQ(log.Take().front(), "create opengl #3");
    EXPECT_EQ(log.openglInput->multiPass, 1);
    EXPECT_EQ(log.openglInput->leftTexture, 1u);
}

TEST_F(LfdCompositorTest, D3d12RendererKeepsTheOldOneUntilTheNewOneExists) {
    Start();
    Submit12(0, 1);
    EXPECT_EQ(log.Take(), (Events{"create d3d12 #1", "SetXgl #1", "SetHomography enabled=0 #1", "level=0 #1",
                                  "EnableStereo #1", "Render #1"}));
    const auto& in = *log.d3d12Input;
    EXPECT_EQ(in.width, 3840);
    EXPECT_EQ(in.height, 2160);
    // The submit takes a single 42 and hands it on for both the texture and the render target.
    EXPECT_EQ(in.textureParam, 42);
    EXPECT_EQ(in.renderTargetParam, 42);
    EXPECT_EQ(in.leftTexture, nullptr);
    EXPECT_EQ(in.clientKind, 5);
    EXPECT_EQ(in.drawSettings.width, 3840);

    log.failNextCreate = true;
    EXPECT_THROW(Submit12(0, 2), std::runtime_error);
    // An empty log proves that the failed attempt did not destroy renderer #1.
    EXPECT_TRUE(log.Take().empty());
    Submit12(0, 1);  // the old renderer still serves its own handles
    EXPECT_EQ(log.Take().front(), "SetXgl #1");
    Submit12(0, 2);
    // Create comes at index 0 and destroy at index 1, the reverse of the OpenGL order. That order
    // is what keeps the old renderer usable when construction throws.
    EXPECT_EQ((Events(log.Take()).at(1)), "destroy #1");
}

TEST_F(LfdCompositorTest, FailedConstructionIsRetriedNotSkipped) {
    Start();
    log.failNextCreate = true;
    EXPECT_THROW(Submit11(0, 1), std::runtime_error);
    Submit11(0, 1);
    // The failed attempts use up no number, and the same handles lead to a new construction
    // instead of being taken for a match.
    EXPECT_EQ(log.Take().front(), "create d3d11 #1");
    log.failNextCreate = true;
    EXPECT_THROW(SubmitGl(1, 2), std::runtime_error);
    SubmitGl(1, 2);
    EXPECT_EQ(log.Take().front(), "create opengl #2");
}

TEST_F(LfdCompositorTest, StereoAndHomographySwitchesReachTheRenderer) {
    Start();
    Set(kEnableStereo, std::uint8_t{0});
    Set(kHomographyEnabled, std::uint8_t{1});
    Submit11(0, 1);
    const Events events = log.Take();
    // The fixed positions follow the Direct3D 11 event order: index 2 is the homography, 4 the
    // stereo switch, 5 the draw. Stereo off changes the switch but does not suppress the draw.
    EXPECT_EQ(events[2], "SetHomography enabled=1 #1");
    EXPECT_EQ(events[4], "DisableStereo #1");
    EXPECT_EQ(events[5], "Draw #1");
    EXPECT_EQ(Get<std::uint8_t>(kEnableStereo), 0);
}

TEST_F(LfdCompositorTest, RendererBlockCarriesTheColourSpaceButTheOwnBlockKeepsItsDefaults) {
    Start();
    compositor.SetColorSpace(0, 2, 1.8f);
    Submit11(0, 1);
    // Checked with a fatal assertion because words up to index 54 are read below.
    ASSERT_EQ(log.xgl.size(), 56u);
    EXPECT_EQ(log.xgl[52], 0u);
    EXPECT_EQ(log.xgl[53], 2u);
    EXPECT_EQ(log.xgl[54], std::bit_cast<std::uint32_t>(1.8f));
    // The renderer gets the same completed block at construction as with the SetXgl call that
    // follows.
    EXPECT_EQ(log.createdConstants, log.xgl);
    // The colour space goes into the copy sent to the renderer, so the compositor's own words stay
    // at 1 and 2.2 and a reader must not expect the current setting there.
    EXPECT_EQ(compositor.ShaderConstants().GetInt(53), 1);
    EXPECT_EQ(compositor.ShaderConstants().words[54], 0x400CCCCDu);
}

TEST_F(LfdCompositorTest, ViewerPositionIsInPanelMillimetres) {
    Start();
    frame.current[0].position = {0, 0, 0};
    Submit11(0, 1);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[0]), 0.0f, 1e-3f);
    // The tracking origin lies 0.0968112 m from the panel centre, against the panel's y axis, and
    // the block holds millimetres.
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[1]), -96.8112f, 1e-3f);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[2]), 0.0f, 1e-3f);
    const auto c = compositor.Bounds().centre();
    frame.current[0].position = {c.x, c.y, c.z};
    // The handles are unchanged, so the moved viewer has to reach the existing renderer through
    // the block sent with this submit.
    Submit11(0, 1);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[1]), 0.0f, 1e-3f);
    // The homographies follow the scene-rendering poses of the eyes.
    EXPECT_NE(log.homography->eye1[0].z, log.homography->eye2[0].z);
}

TEST_F(LfdCompositorTest, CrosstalkRecordIsLoadedAtStartAndSavedAtStop) {
    CrosstalkCorrectionParam stored;
    stored.mode = 4;
    stored.param7 = 9;
    // Must be in the store before Start, which is when the record is loaded.
    store->stored = stored;
    Start();
    // Stored system mode 4 gives renderer level 3, so the loaded record has replaced the
    // construction value of mode 1.
    EXPECT_EQ(compositor.MapPluginToRenderer(), 3);
    Set(kCrosstalkCorrectionMode, std::int32_t{2});
    compositor.UnloadConstantBuffer();
    ASSERT_TRUE(store->stored);
    EXPECT_EQ(store->stored->mode, 2);
    // The untouched 9 comes back along with the changed mode, so the record is saved with its
    // loaded fields intact and not rebuilt from defaults.
    EXPECT_EQ(store->stored->param7, 9);
}

}  // namespace
}  // namespace vaxo::zorq::lfd_compositor
