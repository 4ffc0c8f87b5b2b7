/*
 * Checks how the Garnet compositor turns records, parameters and submits into renderer calls.
 * Panel size and bounds are taken from the display record when LoadConstantBuffer runs, whereas
 * the letter-box setting is read again on each submit. Tests therefore publish display records
 * before Start and may change the device settings after it. The fixture's log keeps the last draw
 * arguments and the numbered renderer events, which tell a reused renderer from a rebuilt one.
 */
#include <gtest/gtest.h>

#include "compositor/garnet_compositor.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/zkt_device_settings.hpp"
#include "support/compositor_fixture.hpp"
#include "support/graphics_objects.hpp"

namespace vaxo::zorq::garnet_compositor {
namespace {

using Events = std::vector<std::string>;

class GarnetCompositorTest : public ::testing::Test, protected testing::CompositorFixture {
protected:
    // Must run before a submit, and after publishing a display record the test relies on.
    void Start() { compositor.LoadConstantBuffer(graph.Access()); }
    void SubmitGl(std::uint32_t texture, std::uint32_t target) {
        compositor.Submit_Opengl(texture, target, frame.current, frame.render, frame.projections, 4);
    }
    void SubmitMulti(std::uint32_t left, std::uint32_t right, std::uint32_t target) {
        compositor.SubmitMultiPass_Opengl(left, right, target, frame.current, frame.render, frame.projections, 4);
    }

    testing::GraphicsObjects objects;
    testing::FramePoses frame;
    // Built after the objects and poses and destroyed before them, since members go in reverse
    // order of declaration.
    GarnetCompositor compositor{"", Environment()};
};

TEST_F(GarnetCompositorTest, EveryKeyIsAcceptedButOnlyTheHomographySwitchActs) {
    const std::uint8_t on = 1;
    struct Case {
        const char* key;
        const void* value;
        std::uint8_t homographyAfter;
    };
    // The cases share one compositor, so their effects add up and the order matters: the entry
    // that turns the switch on has to come last. A null value is accepted under the right key but
    // leaves the switch at 0, and one extra character in the key is enough to miss it.
    const Case cases[] = {
        {"enable-stereo", &on, 0},
        {"zkt-crosstalk-correction-level", &on, 0},
        {"zkt-homography-enabled", nullptr, 0},
        {"zkt-homography-enabled-", &on, 0},
        {"zkt-homography-enabled", &on, 1},
    };
    Start();
    for (const auto& c : cases) {
        EXPECT_TRUE(compositor.SetParam(c.key, c.value)) << c.key;
        // The names stay 1 and 2, so the last case also shows that the switch reaches a renderer
        // that already exists.
        SubmitGl(1, 2);
        EXPECT_EQ(log.garnetDraw->homographyEnabled, c.homographyAfter) << c.key;
    }
    std::int32_t out = 0;
    EXPECT_FALSE(compositor.GetParam("zkt-crosstalk-correction-app-mode", &out));
}

TEST_F(GarnetCompositorTest, PanelSizeComesFromTheDisplayRecord) {
    graph.Publish(display_spec::kStubDisplaySpec);
    Start();
    EXPECT_EQ(compositor.ConstantBuffer().width, 3840);
    EXPECT_EQ(compositor.ConstantBuffer().height, 2160);
    EXPECT_EQ(compositor.ConstantBuffer().gamma, 2.2f);
    EXPECT_EQ(compositor.ConstantBuffer().matrix2[2][2], 1.0f);
    // Corners 1 and 5 lie 0.1369 m above and behind corners 2 and 6.
    EXPECT_NEAR(compositor.Bounds().corner(1).y - compositor.Bounds().corner(2).y, 0.1369117f, 1e-6f);
    EXPECT_NEAR(compositor.Bounds().corner(5).z - compositor.Bounds().corner(6).z, 0.1369117f, 1e-6f);

    // A second compositor is needed because the first has already taken its size from the record.
    GarnetCompositor withoutRecord("", Environment());
    graph.Withdraw<display_spec::DisplaySpec>();
    withoutRecord.LoadConstantBuffer(graph.Access());
    // Without a display record the panel size falls back to 800 by 600.
    EXPECT_EQ(withoutRecord.ConstantBuffer().width, 800);
    EXPECT_EQ(withoutRecord.ConstantBuffer().height, 600);
}

TEST_F(GarnetCompositorTest, LetterBoxStateIsReadOnEverySubmit) {
    Start();
    graph.Publish(zkt_device_settings::ZktDeviceSettings{1});
    SubmitGl(1, 2);
    EXPECT_EQ(log.garnetDraw->letterBoxEnabled, 1);
    // The names do not change between the submits, so the new setting must arrive with the draw
    // and not through a rebuilt renderer.
    graph.Publish(zkt_device_settings::ZktDeviceSettings{0});
    SubmitGl(1, 2);
    EXPECT_EQ(log.garnetDraw->letterBoxEnabled, 0);
}

// A node that stops writing must not stall the render thread: the submit gives up on the record
// within one frame, sleeping between tries, and draws with the last setting it read.
TEST_F(GarnetCompositorTest, AMissingLetterBoxRecordCostsAtMostOneIdleFrame) {
    // Declared before the compositor that holds its address, so it outlives that compositor.
    testing::SleepCountingClock sleeper;
    auto environment = Environment();
    environment.clock = &sleeper;
    GarnetCompositor timed("", environment);
    timed.LoadConstantBuffer(graph.Access());
    graph.Publish(zkt_device_settings::ZktDeviceSettings{1});
    // Reads the setting 1 while the record is present. The 1 expected after the withdrawal can
    // then come from nowhere but the remembered value.
    timed.Submit_Opengl(1, 2, frame.current, frame.render, frame.projections, 4);
    graph.Withdraw<zkt_device_settings::ZktDeviceSettings>();
    // Both counters already include the first submit, so only their growth from here on is
    // compared.
    const int readsBefore = graph.Reads("ZktDeviceSettings");
    const int sleepsBefore = sleeper.Sleeps();
    const std::uint64_t start = sleeper.nowNs();
    timed.Submit_Opengl(1, 2, frame.current, frame.render, frame.projections, 4);
    const std::uint64_t spent = sleeper.nowNs() - start;
    EXPECT_EQ(log.garnetDraw->letterBoxEnabled, 1);
    // The spent time may exceed the limit by 100,000 ns, or 0.1 ms, which leaves room for the last
    // sleep to overshoot.
    EXPECT_LE(spent, static_cast<std::uint64_t>(xr_compositor_if::kFrameRecordLimit.count()) + 100'000u);
    // Every try after the first one followed a sleep.
    EXPECT_LE(graph.Reads("ZktDeviceSettings") - readsBefore, sleeper.Sleeps() - sleepsBefore + 1);
    // A submit that tried once and gave up would also pass the check above, with 1 read against 0
    // sleeps plus 1. This line demands that it really waited.
    EXPECT_GT(sleeper.Sleeps(), sleepsBefore);
}

TEST_F(GarnetCompositorTest, RenderersAreRecreatedWhenTheirNamesChange) {
    Start();
    SubmitMulti(1, 2, 3);
    EXPECT_EQ(log.Take(), (Events{"create opengl #1", "Bind #1", "Draw #1"}));
    EXPECT_EQ(log.outerOpengl->rightTexture, 2u);
    EXPECT_EQ(log.outerOpengl->submitOption, 4);
    EXPECT_EQ(log.garnetDraw->twoTextureInput, 1);
    SubmitMulti(1, 2, 3);
    EXPECT_EQ(log.Take(), (Events{"Bind #1", "Draw #1"}));
    SubmitMulti(1, 9, 3);
    // Changing just the right texture, from 2 to 9, is enough to replace the renderer, so the slot
    // has to compare all three names.
    EXPECT_EQ(log.Take(), (Events{"destroy #1", "create opengl #2", "Bind #2", "Draw #2"}));
    // A single-texture submit never asks for a second texture.
    SubmitGl(1, 3);
    EXPECT_EQ(log.garnetDraw->twoTextureInput, 0);
}

TEST_F(GarnetCompositorTest, DirectXSubmitsHandTheirRecords) {
    graph.Publish(display_spec::kStubDisplaySpec);
    Start();
    compositor.SetColorSpace(0, 3, 1.0f);  // reaches only renderers made afterwards
    compositor.Submit_D3d11(objects.device11.get(), objects.T(0), objects.T(1), frame.current, frame.render,
                            frame.projections, 6, 1);
    EXPECT_EQ(log.outerD3d11->texture, objects.T(0));
    EXPECT_EQ(log.outerD3d11->leftTexture, nullptr);
    EXPECT_EQ(log.outerD3d11->submitOption, 6);
    EXPECT_EQ(log.garnetDraw->blend, 1);
    EXPECT_EQ(log.constantBuffer->colorSpace, 3);
    compositor.Submit_D3d12(objects.queue12.get(), 1, objects.R(0), objects.R(1), 17, frame.current, frame.render,
                            frame.projections, 2);
    // No size is passed to the submit; 48 by 24 has to be worked out from the resources it is
    // given.
    EXPECT_EQ(log.outerD3d12->targetWidth, 48u);
    EXPECT_EQ(log.outerD3d12->targetHeight, 24u);
    EXPECT_EQ(log.outerD3d12->renderTargetParam, 17);
    EXPECT_EQ(log.outerD3d12->nodeMask, 1u);
    // The Direct3D 12 submit takes no blend argument, so the 1 left by the Direct3D 11 submit is
    // still in the draw settings.
    EXPECT_EQ(log.garnetDraw->blend, 1);  // only the Direct3D 11 submit sets it
}

TEST_F(GarnetCompositorTest, HomographiesMapThePanelOntoTheEyeImages) {
    Start();
    SubmitGl(1, 2);
    const auto& left = log.garnetDraw->leftHomography;
    const auto& right = log.garnetDraw->rightHomography;
    // The left eye is entry 1 of the pose and projection arrays, and the scene-rendering poses are
    // used, not the current ones.
    const Homography expected = ComputeEyeHomography(frame.render[1], frame.projections[1], compositor.Bounds());
    // Exact equality is fair here, because both sides come from the same calculation on the same
    // input.
    EXPECT_EQ(left[0][2], expected[0].z);
    EXPECT_EQ(left[2][2], 1.0f);
    EXPECT_NE(left[0][2], right[0][2]);
}

TEST_F(GarnetCompositorTest, FailedConstructionIsRetriedOnTheNextSubmit) {
    Start();
    log.failNextCreate = true;
    EXPECT_THROW(SubmitGl(1, 2), std::runtime_error);
    SubmitGl(1, 2);
    // The log starts with renderer #1 although this is the second attempt: the failure left
    // neither an event nor a half-filled slot that would pass for a match.
    EXPECT_EQ(log.Take(), (Events{"create opengl #1", "Bind #1", "Draw #1"}));
}

}  // namespace
}  // namespace vaxo::zorq::garnet_compositor
