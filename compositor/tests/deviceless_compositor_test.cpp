/*
 * Checks the compositor the factory falls back to when a product id matches no known device. The
 * fixture's graph supplies the records, and its log notes what the fake renderers are asked to do,
 * so a test submits and then compares the taken events. LoadConstantBuffer comes before the first
 * submit, because it puts the start values in place. Expected events carry a renderer number,
 * which shows whether a submit reused a renderer or made a new one.
 */
#include <gtest/gtest.h>

#include "compositor/deviceless_compositor.hpp"
#include "compositor/garnet_compositor.hpp"
#include "compositor/lfd_compositor.hpp"
#include "compositor/wren_compositor.hpp"
#include "support/compositor_fixture.hpp"
#include "support/graphics_objects.hpp"

namespace vaxo::zorq::deviceless_compositor {
namespace {

using Events = std::vector<std::string>;

class DevicelessCompositorTest : public ::testing::Test, protected testing::CompositorFixture {
protected:
    // Equal indices give equal handles, so repeating a call with the same numbers reuses the
    // renderer, while another index forces a new one.
    void Submit11(int texture, int target, std::uint8_t blend = 0) {
        compositor.Submit_D3d11(objects.device11.get(), objects.T(texture), objects.T(target), frame.current,
                                frame.render, frame.projections, 2, blend);
    }

    testing::GraphicsObjects objects;
    testing::FramePoses frame;
    // Declared last so that it is destroyed first, while the graphics objects and poses handed to
    // it still exist.
    DevicelessCompositor compositor{"", Environment()};
};

TEST_F(DevicelessCompositorTest, ProductIdChoosesTheCompositor) {
    struct Case {
        const char* productId;
        const std::type_info& type;
    };
    // The match is exact: lower case or a trailing space already leads to the fallback type, just
    // as an empty id does.
    const Case cases[] = {
        {"MORV-A1", typeid(lfd_compositor::LfdCompositor)},
        {"MORV-A2", typeid(garnet_compositor::GarnetCompositor)},
        {"MORV-B1", typeid(wren_compositor::WrenCompositor)},
        {"Deviceless", typeid(DevicelessCompositor)},
        {"", typeid(DevicelessCompositor)},
        {"morv-a1", typeid(DevicelessCompositor)},
        {"MORV-A1 ", typeid(DevicelessCompositor)},
    };
    for (const auto& c : cases) {
        auto made = CreateXrCompositor("", c.productId, 0, Environment());
        ASSERT_NE(made, nullptr);
        // Dereferencing through a reference makes typeid report the dynamic type of the object
        // rather than the interface type.
        const XrCompositorIF& ref = *made;
        EXPECT_EQ(typeid(ref), c.type) << '"' << c.productId << '"';
    }
}

TEST_F(DevicelessCompositorTest, StartValuesAndColourSpaceTiming) {
    compositor.SetColorSpace(0, 0, 1.0f);  // replaced by the start values
    compositor.LoadConstantBuffer(graph.Access());
    EXPECT_EQ(compositor.ConstantBuffer().width, 3840);
    // The 0 set before loading is gone, so a colour space has to be set after LoadConstantBuffer
    // and before the first submit to count.
    EXPECT_EQ(compositor.ConstantBuffer().colorManagement, 1);
    compositor.SetColorSpace(0, 0, 2.2f);
    Submit11(0, 1);
    EXPECT_EQ(log.constantBuffer->colorManagement, 0);
    compositor.SetColorSpace(1, 5, 2.2f);
    // The handles are the same as before, so the first renderer serves this draw too and still
    // shows colour space 0 instead of 5.
    Submit11(0, 1);
    EXPECT_EQ(log.constantBuffer->colorSpace, 0);  // the renderer copied the block when it was made
}

TEST_F(DevicelessCompositorTest, RendererSlotsFollowTheirTextures) {
    compositor.LoadConstantBuffer(graph.Access());
    Submit11(0, 1);
    Submit11(0, 1, 1);  // blend has no effect
    EXPECT_EQ(log.Take(), (Events{"create d3d11 #1", "Bind #1", "Draw #1", "Bind #1", "Draw #1"}));
    Submit11(0, 2);
    // The old renderer goes before its successor is made, so the slot is empty if construction
    // fails.
    EXPECT_EQ(log.Take(), (Events{"destroy #1", "create d3d11 #2", "Bind #2", "Draw #2"}));

    compositor.SubmitMultiPass_D3d11(objects.device11.get(), objects.T(0), objects.T(3), objects.T(2), frame.current,
                                     frame.render, frame.projections, 0);
    // No destroy event appears, because the two-texture submit has a slot of its own; renderer #2
    // is still there for the next single-texture submit.
    EXPECT_EQ(log.Take(), (Events{"create d3d11 #3", "Bind #3", "Draw #3"}));
    EXPECT_EQ(log.devicelessFlags->twoTextureInput, 1);
    EXPECT_EQ(log.outerD3d11->texture, nullptr);
    EXPECT_EQ(log.outerD3d11->rightTexture, objects.T(3));
    Submit11(0, 2);
    EXPECT_EQ(log.Take(), (Events{"Bind #2", "Draw #2"}));
    EXPECT_EQ(log.devicelessFlags->twoTextureInput, 0);
    EXPECT_EQ(log.devicelessFlags->reservedFlag, 0);

    compositor.Submit_Opengl(5, 6, frame.current, frame.render, frame.projections, 0);
    EXPECT_EQ(log.texturePair->renderTarget, 6u);
    compositor.Submit_D3d12(objects.queue12.get(), 0, objects.R(2), objects.R(3), 9, frame.current, frame.render,
                            frame.projections, 0);
    // OpenGL and Direct3D 12 also fill separate slots, so neither submit destroys a renderer made
    // earlier.
    EXPECT_EQ(log.Take(), (Events{"create opengl #4", "Bind #4", "Draw #4", "create d3d12 #5", "Bind #5", "Render #5"}));
    EXPECT_EQ(log.outerD3d12->targetWidth, 8u);
    EXPECT_EQ(log.outerD3d12->textureParam, 9);
}

TEST_F(DevicelessCompositorTest, UnusedOperationsDrawNothing) {
    compositor.LoadConstantBuffer(graph.Access());
    compositor.SubmitMultiPass_Opengl(1, 2, 3, frame.current, frame.render, frame.projections, 0);
    compositor.SubmitMultiPass_D3d12(nullptr, 0, nullptr, nullptr, nullptr, 0, frame.current, frame.render,
                                     frame.projections, 0);
    EXPECT_TRUE(log.Take().empty());
    const std::uint8_t on = 1;
    for (auto key : kParameterKeys) {
        EXPECT_FALSE(compositor.SetParam(std::string(key).c_str(), &on)) << key;
    }
}

TEST_F(DevicelessCompositorTest, FailedConstructionIsRetriedNotSkipped) {
    compositor.LoadConstantBuffer(graph.Access());
    Submit11(0, 1);
    log.failNextCreate = true;
    EXPECT_THROW(Submit11(0, 2), std::runtime_error);
    // The failed attempt logs no create event and uses up no number, but renderer #1 is already
    // gone.
    EXPECT_EQ(log.Take(), (Events{"create d3d11 #1", "Bind #1", "Draw #1", "destroy #1"}));
    // This repeats the handles that just failed. Had the slot remembered them without a renderer,
    // this submit would skip construction and draw nothing.
    Submit11(0, 2);
    EXPECT_EQ(log.Take(), (Events{"create d3d11 #2", "Bind #2", "Draw #2"}));
}

TEST_F(DevicelessCompositorTest, WithoutInstalledRenderersASubmitFailsLoudly) {
    CompositorEnvironment bare = Environment();
    bare.renderers = {};
    DevicelessCompositor lonely("", bare);
    lonely.LoadConstantBuffer(graph.Access());
    // With no renderer factories in the environment the submit throws instead of silently dropping
    // the frame.
    EXPECT_THROW(lonely.Submit_Opengl(1, 2, frame.current, frame.render, frame.projections, 0), std::runtime_error);
}

}  // namespace
}  // namespace vaxo::zorq::deviceless_compositor
