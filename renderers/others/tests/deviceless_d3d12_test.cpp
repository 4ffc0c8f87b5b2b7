/*
 * Draws one side-by-side image through the deviceless Direct3D 12 renderer and compares the target
 * with colours worked out pixel by pixel. The fixture owns the device and queue; a test puts its
 * textures and that queue into a record, builds a renderer from the record and a setup block, and
 * calls Bind before Render. Both drawing tests finish by requiring an empty debug message list,
 * and a third test expects construction itself to fail.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "others/deviceless_renderers.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "support/api_textures.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::deviceless_renderer {
namespace {

namespace d3d = platform::d3d12;
using platform::RefPtr;
using renderer_testing::Image;
using renderer_testing::OverMagenta;
using renderer_testing::PatternImage;
using renderer_testing::PixelsMatch;
using renderer_testing::Rgba8;

constexpr int kW = 16, kH = 8;


class DevicelessD3d12Test : public ::testing::Test {
protected:
    DevicelessD3d12Test() { device->CreateCommandQueue(queue); }

    RefPtr<d3d::Resource> Texture(const Image& image) { return renderer_testing::D3d12Texture(*device, image); }
    RefPtr<d3d::Resource> Target(int width, int height) { return renderer_testing::D3d12Target(*device, width, height); }
    // The width and height come from the target's own description, so the area drawn follows
    // whatever size Target was given.
    xr_compositor_if::D3d12OuterTextures Record(d3d::Resource* sbs, d3d::Resource* target) {
        const auto desc = target->GetDesc();
        return {sbs, 0, target, 0, static_cast<std::uint32_t>(desc.width), desc.height, queue.get(), 0, 0};
    }
    static std::vector<std::uint8_t> Bytes(d3d::Resource& resource) { return renderer_testing::D3d12Bytes(resource); }

    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    const Image sideBySide = PatternImage(kW, kH, 4);
};

TEST_F(DevicelessD3d12Test, SideBySideImageThroughEachColourSetting) {
    auto sbs = Texture(sideBySide);
    for (const auto& colourCase : renderer_testing::ColourCases()) {
        SCOPED_TRACE(colourCase.name);
        auto setup = renderer_testing::StartBlock(kW, kH);
        colourCase.change(setup);
        auto target = Target(kW, kH);
        auto renderer = CreateDevicelessRendererD3d12(Record(sbs.get(), target.get()), setup);
        renderer->Bind({1, 1});  // the flags do not reach this program
        renderer->Render();
        EXPECT_TRUE(PixelsMatch(Bytes(*target), kW, kH, [&](int x, int y) {
            // The colour setting is applied to the texel first and the result is then laid over
            // magenta, so the alpha of the image matters to the expected value.
            return OverMagenta(renderer_testing::Expected(colourCase, sideBySide.At(x, y)));
        }));
        // Render has to hand both resources back in the common state, which undoes whatever
        // transitions the pass needed.
        EXPECT_EQ(target->State(), d3d::kStateCommon);
        EXPECT_EQ(sbs->State(), d3d::kStateCommon);
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(DevicelessD3d12Test, PassCoversTheTargetWhateverTheSetupSize) {
    // The block's size is the panel's; this renderer's quad spans its target, so a target twice
    // the image's size shows each texel twice in each direction.
    auto sbs = Texture(sideBySide);
    // The target is 32 x 16 for a 16 x 8 image, so pixel (5, 3) must show texel (2, 1).
    auto target = Target(2 * kW, 2 * kH);
    auto renderer = CreateDevicelessRendererD3d12(Record(sbs.get(), target.get()), renderer_testing::StartBlock(3840, 2160));
    renderer->Bind({});
    renderer->Render();
    renderer->Render();  // frames repeat on the same recorded objects
    EXPECT_TRUE(PixelsMatch(Bytes(*target), 2 * kW, 2 * kH, [&](int x, int y) { return OverMagenta(sideBySide.At(x / 2, y / 2)); }));
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(DevicelessD3d12Test, MissingApplicationObjectIsRefused) {
    auto sbs = Texture(sideBySide);
    auto target = Target(kW, kH);
    auto noQueue = Record(sbs.get(), target.get());
    noQueue.commandQueue = nullptr;
    auto noTexture = Record(nullptr, target.get());
    // ADD_FAILURE does not leave the loop, so the second record is still tried when the first one
    // is accepted.
    for (const auto& record : {noQueue, noTexture}) {
        try {
            CreateDevicelessRendererD3d12(record, renderer_testing::StartBlock(kW, kH));
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error");
        }
    }
}

}  // namespace
}  // namespace vaxo::zorq::deviceless_renderer
