/*
 * Draws and dispatches compiled HLSL through the Direct3D 11 layer and compares the resulting
 * bytes with values worked out on the CPU. The tests cover orientation, constant packing,
 * blending, texel formats, sRGB views, scissoring, compute output and the refusal of unfit
 * shaders. The fixture owns a 4 x 3 target and a quad; a test binds its constants, textures or
 * states first, then calls Draw, which sets the rest of the pipeline, and reads the target through
 * Pixel. State that Draw does not set carries over from one draw to the next within a test.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string_view>

#include "hlsl_test_shaders.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d11/d3d_compiler.hpp"

namespace vaxo::platform::d3d11 {
namespace {

using test::CompileHlsl;
using Rgba = std::array<std::uint8_t, 4>;

// The quad every pass draws: a full-viewport triangle list, texture v running down from the top.
constexpr std::string_view kQuadVertexShader = R"(
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut main(float2 pos : POSITION) {
    VsOut o;
    o.pos = float4(pos, 0, 1);
    o.uv = float2((1 + pos.x) * 0.5, 1 - (1 + pos.y) * 0.5);
    return o;
}
)";
// The texture and sampler registers are neither 0 nor equal, so a mix-up of slots shows. Tests
// must bind the view at slot 2 and the sampler at slot 1.
constexpr std::string_view kSamplingPixelShader = R"(
Texture2D image : register(t2);
SamplerState pointSampler : register(s1);
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return image.Sample(pointSampler, uv); }
)";
// `colour` starts 4 bytes into the register, as only HLSL's packing puts it.
constexpr std::string_view kConstantPixelShader = R"(
cbuffer Fill : register(b1) { float alpha; float3 colour; };
float4 main(float4 pos : SV_Position) : SV_Target { return float4(colour, alpha); }
)";
// Dividing by 16 keeps the positions on a 4 x 3 target below 1. The constant alpha of 1 also marks
// drawn pixels, which the viewport and scissor tests use as a coverage mask over a clear to 0.
constexpr std::string_view kPositionPixelShader = R"(
float4 main(float4 pos : SV_Position) : SV_Target { return float4(pos.x / 16, pos.y / 16, 0, 1); }
)";

// Copies t0 into u0 scaled by an int constant and writes each texel's own position into u1.
constexpr std::string_view kCopyComputeShader = R"(
cbuffer Scale : register(b0) { int4 scale; };
Texture2D<float4> image : register(t0);
RWTexture2D<float4> copy : register(u0);
RWTexture2D<float2> where : register(u1);
[numthreads(2, 2, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    uint w, h;
    copy.GetDimensions(w, h);
    if (id.x >= w || id.y >= h) return;
    copy[id.xy] = image.Load(int3(id.xy, 0)) * float(scale.x);
    where[id.xy] = float2(id.xy);
}
)";

// Two triangles over the whole clip space from -1 to 1. Both wind clockwise, which Direct3D takes
// as front-facing by default, so back-face culling keeps them.
constexpr float kQuad[12] = {1, -1, -1, -1, -1, 1, -1, 1, 1, 1, 1, -1};
// Unequal sides make swapped axes visible.
constexpr std::uint32_t kWidth = 4, kHeight = 3;

// A device, a 4x3 RGBA8 target and the HLSL quad, with one pixel shader swapped in per test.
class D3d11GlDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        device->GetImmediateContext(context);
        const SubresourceData data{kQuad, 0, 0};
        ASSERT_EQ(device->CreateBuffer({sizeof kQuad, Usage::Default, kBindVertexBuffer, 0, 0, 0}, &data, quad),
                  dxgi::kOk);
        // Compiled once and used twice: the input layout is checked against the inputs declared in
        // this bytecode.
        const auto vsCode = CompileHlsl(kQuadVertexShader, "vs_5_0");
        ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, vs), dxgi::kOk);
        const InputElementDesc position{"POSITION", 0, Format::R32G32Float, 0, 0, InputClassification::PerVertexData,
                                        0};
        ASSERT_EQ(device->CreateInputLayout(&position, 1, vsCode.data(), vsCode.size(), layout), dxgi::kOk);
        target = MakeTexture(Format::R8G8B8A8Unorm, kBindRenderTarget, nullptr);
        ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, targetView), dxgi::kOk);
    }

    // With null texels the texture is created without initial data; otherwise texels must hold
    // kHeight rows of kWidth texels, packed without padding, as the row pitch says.
    RefPtr<Texture2D> MakeTexture(Format format, std::uint32_t bind, const void* texels) {
        Texture2DDesc desc;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = format;
        desc.bindFlags = bind;
        const SubresourceData data{texels, kWidth * dxgi::BytesPerTexel(format), 0};
        RefPtr<Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(desc, texels ? &data : nullptr, t), dxgi::kOk);
        return t;
    }

    RefPtr<PixelShader> PixelShaderOf(std::string_view source) {
        const auto code = CompileHlsl(source, "ps_5_0");
        RefPtr<PixelShader> ps;
        EXPECT_EQ(device->CreatePixelShader(code.data(), code.size(), nullptr, ps), dxgi::kOk);
        return ps;
    }

    // Binds the geometry, shaders, target and viewport afresh, so a test may replace vs, target or
    // targetView beforehand. Constants, shader resources, samplers, blend and rasteriser state are
    // left alone: what the test bound before stays in force.
    void Draw(PixelShader* ps, const Viewport& viewport = {0, 0, float(kWidth), float(kHeight), 0, 1}) {
        Buffer* buffers[] = {quad.get()};
        const std::uint32_t stride = 8, offset = 0;
        context->IASetInputLayout(layout.get());
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        context->VSSetShader(vs.get());
        context->PSSetShader(ps);
        RenderTargetView* rtv = targetView.get();
        context->OMSetRenderTargets(1, &rtv, nullptr);
        context->RSSetViewports(1, &viewport);
        context->Draw(6, 0);
    }

    // The fill colour of kConstantPixelShader: alpha, then the colour.
    RefPtr<Buffer> BindFill(const std::array<float, 4>& fill) {
        // Sixteen bytes fill one register: the first float lands in alpha and the other three in
        // colour.
        const SubresourceData data{fill.data(), 0, 0};
        RefPtr<Buffer> constants;
        EXPECT_EQ(device->CreateBuffer({16, Usage::Default, kBindConstantBuffer, 0, 0, 0}, &data, constants),
                  dxgi::kOk);
        Buffer* buffers[] = {constants.get()};
        // Slot 1 is the b1 of the shader. The buffer is returned so that a test can update it
        // between draws.
        context->PSSetConstantBuffers(1, 1, buffers);
        return constants;
    }

    // Copies four raw bytes in the texture's own channel order, so a BGRA texture yields blue
    // first. It holds only for 4-byte texels and rows of kWidth: pixel (2, 1) starts at byte (1 x
    // 4 + 2) x 4 = 24.
    Rgba Pixel(const Texture2D& texture, std::uint32_t x, std::uint32_t y) const {
        Rgba p;
        std::memcpy(p.data(), texture.Bytes().data() + (std::size_t(y) * kWidth + x) * 4, 4);
        return p;
    }

    RefPtr<Device> device = CreateDevice();
    RefPtr<DeviceContext> context;
    RefPtr<Buffer> quad;
    RefPtr<VertexShader> vs;
    RefPtr<InputLayout> layout;
    // The sRGB test swaps in other textures, and targetView must then be remade to match.
    RefPtr<Texture2D> target;
    RefPtr<RenderTargetView> targetView;
};

// An image whose every texel differs, so any flip, mirror or channel swap shows.
std::array<Rgba, kWidth * kHeight> AsymmetricImage() {
    std::array<Rgba, kWidth * kHeight> image{};
    // Texel (2, 1) is {90, 75, 2, 255}: red tells the column and green the row. The largest
    // values, 130 and 145, fit a byte.
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            image[y * kWidth + x] = {std::uint8_t(40 * x + 10), std::uint8_t(70 * y + 5), std::uint8_t(x * y), 255};
    return image;
}

TEST_F(D3d11GlDrawTest, SampledImageLandsUnflippedInEitherByteOrder) {
    const auto image = AsymmetricImage();
    for (const Format format : {Format::R8G8B8A8Unorm, Format::B8G8R8A8Unorm}) {
        SCOPED_TRACE(dxgi::FormatName(format));
        // A copy, so that image stays the RGBA reference for both formats.
        auto texels = image;
        // Swapping red and blue makes the BGRA bytes describe the same colours, so both formats
        // must give the same RGBA target.
        if (format == Format::B8G8R8A8Unorm)
            for (auto& t : texels) std::swap(t[0], t[2]);
        auto source = MakeTexture(format, kBindShaderResource, texels.data());
        RefPtr<ShaderResourceView> view;
        ASSERT_EQ(device->CreateShaderResourceView(source.get(), nullptr, view), dxgi::kOk);
        RefPtr<SamplerState> sampler;
        // The image and the target have the same size, so each pixel samples a texel centre:
        // column 2 reads u = 2.5 / 4. The colours therefore come back exactly and can be compared
        // for equality.
        ASSERT_EQ(device->CreateSamplerState(SamplerDesc{}, sampler), dxgi::kOk);
        ShaderResourceView* views[] = {view.get()};
        SamplerState* samplers[] = {sampler.get()};
        context->PSSetShaderResources(2, 1, views);
        context->PSSetSamplers(1, 1, samplers);
        Draw(PixelShaderOf(kSamplingPixelShader).get());
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) EXPECT_EQ(Pixel(*target, x, y), image[y * kWidth + x]) << x << "," << y;
    }
}

TEST_F(D3d11GlDrawTest, PixelPositionsCountFromTheTopLeft) {
    Draw(PixelShaderOf(kPositionPixelShader).get());
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            // SV_Position lies at pixel centres. Column 2 gives 2.5 / 16 x 255 = 39.8, stored as
            // 40, and row 0 gives 8. With the rows counted from the bottom, row 0 would hold 40
            // instead.
            const Rgba expected{std::uint8_t((x + 0.5f) / 16 * 255 + 0.5f), std::uint8_t((y + 0.5f) / 16 * 255 + 0.5f),
                                0, 255};
            EXPECT_EQ(Pixel(*target, x, y), expected) << x << "," << y;
        }
}

TEST_F(D3d11GlDrawTest, ViewportTopLeftIsMeasuredFromTheTopRow) {
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView.get(), black);
    // Left 1, top 0, width 2, height 1. GL measures a viewport from the bottom, so an unconverted
    // top of 0 would light row 2 rather than row 0.
    const Viewport topRow{1, 0, 2, 1, 0, 1};
    Draw(PixelShaderOf(kPositionPixelShader).get(), topRow);
    // Alpha is 255 where the quad was drawn and still 0 from the clear elsewhere.
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(Pixel(*target, x, y)[3], (y == 0 && x >= 1 && x <= 2) ? 255 : 0) << x << "," << y;
}

TEST_F(D3d11GlDrawTest, ConstantBufferKeepsHlslPackingAndFollowsUpdates) {
    // Alpha 0.25 and colour (1, 0.5, 0). GLSL's std140 rules would move a vec3 to byte 16, beyond
    // this buffer, so the expected colour appears only if HLSL's packing is kept.
    const auto constants = BindFill({0.25f, 1.0f, 0.5f, 0.0f});
    const auto ps = PixelShaderOf(kConstantPixelShader);
    Draw(ps.get());
    // 0.5 x 255 = 127.5 rounds to 128 and 0.25 x 255 = 63.75 to 64.
    EXPECT_EQ(Pixel(*target, 3, 2), (Rgba{255, 128, 0, 64}));
    const float changed[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    // The buffer stays bound and only its contents change, so the second draw must pick up the new
    // bytes instead of values kept from the first: alpha 1 and pure blue.
    context->UpdateSubresource(constants.get(), 0, nullptr, changed, 0, 0);
    Draw(ps.get());
    EXPECT_EQ(Pixel(*target, 0, 0), (Rgba{0, 0, 255, 255}));
}

// The pixel shader's constants reach it bit for bit, through whatever the layer hands them in.
TEST_F(D3d11GlDrawTest, ConstantBitsReachThePixelShaderUnchanged) {
    const auto rows = test::ConstantBitRows();
    const SubresourceData data{rows.data(), 0, 0};
    RefPtr<Buffer> constants;
    ASSERT_EQ(device->CreateBuffer({sizeof rows, Usage::Default, kBindConstantBuffer, 0, 0, 0}, &data, constants),
              dxgi::kOk);
    Buffer* buffers[] = {constants.get()};
    context->PSSetConstantBuffers(0, 1, buffers);
    Draw(PixelShaderOf(test::kConstantBitsPixelShader).get());
    // The four bytes of a pixel are read together as one 32-bit word. Comparing integers is
    // stricter than comparing floats, where -0 equals 0 and a NaN does not even equal itself.
    for (std::uint32_t x = 0; x < 4; ++x) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, Pixel(*target, x, 1).data(), 4);
        EXPECT_EQ(bits, test::kConstantBitPatterns[x]) << "pixel " << x;
    }
}

TEST_F(D3d11GlDrawTest, BlendingMixesWithWhatTheCpuWroteLast) {
    // The CPU writes its copy after a GL draw: the draw after it must blend with those bytes.
    Draw(PixelShaderOf(kPositionPixelShader).get());
    // The reference gives write access to the CPU copy, so the next draw has to take these bytes
    // to GL first.
    auto& bytes = target->Bytes();
    // Every fourth byte is alpha and becomes 255; the colour channels become 128.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::byte(i % 4 == 3 ? 255 : 128);
    const auto constants = BindFill({0.5f, 1.0f, 0.0f, 0.0f});  // alpha 0.5, colour red
    BlendDesc desc;
    // The colour is mixed by source alpha, while One and Zero simply replace the target's alpha.
    desc.renderTarget[0] = {true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::Zero,
                            BlendOp::Add, 0x0F};
    RefPtr<BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(desc, blend), dxgi::kOk);
    context->OMSetBlendState(blend.get(), nullptr, 0xffffffffu);
    Draw(PixelShaderOf(kConstantPixelShader).get());
    // Red is 255 x 0.5 + 128 x 0.5 = 191.5, stored as 192; green and blue are 128 x 0.5 = 64;
    // alpha 0.5 gives 128. Had the blend read the first draw's pixel, with red 24, red would come
    // out near 140.
    EXPECT_EQ(Pixel(*target, 1, 1), (Rgba{192, 64, 64, 128}));
}

// Each view keeps its own format (RGBA8 and RG32F here) and an int constant buffer arrives as ints.
TEST_F(D3d11GlDrawTest, ComputeWritesEachViewInItsOwnFormat) {
    const auto image = AsymmetricImage();
    const auto source = MakeTexture(Format::R8G8B8A8Unorm, kBindShaderResource, image.data());
    const auto copy = MakeTexture(Format::R8G8B8A8Unorm, kBindUnorderedAccess, nullptr);
    const auto where = MakeTexture(Format::R32G32Float, kBindUnorderedAccess, nullptr);
    RefPtr<ShaderResourceView> sourceView;
    RefPtr<UnorderedAccessView> copyView, whereView;
    ASSERT_EQ(device->CreateShaderResourceView(source.get(), nullptr, sourceView), dxgi::kOk);
    ASSERT_EQ(device->CreateUnorderedAccessView(copy.get(), nullptr, copyView), dxgi::kOk);
    ASSERT_EQ(device->CreateUnorderedAccessView(where.get(), nullptr, whereView), dxgi::kOk);
    // As an integer this scales by 1. Its bits read as a float would be a number so close to 0
    // that the copy would turn out black, alpha included.
    const std::int32_t scale[4] = {1, 0, 0, 0};
    const SubresourceData data{scale, 0, 0};
    RefPtr<Buffer> constants;
    ASSERT_EQ(device->CreateBuffer({16, Usage::Default, kBindConstantBuffer, 0, 0, 0}, &data, constants), dxgi::kOk);
    const auto code = CompileHlsl(kCopyComputeShader, "cs_5_0");
    RefPtr<ComputeShader> compute;
    ASSERT_EQ(device->CreateComputeShader(code.data(), code.size(), nullptr, compute), dxgi::kOk);

    context->CSSetShader(compute.get());
    Buffer* buffers[] = {constants.get()};
    context->CSSetConstantBuffers(0, 1, buffers);
    ShaderResourceView* resources[] = {sourceView.get()};
    context->CSSetShaderResources(0, 1, resources);
    // Array order is register order: the copy goes to u0 and the positions to u1.
    UnorderedAccessView* outputs[] = {copyView.get(), whereView.get()};
    context->CSSetUnorderedAccessViews(0, 2, outputs);
    // Groups of 2 x 2 threads make four rows, and the fourth, outside the views, leaves through
    // the shader's bounds check.
    context->Dispatch(2, 2, 1);  // 4 x 4 threads over the 4 x 3 views

    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            EXPECT_EQ(Pixel(*copy, x, y), image[y * kWidth + x]) << x << "," << y;
            float at[2];
            // A texel here is two floats, 8 bytes, so (2, 1) starts at byte 48; Pixel assumes
            // 4-byte texels and cannot read it.
            std::memcpy(at, where->Bytes().data() + (std::size_t(y) * kWidth + x) * sizeof at, sizeof at);
            EXPECT_EQ(at[0], float(x));
            EXPECT_EQ(at[1], float(y));
        }
    }
    // GoogleTest evaluates the streamed part only when the check fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

// b0 of the vertex stage (ints) and b0 of the pixel stage (floats) are two registers.
TEST_F(D3d11GlDrawTest, VertexAndPixelStagesHaveRegistersOfTheirOwn) {
    constexpr std::string_view vertexSource = R"(
cbuffer Size : register(b0) { int size; };
float4 main(float2 pos : POSITION) : SV_Position { return float4(pos * float(size), 0, 1); }
)";
    constexpr std::string_view pixelSource = R"(
cbuffer Fill : register(b0) { float4 colour; };
float4 main(float4 pos : SV_Position) : SV_Target { return colour; }
)";
    const auto vsCode = CompileHlsl(vertexSource, "vs_5_0");
    // Replaces the fixture's vertex shader, which Draw then binds. The layout from the set-up
    // still fits, because this shader also takes a float2 POSITION.
    ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, vs), dxgi::kOk);
    const std::int32_t size[4] = {1, 0, 0, 0};  // a size of 0 would leave the quad without area
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const SubresourceData sizeData{size, 0, 0}, colourData{colour, 0, 0};
    RefPtr<Buffer> sizeBuffer, colourBuffer;
    ASSERT_EQ(device->CreateBuffer({16, Usage::Default, kBindConstantBuffer, 0, 0, 0}, &sizeData, sizeBuffer),
              dxgi::kOk);
    ASSERT_EQ(device->CreateBuffer({16, Usage::Default, kBindConstantBuffer, 0, 0, 0}, &colourData, colourBuffer),
              dxgi::kOk);
    Buffer* vertexBuffers[] = {sizeBuffer.get()};
    Buffer* pixelBuffers[] = {colourBuffer.get()};
    // Both buffers go to slot 0 of their own stage. If the stages shared it, the vertex shader
    // would read the bits of colour[0], which are all zero, as a size of 0, and no pixel would be
    // drawn.
    context->VSSetConstantBuffers(0, 1, vertexBuffers);
    context->PSSetConstantBuffers(0, 1, pixelBuffers);
    Draw(PixelShaderOf(pixelSource).get());
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
    EXPECT_EQ(Pixel(*target, 2, 1), (Rgba{0, 255, 0, 255}));
}

TEST_F(D3d11GlDrawTest, SampledFormatsDecodeAsTheCpuReferenceDoes) {
    // Each texel a distinct colour; DecodeTexel is the reference for what the shader must read.
    const Format formats[] = {Format::R16G16B16A16Float, Format::R16G16B16A16Typeless, Format::R10G10B10A2Unorm,
                              Format::B8G8R8X8Unorm,     Format::R8G8B8A8UnormSrgb,    Format::B8G8R8A8UnormSrgb,
                              Format::B8G8R8X8UnormSrgb, Format::R32G32B32A32Float};
    RefPtr<SamplerState> sampler;
    ASSERT_EQ(device->CreateSamplerState(SamplerDesc{}, sampler), dxgi::kOk);
    SamplerState* samplers[] = {sampler.get()};
    // Bound once for all formats, since Draw leaves the samplers alone; the texture view changes
    // with each format.
    context->PSSetSamplers(1, 1, samplers);
    const auto ps = PixelShaderOf(kSamplingPixelShader);
    for (const Format format : formats) {
        SCOPED_TRACE(dxgi::FormatName(format));
        const std::uint32_t texel = dxgi::BytesPerTexel(format);
        std::vector<std::byte> texels(std::size_t(kWidth) * kHeight * texel);
        // Red rises and green falls from texel to texel: texel 3 is encoded from (0.25, 0.75, 0.3,
        // 0.6). A typeless format is written as its typed member, because typeless bits have no
        // colour meaning of their own.
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
            dxgi::EncodeTexel(dxgi::TypedFormat(format), {float(i) / 12, 1 - float(i) / 12, 0.3f, 0.6f},
                              texels.data() + std::size_t(i) * texel);
        auto source = MakeTexture(format, kBindShaderResource, texels.data());
        RefPtr<ShaderResourceView> view;
        ASSERT_EQ(device->CreateShaderResourceView(source.get(), nullptr, view), dxgi::kOk);
        ShaderResourceView* views[] = {view.get()};
        context->PSSetShaderResources(2, 1, views);
        Draw(ps.get());
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
            // Decoded from the stored bytes rather than taken from the colour passed in, so
            // whatever the format itself rounds off or does not store is part of the expectation.
            const auto reference = dxgi::DecodeTexel(dxgi::TypedFormat(format), texels.data() + std::size_t(i) * texel);
            Rgba expected;
            // The target is RGBA8, so the reference goes through the same 8-bit step before the
            // comparison.
            dxgi::EncodeTexel(Format::R8G8B8A8Unorm, reference, reinterpret_cast<std::byte*>(expected.data()));
            const Rgba seen = Pixel(*target, i % kWidth, i / kWidth);
            // One step of tolerance, because GL and the CPU may round a half or convert sRGB
            // slightly differently.
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(seen[c], expected[c], 1) << "texel " << i << " channel " << c;
        }
    }
}

TEST_F(D3d11GlDrawTest, SrgbTargetViewEncodesWhatTheShaderWrites) {
    // A linear 0.2 is 51 when stored plainly and 124 after sRGB encoding (0.4845 x 255). Alpha is
    // never encoded and stays 255.
    const auto constants = BindFill({1.0f, 0.2f, 0.0f, 0.0f});  // alpha 1, colour (0.2, 0, 0)
    const auto ps = PixelShaderOf(kConstantPixelShader);
    // The view's format decides the encoding, not the resource's: the same typeless texture gives
    // 124 through one view and 51 through the other. In the BGRA case red is the third byte.
    const struct {
        Format resource, view;
        Rgba bytes;
    } cases[] = {
        {Format::R8G8B8A8Typeless, Format::R8G8B8A8UnormSrgb, {124, 0, 0, 255}},
        {Format::R8G8B8A8Typeless, Format::R8G8B8A8Unorm, {51, 0, 0, 255}},
        {Format::B8G8R8A8UnormSrgb, Format::B8G8R8A8UnormSrgb, {0, 0, 124, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dxgi::FormatName(c.view));
        // The fixture's members are replaced because Draw and the check below use them.
        target = MakeTexture(c.resource, kBindRenderTarget, nullptr);
        const RenderTargetViewDesc desc{c.view, ViewDimension::Texture2D, 0};
        ASSERT_EQ(device->CreateRenderTargetView(target.get(), &desc, targetView), dxgi::kOk);
        Draw(ps.get());
        EXPECT_EQ(Pixel(*target, 2, 1), c.bytes);
    }
}

TEST_F(D3d11GlDrawTest, ScissorLimitsTheDrawOnlyWhileTheStateEnablesIt) {
    const auto ps = PixelShaderOf(kPositionPixelShader);
    // Left 1, top 1, right 3, bottom 2, with right and bottom outside: only pixels 1 and 2 of row
    // 1 are inside.
    const Rect rect{1, 1, 3, 2};
    const struct {
        bool enable;
        const Rect* rect;
        // Tells whether a pixel should be drawn. Lambdas without captures convert to this pointer
        // type.
        bool (*drawn)(std::uint32_t x, std::uint32_t y);
    } cases[] = {
        {true, &rect, [](std::uint32_t x, std::uint32_t y) { return y == 1 && x >= 1 && x < 3; }},
        {false, &rect, [](std::uint32_t, std::uint32_t) { return true; }},
        // Scissoring without a rectangle clips everything, as on Direct3D.
        {true, nullptr, [](std::uint32_t, std::uint32_t) { return false; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "enable " << c.enable << " rect " << (c.rect != nullptr));
        const float clear[4] = {0, 0, 0, 0};
        // Clearing before each case removes the alpha that the previous case left behind.
        context->ClearRenderTargetView(targetView.get(), clear);
        RasterizerDesc desc;
        desc.scissorEnable = c.enable;
        RefPtr<RasterizerState> state;
        ASSERT_EQ(device->CreateRasterizerState(desc, state), dxgi::kOk);
        context->RSSetState(state.get());
        // A count of 0 leaves the context without a scissor rectangle, which the last case needs
        // after two cases that set one.
        context->RSSetScissorRects(c.rect ? 1 : 0, c.rect);
        Draw(ps.get());
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x)
                EXPECT_EQ(Pixel(*target, x, y)[3], c.drawn(x, y) ? 255 : 0) << x << "," << y;
    }
}

TEST_F(D3d11GlDrawTest, UnservableShadersAndLayoutsAreRefused) {
    const auto psCode = CompileHlsl(kPositionPixelShader, "ps_5_0");
    RefPtr<VertexShader> wrongStage;
    // Checks for the exact code rather than for some failure: these are errors in the arguments,
    // not in the device.
    EXPECT_EQ(device->CreateVertexShader(psCode.data(), psCode.size(), nullptr, wrongStage), dxgi::kInvalidArg);
    const auto csCode = CompileHlsl(kCopyComputeShader, "cs_5_0");
    RefPtr<PixelShader> computeAsPixel;
    // Another stage mismatch, this time compute bytecode handed over as a pixel shader.
    EXPECT_EQ(device->CreatePixelShader(csCode.data(), csCode.size(), nullptr, computeAsPixel), dxgi::kInvalidArg);
    const auto vsCode = CompileHlsl(kQuadVertexShader, "vs_5_0");
    // The shader reads POSITION but the layout offers only TEXCOORD, so an input would have no
    // source. The mismatch is refused at creation, before a draw could use it.
    const InputElementDesc other{"TEXCOORD", 0, Format::R32G32Float, 0, 0, InputClassification::PerVertexData, 0};
    RefPtr<InputLayout> missing;
    EXPECT_EQ(device->CreateInputLayout(&other, 1, vsCode.data(), vsCode.size(), missing), dxgi::kInvalidArg);
    // Four bytes are given and the other four are zero by initialisation. The data is far too
    // short to hold a shader and must be refused by its contents, since pointer and size are
    // valid.
    const std::byte truncated[8] = {std::byte{0x03}, std::byte{0x02}, std::byte{0x23}, std::byte{0x07}};
    RefPtr<PixelShader> broken;
    EXPECT_EQ(device->CreatePixelShader(truncated, sizeof truncated, nullptr, broken), dxgi::kInvalidArg);
}

}  // namespace
}  // namespace vaxo::platform::d3d11
