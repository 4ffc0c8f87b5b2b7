/*
 * Checks how WrenCompositor fills its block of shader constants and what it hands to its
 * renderers. A typical test publishes records on graph, calls LoadConstantBuffer to read them,
 * submits a frame and then looks at two places: ShaderConstants for the compositor's own block,
 * and log for what reached the renderer. Start values must be published before the load.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "compositor/wren_compositor.hpp"
#include "middleware/records/display_spec.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/shader_param.hpp"
#include "middleware/records/xgl_param.hpp"
#include "support/compositor_fixture.hpp"
#include "support/graphics_objects.hpp"

namespace vaxo::zorq::wren_compositor {
namespace {

class WrenCompositorTest : public ::testing::Test, protected testing::CompositorFixture {
protected:
    void Submit11(int texture, int target, std::uint8_t blend) {
        compositor.Submit_D3d11(objects.device11.get(), objects.T(texture), objects.T(target), frame.current,
                                frame.render, frame.projections, 0, blend);
    }
    template <class T>
    void Set(WrenCompositor& c, std::string_view key, T value) {
        // The view need not end in a null character, so it is copied into a string for c_str(). A
        // failed ASSERT leaves just this helper, and the calling test goes on.
        ASSERT_TRUE(c.SetParam(std::string(key).c_str(), &value)) << key;
    }

    testing::GraphicsObjects objects;
    testing::FramePoses frame;
    // Declared last, so it is destroyed first, while the devices and textures in objects still
    // exist.
    WrenCompositor compositor{"", 0, Environment()};
};

// Reads the block before any load. Comparing bits keeps integers and floats apart: entry 56 holds
// the integer 1, whereas the 1.0f in entry 54 has the bits 0x3F800000.
TEST_F(WrenCompositorTest, ConstructionValuesOfTheConstantBlock) {
    const auto& k = compositor.ShaderConstants();
    const struct {
        std::size_t index;
        std::uint32_t bits;
    } entries[] = {{1, 0xC30168D6}, {5, 0x409B1D40},  {8, 0x3EF30BE1},  {10, 0x3FCEF9DB},
                   {12, 0x3CAC0831}, {13, 0x3D810625}, {15, std::bit_cast<std::uint32_t>(3240.0f)},
                   {18, 0x3F1E515D}, {19, 0x402756BC}, {20, 0x3EF30BE1}, {27, std::bit_cast<std::uint32_t>(1.0f)},
                   {31, 0},          {32, std::bit_cast<std::uint32_t>(1.0f)},
                   {54, std::bit_cast<std::uint32_t>(1.0f)},
                   {56, 1},          {58, 0x400CCCCD}, {60, 0},         {99, 0}};
    for (const auto& e : entries) EXPECT_EQ(k.words[e.index], e.bits) << "entry " << e.index;
}

TEST_F(WrenCompositorTest, CrosstalkModeMapping) {
    struct Case {
        std::int32_t mode;
        std::optional<std::int32_t> appMode;
        std::int32_t rendererLevel;
    };
    // The app mode can change the outcome of a mode: 1 gives level 0 alone but 1 with app mode 4,
    // and 7 goes from 0 to 2 with app mode 3. Mode 3 gives 1 either way.
    const Case cases[] = {{1, 4, 1}, {1, std::nullopt, 0}, {3, std::nullopt, 1}, {3, 5, 1},
                          {0, 4, 0}, {7, 3, 2},            {7, std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // A new compositor per case, or the app mode 4 of the first case would still be set in the
        // second, which expects none.
        WrenCompositor fresh("", 0, Environment());
        Set(fresh, kCrosstalkCorrectionMode, c.mode);
        if (c.appMode) Set(fresh, kCrosstalkCorrectionAppMode, *c.appMode);
        EXPECT_EQ(fresh.MapPluginToRenderer(), c.rendererLevel);
    }
    Set(compositor, kCrosstalkCorrectionAppMode, std::int32_t{4});
    std::int32_t appMode = 0;
    EXPECT_TRUE(compositor.GetParam(std::string(kCrosstalkCorrectionAppMode).c_str(), &appMode));
    EXPECT_EQ(appMode, 4);
}

TEST_F(WrenCompositorTest, LensAndShaderRecordsAtStart) {
    auto lens = lenticular_lens_spec::kStubLenticularLensSpec;
    lens.param3 = 1.617;
    graph.Publish(lens);
    graph.Publish(xgl_param::kStubXglParam);
    shader_param::ShaderParam shader;
    shader.compensatedXgl = 5.1f;
    for (int i = 0; i < 10; ++i) shader.constants[i] = 0.5f + float(i);
    graph.Publish(shader);
    compositor.LoadConstantBuffer(graph.Access());
    const auto& k = compositor.ShaderConstants();
    EXPECT_FLOAT_EQ(k.GetFloat(8), 848.0f);
    EXPECT_NEAR(k.GetFloat(18), 0.618429f, 1e-6f);
    EXPECT_NEAR(k.GetFloat(19), 2.614689f, 1e-6f);
    EXPECT_FLOAT_EQ(k.GetFloat(5), 5.1f);
    EXPECT_FLOAT_EQ(k.GetFloat(22), 1.0f);
    EXPECT_FLOAT_EQ(k.GetFloat(23), 0.992f);
    EXPECT_FLOAT_EQ(k.GetFloat(24), -1.0f);
    EXPECT_FLOAT_EQ(k.GetFloat(25), 2.0f);
    // Ten values sit four words apart, from entry 60 to entry 96, and the word after each one must
    // be zero.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FLOAT_EQ(k.GetFloat(60 + 4 * i), 0.5f + float(i));
        EXPECT_EQ(k.words[61 + 4 * i], 0u);
    }
}

TEST_F(WrenCompositorTest, ZeroShaderValueKeepsTheXglValueAndEachFrameRefreshes) {
    graph.Publish(xgl_param::kStubXglParam);
    graph.Publish(shader_param::ShaderParam{});
    compositor.LoadConstantBuffer(graph.Access());
    EXPECT_FLOAT_EQ(compositor.ShaderConstants().GetFloat(5), xgl_param::kStubXglParam.param0);

    shader_param::ShaderParam warm;
    warm.compensatedXgl = 5.1f;
    warm.param9 = 3.0f;  // colour entries are read only at start
    graph.Publish(warm);
    // Submitting rereads the shader record: entry 5 takes 5.1, while entry 22 stays at 1.0
    // although param9 is now 3.0.
    Submit11(0, 1, 0);
    EXPECT_EQ(std::bit_cast<float>(log.xgl[5]), 5.1f);
    EXPECT_FLOAT_EQ(std::bit_cast<float>(log.xgl[22]), 1.0f);

    graph.Withdraw<shader_param::ShaderParam>();  // a failed per-frame read changes nothing
    Submit11(0, 1, 0);
    EXPECT_EQ(std::bit_cast<float>(log.xgl[5]), 5.1f);
    EXPECT_EQ(compositor.CachedShaderParam().compensatedXgl, 5.1f);
}

TEST_F(WrenCompositorTest, StartWithoutRecordsUsesTheFallbacks) {
    compositor.LoadConstantBuffer(graph.Access());
    const auto& k = compositor.ShaderConstants();
    EXPECT_EQ(k.GetFloat(5), 0.0f);  // XglParam fallback; the shader value 0 does not replace it
    EXPECT_FLOAT_EQ(k.GetFloat(23), 0.992f);
    frame.current[0].position = {0, 0, 0};
    Submit11(0, 1, 0);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[0]), 0.0f, 1e-3f);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[1]), -68.04f, 1e-3f);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[2]), 0.0f, 1e-3f);
}

TEST_F(WrenCompositorTest, UprightPanelHasItsNormalAlongMinusZ) {
    display_spec::DisplaySpec upright{1080, 2160, 136.08f, 68.04f, 0.0f};
    graph.Publish(upright);
    compositor.LoadConstantBuffer(graph.Access());
    EXPECT_FLOAT_EQ(compositor.Bounds().size().y, 0.13608f);
    EXPECT_EQ(compositor.Bounds().size().z, 0.0f);
    // A viewer straight in front of the panel centre is at panel z > 0, on the normal.
    const auto c = compositor.Bounds().centre();
    // With the viewer 0.5 in front of the centre, entries 1 and 2 become 0 and 500: the offset is
    // measured from the centre and scaled by 1000.
    frame.current[0].position = {c.x, c.y, c.z - 0.5f};
    Submit11(0, 1, 0);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[1]), 0.0f, 1e-3f);
    EXPECT_NEAR(std::bit_cast<float>(log.xgl[2]), 500.0f, 1e-2f);
}

TEST_F(WrenCompositorTest, BlendChangeRebindsTheSameD3d11Renderer) {
    compositor.LoadConstantBuffer(graph.Access());
    // Take empties the log, so each front() is the first event of one submit. A change of blend
    // from 0 to 1 starts with a rebind; the same blend again goes straight to SetXgl. The
    // unchanged #1 shows that the first renderer is still in use.
    Submit11(0, 1, 0);
    EXPECT_EQ(log.Take().front(), "create d3d11 #1");
    EXPECT_EQ(log.drawSettings->width, 1080);
    EXPECT_EQ(log.drawSettings->height, 2160);
    Submit11(0, 1, 1);
    EXPECT_EQ(log.Take().front(), "UpdateOuterView #1");
    EXPECT_EQ(log.d3d11Input->blend, 1);
    Submit11(0, 1, 1);
    EXPECT_EQ(log.Take().front(), "SetXgl #1");
}

// The expected 1080 x 2160 cannot come from the resources, which are 64 x 32 and 48 x 24, so this
// shows that the panel size is passed on.
TEST_F(WrenCompositorTest, D3d12InputCarriesThePanelSize) {
    compositor.LoadConstantBuffer(graph.Access());
    compositor.Submit_D3d12(objects.queue12.get(), 0, objects.R(0), objects.R(1), 0, frame.current, frame.render,
                            frame.projections, 0);
    ASSERT_TRUE(log.d3d12Input);
    EXPECT_EQ(log.d3d12Input->width, 1080);
    EXPECT_EQ(log.d3d12Input->height, 2160);
    EXPECT_EQ(log.d3d12Input->drawSettings.width, 1080);
    EXPECT_EQ(log.xgl.size(), 100u);
}

}  // namespace
}  // namespace vaxo::zorq::wren_compositor
