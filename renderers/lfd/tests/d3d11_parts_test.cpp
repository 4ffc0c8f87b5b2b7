/*
 * Tests the building blocks of the Direct3D 11 renderer separately: the texture list's formats and
 * sizes, the views made on the application's textures, the saving and restoring of device context
 * state, and the shader wrappers. Most checks create objects on a fresh device and read
 * descriptions, bindings or buffer bytes back from it. The state tests share ApplicationState,
 * which binds recognisable state before the code under test runs and compares it afterwards.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "d3d11/device_context_cache.hpp"
#include "d3d11/shader_wrappers.hpp"
#include "d3d11/xgl_outer_view.hpp"
#include "d3d11/xgl_texture_list.hpp"
#include "d3d11_frame_support.hpp"
#include "lfd/lfd_renderer_d3d11.hpp"

namespace vaxo::zorq::lfd_testing {
namespace {

using namespace lfd_renderer_d3d11;
using xgl::BoxBlurParameter;
using xgl::DR_pick_min_Parameter;

// Reads the format of the texture behind the view, not the format of the view itself, which can
// differ for typeless storage.
Format FormatOf(d3d::ShaderResourceView* view) { return view->GetResource()->GetDesc().format; }
std::pair<std::uint32_t, std::uint32_t> SizeOf(d3d::ShaderResourceView* view) {
    return {view->GetResource()->GetDesc().width, view->GetResource()->GetDesc().height};
}

// Builds two lists that differ just in the last constructor argument, then compares formats tag by
// tag, so a flag that leaked into another texture would show up.
TEST(XglTextureListD3d11, DrFormatFlagChangesOnlyTheDrTextures) {
    auto device = d3d::CreateDevice();
    // A panel of 320 x 180 keeps the full-size textures small; 180 is not a multiple of 16.
    const auto deps = lfd_renderer::MakeShaderDependencies(xgl::DefaultXglDrawSettings(), 320, 180);
    const TextureRequest request{device.get(), 320, 180, Format::R8G8B8A8Unorm, false};
    // Here 1 asks for two-channel DR textures and 0 for four-channel ones.
    const XglTextureList two(deps, request, 1), four(deps, request, 0);
    for (MainTag tag : {kGrayMinmax, kBaseUp, kBoxblurMin}) {
        EXPECT_EQ(FormatOf(two.GetConnector(tag).input), Format::R32G32Float) << tag;
        EXPECT_EQ(FormatOf(four.GetConnector(tag).input), Format::R32G32B32A32Float) << tag;
    }
    for (std::int32_t t = 0; t < 4; ++t) {
        const auto tag = static_cast<DR_pick_min_Parameter::Tag>(t);
        EXPECT_EQ(FormatOf(two.GetPickMinConnector(tag).input), Format::R32G32Float);
        EXPECT_EQ(FormatOf(four.GetPickMinConnector(tag).input), Format::R32G32B32A32Float);
    }
    struct Fixed {
        MainTag tag;
        Format format;
    };
    // These tags must give the same format in both lists.
    for (const Fixed f : {Fixed{kColgammaLeft, Format::R8G8B8A8Unorm}, Fixed{kColgammaRight, Format::R8G8B8A8Unorm},
                          Fixed{kLutGray, Format::R8G8B8A8Unorm}, Fixed{kBlend, Format::R32G32Float},
                          Fixed{kGaussian3x3, Format::R32G32Float}, Fixed{kDiff, Format::R32G32Float}}) {
        EXPECT_EQ(FormatOf(two.GetConnector(f.tag).input), f.format) << f.tag;
        EXPECT_EQ(FormatOf(four.GetConnector(f.tag).input), f.format) << f.tag;
    }
    // 320 / 16 is 20 exactly, while 180 / 16 is 11.25 and is cut to 11.
    EXPECT_EQ(SizeOf(two.GetConnector(kBoxblurMin).input), (std::pair<std::uint32_t, std::uint32_t>{20, 11}));
    EXPECT_EQ(SizeOf(two.GetPickMinConnector(DR_pick_min_Parameter::Tag::T1).input),
              (std::pair<std::uint32_t, std::uint32_t>{80, 45}));
    // An eighth of the panel: 320 / 8 is 40, and 180 / 8 is 22.5, cut to 22.
    EXPECT_EQ(SizeOf(two.GetConnector(1, BoxBlurParameter::Tag::T4).input),
              (std::pair<std::uint32_t, std::uint32_t>{40, 22}));
    EXPECT_EQ(SizeOf(two.GetConnector(kColgammaLeft).input), (std::pair<std::uint32_t, std::uint32_t>{320, 180}));
    // The eyes must not share a target, or the second eye's blur would overwrite the first's.
    EXPECT_NE(two.GetConnector(0, BoxBlurParameter::Tag::T4).output, two.GetConnector(1, BoxBlurParameter::Tag::T4).output);
    EXPECT_NE(two.GetConnector(kGaussian5x5).output, nullptr);
    // The sum is 31: sixteen box-blur textures, which is eight tags for each of two eyes, four
    // pick-min textures, and eleven more for the main and image tags. Adding a texture to the list
    // means updating this count.
    EXPECT_EQ(two.Textures().size(), 16u + 8u + 4u + 3u);
}

// Neither side divides evenly here: 108 / 16 is 6.75 and 216 / 16 is 13.5, so rounding to nearest
// would give 7 x 14 instead of the expected 6 x 13.
TEST(XglTextureListD3d11, ReducedSizeTruncatesAndMissingTagsThrow) {
    auto device = d3d::CreateDevice();
    const auto deps = lfd_renderer::MakeShaderDependencies(xgl::DefaultXglDrawSettings(), 108, 216);
    const XglTextureList list(deps, {device.get(), 108, 216, Format::R8G8B8A8Unorm, false}, 1);
    EXPECT_EQ(SizeOf(list.GetConnector(kBoxblurMin).input), (std::pair<std::uint32_t, std::uint32_t>{6, 13}));
    // The casts make tag values that have no texture; a lookup has to throw rather than return an
    // empty connector.
    EXPECT_THROW(list.GetConnector(static_cast<MainTag>(9)), std::out_of_range);
    EXPECT_THROW(list.GetConnector(static_cast<ImageTag>(2)), std::out_of_range);
    EXPECT_THROW(list.GetPickMinConnector(static_cast<DR_pick_min_Parameter::Tag>(4)), std::out_of_range);
    // Written as try and catch because EXPECT_THROW checks the type but not the message.
    // ADD_FAILURE is reached just when nothing was thrown.
    try {
        list.GetConnector(0, static_cast<BoxBlurParameter::Tag>(8));
        ADD_FAILURE();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

// Direct3D cannot sample or draw through a typeless format, so each view has to name a concrete
// one. Left and right use different channel orders, which shows that the view's format follows its
// own texture.
TEST(XglOuterViewD3d11, ViewsTypelessStorageThroughItsUnormMemberAndAcceptsAnUnreadableTarget) {
    auto device = d3d::CreateDevice();
    auto left = MakeTexture(*device, 8, 8, kReadable, Format::R8G8B8A8Typeless);
    auto right = MakeTexture(*device, 8, 8, kReadable, Format::B8G8R8A8Typeless);
    // Has no shader-resource flag, so the view object must still be built but report a null shader
    // resource for the target.
    auto target = MakeTexture(*device, 8, 8, d3d::kBindRenderTarget, Format::R8G8B8A8Typeless);
    const XglOuterView view(device.get(), {nullptr, left.get(), right.get(), target.get(), true});
    EXPECT_EQ(view.GetLeft()->GetDesc().format, Format::R8G8B8A8Unorm);
    EXPECT_EQ(view.GetRight()->GetDesc().format, Format::B8G8R8A8Unorm);
    EXPECT_EQ(view.GetRenderTarget()->GetDesc().format, Format::R8G8B8A8Unorm);
    EXPECT_EQ(view.GetTargetShaderResource(), nullptr);
    EXPECT_EQ(view.GetSideBySide(), nullptr);
    // A format that is already typed must come back unchanged.
    auto typed = MakeTexture(*device, 8, 8, kReadable, Format::B8G8R8A8Unorm);
    EXPECT_EQ(XglOuterView::GetTextureFormat(*typed), Format::B8G8R8A8Unorm);
}

// The left eye is valid and the right one is not, so code that checked and created eye by eye
// would already have made a left view when the error is found.
TEST(XglOuterViewD3d11, AnUnreadableRightEyeIsRefusedBeforeAnyViewIsMade) {
    auto device = d3d::CreateDevice();
    auto left = MakeTexture(*device, 8, 8, kReadable);
    auto right = MakeTexture(*device, 8, 8, d3d::kBindRenderTarget);
    auto target = MakeTexture(*device, 8, 8, kReadable);
    // AddRef returns the count after adding, so one less is the count before the call; a result of
    // 2 means one reference. The Release below undoes the probe.
    const std::uint32_t leftReferences = left->AddRef() - 1;
    left->Release();
    try {
        XglOuterView view(device.get(), {nullptr, left.get(), right.get(), target.get(), true});
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
    }
    // No view holds the left texture.
    EXPECT_EQ(left->AddRef() - 1, leftReferences);
    // Balances the AddRef inside the expectation above.
    left->Release();
}

// Application state of every kind the frame changes.
struct ApplicationState {
    RefPtr<d3d::DepthStencilState> depth;
    RefPtr<d3d::RasterizerState> rasterizer;
    RefPtr<d3d::BlendState> blend;
    RefPtr<d3d::Buffer> vsConstants, psConstants, vertices;
    RefPtr<d3d::VertexShader> vertexShader;
    RefPtr<d3d::PixelShader> pixelShader;
    RefPtr<d3d::Texture2D> image0, image1, target;
    RefPtr<d3d::ShaderResourceView> view0, view1;
    RefPtr<d3d::RenderTargetView> targetView;
    RefPtr<d3d::SamplerState> sampler;
    RefPtr<d3d::InputLayout> layout;

    // Picks settings that differ from Direct3D's defaults, such as front-face culling and enabled
    // blending, so that falling back to defaults cannot pass for a restore.
    explicit ApplicationState(d3d::Device& device) {
        device.CreateDepthStencilState({}, depth);
        d3d::RasterizerDesc r;
        r.cullMode = d3d::CullMode::Front;
        device.CreateRasterizerState(r, rasterizer);
        d3d::BlendDesc b;
        b.renderTarget[0].blendEnable = true;
        device.CreateBlendState(b, blend);
        device.CreateBuffer({256, d3d::Usage::Default, d3d::kBindConstantBuffer}, nullptr, vsConstants);
        device.CreateBuffer({256, d3d::Usage::Default, d3d::kBindConstantBuffer}, nullptr, psConstants);
        device.CreateBuffer({256, d3d::Usage::Default, d3d::kBindVertexBuffer}, nullptr, vertices);
        // The application's own programs: any compiled ones will do.
        const auto vs = generated::CompilePassProgram("screen", "vs_5_0");
        device.CreateVertexShader(vs.data(), vs.size(), nullptr, vertexShader);
        const auto el = d3d11_graphics_utility::GetPosition2dInputLayout();
        // Direct3D checks the layout against the input signature in the vertex shader's bytecode,
        // which is why the compiled bytes are needed a second time.
        device.CreateInputLayout(el.data(), 1, vs.data(), vs.size(), layout);
        const auto ps = generated::CompilePassProgram("DRpre_diff", "ps_5_0");
        device.CreatePixelShader(ps.data(), ps.size(), nullptr, pixelShader);
        // Two images and a separate target, because a texture cannot be bound for reading and as
        // render target at the same time.
        image0 = MakeTexture(device, 4, 4, kReadable);
        image1 = MakeTexture(device, 4, 4, kReadable);
        target = MakeTexture(device, 4, 4, kReadable);
        device.CreateShaderResourceView(image0.get(), nullptr, view0);
        device.CreateShaderResourceView(image1.get(), nullptr, view1);
        device.CreateRenderTargetView(target.get(), nullptr, targetView);
        d3d::SamplerDesc s;
        s.filter = d3d::Filter::MinMagMipLinear;
        device.CreateSamplerState(s, sampler);
    }

    // The plain numbers are chosen to be recognisable: stencil reference 3, sample mask 0x0F, four
    // different blend factors and a viewport whose fields all differ. ExpectBound repeats several
    // of them as literals, so change both together.
    void Bind(d3d::DeviceContext& c) const {
        c.OMSetDepthStencilState(depth.get(), 3);
        c.RSSetState(rasterizer.get());
        const float factor[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        c.OMSetBlendState(blend.get(), factor, 0x0Fu);
        const d3d::Viewport viewport{1, 2, 3, 4, 0.1f, 0.9f};
        c.RSSetViewports(1, &viewport);
        d3d::Buffer* vs = vsConstants.get();
        c.VSSetConstantBuffers(0, 1, &vs);
        d3d::Buffer* ps = psConstants.get();
        c.PSSetConstantBuffers(0, 1, &ps);
        c.VSSetShader(vertexShader.get());
        c.PSSetShader(pixelShader.get());
        // Fills two slots, so that a restore which handles slot 0 alone is noticed.
        d3d::ShaderResourceView* views[] = {view0.get(), view1.get()};
        c.PSSetShaderResources(0, 2, views);
        d3d::SamplerState* samplers[] = {sampler.get()};
        c.PSSetSamplers(0, 1, samplers);
        c.IASetInputLayout(layout.get());
        c.IASetPrimitiveTopology(d3d::PrimitiveTopology::TriangleList);
        d3d::Buffer* vb = vertices.get();
        // The offset is not zero, because a restore that dropped it would otherwise go unseen.
        const std::uint32_t stride = 16, offset = 4;
        c.IASetVertexBuffers(0, 1, &vb, &stride, &offset);
        d3d::RenderTargetView* rtv = targetView.get();
        c.OMSetRenderTargets(1, &rtv, nullptr);
    }

    // Reads the state back through the context's getters and compares object identity, so an equal
    // but newly created state object would not pass.
    void ExpectBound(const d3d::DeviceContext& c) const {
        RefPtr<d3d::DepthStencilState> ds;
        std::uint32_t stencilRef = 0;
        c.OMGetDepthStencilState(ds, stencilRef);
        EXPECT_EQ(ds, depth);
        EXPECT_EQ(stencilRef, 3u);
        RefPtr<d3d::RasterizerState> rs;
        c.RSGetState(rs);
        EXPECT_EQ(rs, rasterizer);
        RefPtr<d3d::BlendState> bs;
        float factor[4] = {};
        std::uint32_t mask = 0;
        c.OMGetBlendState(bs, factor, mask);
        EXPECT_EQ(bs, blend);
        EXPECT_EQ(factor[2], 0.75f);
        EXPECT_EQ(mask, 0x0Fu);
        // Goes in as the number of viewports the array can hold and comes back as the number
        // actually bound.
        std::uint32_t count = 1;
        d3d::Viewport viewport;
        c.RSGetViewports(count, &viewport);
        EXPECT_EQ(count, 1u);
        EXPECT_EQ(viewport.width, 3.0f);
        EXPECT_EQ(viewport.maxDepth, 0.9f);
        RefPtr<d3d::Buffer> buffer;
        c.VSGetConstantBuffers(0, 1, &buffer);
        EXPECT_EQ(buffer, vsConstants);
        c.PSGetConstantBuffers(0, 1, &buffer);
        EXPECT_EQ(buffer, psConstants);
        RefPtr<d3d::Shader> shader;
        c.VSGetShader(shader);
        EXPECT_EQ(shader, vertexShader);
        c.PSGetShader(shader);
        EXPECT_EQ(shader, pixelShader);
        RefPtr<d3d::ShaderResourceView> views[2];
        c.PSGetShaderResources(0, 2, views);
        EXPECT_EQ(views[0], view0);
        EXPECT_EQ(views[1], view1);
        RefPtr<d3d::SamplerState> s;
        c.PSGetSamplers(0, 1, &s);
        EXPECT_EQ(s, sampler);
        RefPtr<d3d::InputLayout> il;
        c.IAGetInputLayout(il);
        EXPECT_EQ(il, layout);
        d3d::PrimitiveTopology topology{};
        c.IAGetPrimitiveTopology(topology);
        EXPECT_EQ(topology, d3d::PrimitiveTopology::TriangleList);
        RefPtr<d3d::Buffer> vb;
        std::uint32_t stride = 0, offset = 0;
        c.IAGetVertexBuffers(0, 1, &vb, &stride, &offset);
        EXPECT_EQ(vb, vertices);
        EXPECT_EQ(stride, 16u);
        EXPECT_EQ(offset, 4u);
        RefPtr<d3d::RenderTargetView> rtv;
        c.OMGetRenderTargets(1, &rtv, nullptr);
        EXPECT_EQ(rtv, targetView);
    }
};

// The saved state is put back by the destructor of DeviceContextCache, so it must also happen
// while an exception unwinds the block.
TEST(DeviceContextCacheD3d11, RestoresTheApplicationsStateAlsoWhenTheFrameThrows) {
    auto device = d3d::CreateDevice();
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    const ApplicationState app(*device);
    app.Bind(*context);
    try {
        // Captures the state here, before the three changes below, and is destroyed before the
        // catch block is entered.
        const DeviceContextCache saved(device.get());
        d3d::RenderTargetView* none = nullptr;
        context->OMSetRenderTargets(1, &none, nullptr);
        context->RSSetState(nullptr);
        // A null array clears the slot, so view0 has to be bound again for the check to pass.
        context->PSSetShaderResources(0, 1, nullptr);
        throw std::runtime_error("frame failed");
    } catch (const std::runtime_error&) {
    }
    app.ExpectBound(*context);
}

// Runs a whole frame at several compensation levels, since the level may decide which passes run
// and so which state gets touched. A new device for each level keeps one run from hiding a leak of
// another.
TEST(DeviceContextCacheD3d11, EveryLevelOfAFrameLeavesTheApplicationsStateAsItWas) {
    for (std::int32_t level : {0, 2, 3, 4}) {
        auto device = d3d::CreateDevice();
        RefPtr<d3d::DeviceContext> context;
        device->GetImmediateContext(context);
        const ApplicationState app(*device);
        auto sideBySide = MakeTexture(*device, 2 * kPanelWidth, kPanelHeight, kReadable);
        auto target = MakeTexture(*device, kPanelWidth, kPanelHeight, kReadable);
        LfdRendererD3d11 renderer({device.get(), sideBySide.get(), nullptr, nullptr, target.get(), 0, 0, 0},
                                  PanelParameters());
        // Bound after the renderer is constructed, so the comparison covers setting the level and
        // drawing, not construction.
        app.Bind(*context);
        renderer.SetCrosstalkCompensationParams(level);
        renderer.Draw();
        app.ExpectBound(*context);
    }
}

// Covers two wrapper rules: Unbind of a compute shader releases its output but leaves the input in
// place, and constant blocks sit in buffers whose size is rounded up to a multiple of 256 bytes.
TEST(ShaderWrappersD3d11, ComputeUnbindClearsOnlyTheOutputAndSmallBlocksFillWholeBuffers) {
    auto device = d3d::CreateDevice();
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    auto input = MakeTexture(*device, 32, 32, kReadable);
    // Needs the unordered-access flag, without which Direct3D refuses to create the view that the
    // compute shader writes through.
    auto output = MakeTexture(*device, 16, 16, kReadable | d3d::kBindUnorderedAccess);
    RefPtr<d3d::ShaderResourceView> in;
    RefPtr<d3d::UnorderedAccessView> out;
    device->CreateShaderResourceView(input.get(), nullptr, in);
    device->CreateUnorderedAccessView(output.get(), nullptr, out);
    generated::Boxblur_ComputeShader blur(device.get());
    generated::Boxblur_ComputeShader::Parameters p;
    p.groups = {1, 1, 1};
    p.constants = {BoxBlurConstants{2, 3, 32, 32}};
    p.resources = {in.get()};
    p.output = out.get();
    blur.Dispatch(p);
    blur.Unbind();
    // The input view is expected to survive Unbind; anyone who later draws into that texture has
    // to clear the slot first.
    RefPtr<d3d::ShaderResourceView> stillBound;
    context->CSGetShaderResources(0, 1, &stillBound);
    EXPECT_EQ(stillBound, in);
    RefPtr<d3d::UnorderedAccessView> cleared;
    context->CSGetUnorderedAccessViews(0, 1, &cleared);
    EXPECT_FALSE(cleared);
    // Being the last logged call, the clearing of the output slot is also the final thing Unbind
    // does on the context.
    EXPECT_EQ(context->CommandLog().back(), "CSSetUnorderedAccessViews(slot=0)");

    generated::split_side_by_side_PixelShader split(device.get());
    generated::split_side_by_side_PixelShader::Parameters s;
    // A single 4-byte integer, far smaller than the 256-byte buffer expected below.
    s.constants = {std::int32_t{1}};
    split.Bind(s);
    RefPtr<d3d::Buffer> block;
    context->PSGetConstantBuffers(0, 1, &block);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetDesc().byteWidth, 256u);
    // Starts at 0 so that the value 1 can only have come from the buffer's first four bytes.
    std::int32_t side = 0;
    std::memcpy(&side, block->Bytes().data(), 4);
    EXPECT_EQ(side, 1);

    // The 676-byte block of the final pass lives in a 768-byte buffer at b1.
    generated::xgl_PixelShader finalPass(device.get());
    // Empty parameters are enough, since just the size of the buffer in slot 1 is examined: 676
    // rounded up to the next multiple of 256 is 768.
    finalPass.Bind({});
    context->PSGetConstantBuffers(1, 1, &block);
    EXPECT_EQ(block->GetDesc().byteWidth, 768u);
}

}  // namespace
}  // namespace vaxo::zorq::lfd_testing
