/*
 * Checks the Direct3D 11 helpers by running them on a device and reading back traced scopes, the
 * context's command log, debug messages and raw resource bytes. The fixture gives each test a new
 * device with its immediate context. The central test draws the full-screen quad through the
 * vertex shader, pipeline state and viewport helpers, then compares pixels; the others pin down
 * sizes, formats, views, samplers and failures.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/d3d11_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "support/middleware_test_support.hpp"
#include "support/scope_sequence.hpp"

namespace vaxo::zorq::d3d11_graphics_utility {
namespace {

using platform::dxgi::Float4;

// The quad's texture coordinate as the colour.
constexpr std::string_view kTexcoordPixelShader = R"(
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target { return float4(uv, 0, 1); }
)";

class D3d11UtilityTest : public ::testing::Test {
protected:
    // The context belongs to device_, so commands that the helpers issue through the device appear
    // in the log read from context_.
    void SetUp() override { device_->GetImmediateContext(context_); }

    RefPtr<d3d::Device> device_ = d3d::CreateDevice();
    RefPtr<d3d::DeviceContext> context_;
};

TEST_F(D3d11UtilityTest, EveryHelperOpensItsScope) {
    // Built outside the table so that its own scopes do not mix with those of the cases that bind
    // it.
    QuadBuffer quad(device_.get());
    // Pairs a call with the scopes it must open, in order. The lambdas capture by reference and
    // run inside this test, while quad is still alive.
    const struct {
        std::function<void()> call;
        std::vector<std::string> scopes;
    } cases[] = {
        {[&] { QuadBuffer{device_.get()}; },
         {"QuadBuffer::QuadBuffer", "QuadBuffer::CreateVertexBuffer", "GetBufferAlignment", "ThrowIfFailed",
          "QuadBuffer::AssignInitialValue"}},
        {[&] { quad.Bind(); }, {"QuadBuffer::Bind"}},
        {[&] { QuadVertexShader(device_.get()).Bind(quad); },
         {"QuadVertexShader::QuadVertexShader", "QuadVertexShader::Compile", "GetPosition2dInputLayout",
          "CompileVertexShader", "QuadVertexShader::Bind", "QuadBuffer::Bind", "QuadVertexShader::~QuadVertexShader"}},
        {[&] { RenderPipelineState(device_.get()).Bind(); },
         {"RenderPipelineState::RenderPipelineState", "RenderPipelineState::Bind"}},
        {[&] { ReadonlyTextureBuilder{device_.get(), 4, 4, Format::R32G32Float, true}.Build(); },
         {"ReadonlyTextureBuilder::Build", "GetFormatByteCount", "GetTextureDesc", "GetShaderResourceViewDesc",
          "ReadonlyTextureBuilder::FillBlack"}},
        {[&] {
             RefPtr<d3d::SamplerState> sampler;
             CreateSamplerState(device_.get(), sampler);
         },
         {"CreateSamplerState", "ThrowIfFailed"}},
        {[&] { SetViewport(device_.get(), 4, 4); }, {"SetViewport"}},
    };
    for (const auto& c : cases) {
        // The first expected scope is printed on failure to show which row of the table went
        // wrong.
        EXPECT_TRUE(testing::OpenedInOrder(middleware_test::tracedScopes(c.call), c.scopes)) << c.scopes.front();
    }
}

TEST(BufferAlignment, RoundsUpToWholeBlocks) {
    // Sizes on both sides of a 256-byte boundary catch an off-by-one: 256 stays 256 while 257
    // grows to 512. Zero stays zero.
    const std::uint32_t cases[][2] = {{0, 0}, {1, 256}, {256, 256}, {257, 512}, {512, 512}};
    for (const auto& c : cases) EXPECT_EQ(GetBufferAlignment(c[0]), c[1]) << c[0];
}

TEST(FormatByteCount, KnownFormatsAndTheRest) {
    const std::pair<Format, std::uint32_t> cases[] = {{Format::R32G32B32A32Float, 16},
                                                      {Format::R32G32Float, 8},
                                                      {Format::R8G8B8A8Unorm, 4},
                                                      {Format::R32Float, 4},
                                                      {Format::R8Unorm, 1}};
    for (const auto& [format, bytes] : cases) EXPECT_EQ(GetFormatByteCount(format), bytes);
    // EXPECT_THROW would check the type alone; catching by hand lets the test compare the message
    // as well.
    try {
        GetFormatByteCount(Format::B8G8R8A8Unorm);
        // Reached if nothing was thrown, so a missing exception cannot pass unnoticed.
        FAIL();
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Unexpected Texture format.");
    }
}

TEST_F(D3d11UtilityTest, QuadBufferHoldsTheSixVerticesInAPaddedBlock) {
    QuadBuffer quad(device_.get());
    const auto& bytes = quad.Buffer()->Bytes();
    // An ASSERT, because the comparisons below read the buffer and rely on its size.
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(std::memcmp(bytes.data(), kQuadVertices, sizeof kQuadVertices), 0);
    // The padding after the vertices must be zero, not leftover memory.
    for (std::size_t i = sizeof kQuadVertices; i < bytes.size(); ++i) ASSERT_EQ(bytes[i], std::byte{0});
    EXPECT_EQ(quad.Buffer()->GetDesc().bindFlags, std::uint32_t(d3d::kBindVertexBuffer));
}

// Texture row 0 is the top of the quad.
TEST_F(D3d11UtilityTest, FullScreenQuadCoversTheTargetWithItsTextureCoordinates) {
    // Width and height differ so that swapped axes would show in the expected coordinates.
    constexpr int kW = 8, kH = 4;
    QuadBuffer quad(device_.get());
    QuadVertexShader vertex(device_.get());
    RenderPipelineState states(device_.get());
    // A float target keeps the coordinates unrounded; an 8-bit format could not meet the 1e-5
    // tolerance below.
    const auto target = ReadonlyTextureBuilder{device_.get(), kW, kH, Format::R32G32B32A32Float}.Build();
    const auto compiled = graphics_utility::CompileHlsl(kTexcoordPixelShader, "texcoord_ps", "ps_5_0");
    RefPtr<d3d::PixelShader> pixel;
    ThrowIfFailed(device_->CreatePixelShader(compiled.data(), compiled.size(), nullptr, pixel));

    // Remembers the log length so that the comparison covers the two Bind calls and not the setup
    // before them.
    const std::size_t before = context_->CommandLog().size();
    vertex.Bind(quad);
    states.Bind();
    const std::vector<std::string> bound(context_->CommandLog().begin() + before, context_->CommandLog().end());
    // Compares the complete list, so an extra, missing or reordered command fails. The stride of 8
    // is two floats per vertex.
    EXPECT_EQ(bound, (std::vector<std::string>{"IASetInputLayout", "VSSetShader",
                                               "IASetVertexBuffers(slot=0, count=1, stride=8, offset=0)",
                                               "IASetPrimitiveTopology", "OMSetDepthStencilState(stencilRef=0)",
                                               "RSSetState", "OMSetBlendState(sampleMask=4294967295)"}));
    context_->PSSetShader(pixel.get());
    d3d::RenderTargetView* rtv = target->renderTargetView.get();
    context_->OMSetRenderTargets(1, &rtv, nullptr);
    SetViewport(device_.get(), kW, kH);
    EXPECT_EQ(context_->ViewportBound()->width, float(kW));
    // Six vertices make the two triangles of the quad. The pixel shader, target and viewport must
    // be bound before this, as the helpers' Bind calls set none of them.
    context_->Draw(6, 0);
    EXPECT_TRUE(device_->DebugMessages().empty());

    const auto surface = target->texture->Surface(Format::Unknown);
    for (int y = 0; y < kH; ++y) {
        for (int x = 0; x < kW; ++x) {
            const Float4 p = surface.Load(x, y);
            // Interpolation samples at pixel centres, hence the 0.5: column 0 of 8 expects 0.0625
            // and row 0 of 4 expects 0.125.
            EXPECT_NEAR(p.x, (x + 0.5f) / kW, 1e-5f) << x << "," << y;
            EXPECT_NEAR(p.y, (y + 0.5f) / kH, 1e-5f) << x << "," << y;
            EXPECT_EQ(p.w, 1.0f);
        }
    }
}

TEST_F(D3d11UtilityTest, LookUpTableTextureIsUploadedWithItsRowPitch) {
    std::vector<std::uint8_t> table(256 * 256);
    // Since 7 is odd, the 256 texels of a row take 256 different values, so a shift within the row
    // changes the bytes.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i * 7);
    const auto lut = ReadonlyTextureBuilder{device_.get(), 256, 256, Format::R8Unorm}.Build(table.data());
    // One byte per texel makes a row of 256 texels exactly 256 bytes long.
    EXPECT_EQ(context_->CommandLog().back(), "UpdateSubresource(subresource=0, rowPitch=256)");
    ASSERT_TRUE(lut->shaderResourceView);
    EXPECT_EQ(std::memcmp(lut->texture->Bytes().data(), table.data(), table.size()), 0);
    // This format has no known byte count, so Build must throw. The inner parentheses stop the
    // macro from splitting the braced list at its commas.
    EXPECT_THROW((ReadonlyTextureBuilder{device_.get(), 4, 4, Format::B8G8R8A8Unorm}.Build(table.data())),
                 std::runtime_error);
}

TEST_F(D3d11UtilityTest, UnorderedAccessViewOnlyWhenAskedFor) {
    // Leaving out the last field means no unordered access, yet the render target view is still
    // made.
    const auto plain = ReadonlyTextureBuilder{device_.get(), 4, 4, Format::R32Float}.Build();
    EXPECT_FALSE(plain->unorderedAccessView);
    EXPECT_TRUE(plain->renderTargetView);
    const auto writable = ReadonlyTextureBuilder{device_.get(), 4, 4, Format::R32Float, true}.Build();
    EXPECT_TRUE(writable->unorderedAccessView);
    // The view alone is not enough: the texture itself must carry the bind flag.
    EXPECT_TRUE(writable->texture->GetDesc().bindFlags & d3d::kBindUnorderedAccess);
}

TEST_F(D3d11UtilityTest, FailedCreationThrows) {
    EXPECT_THROW(ThrowIfFailed(platform::dxgi::kInvalidArg), std::exception);
    EXPECT_NO_THROW(ThrowIfFailed(1));  // a success code other than 0
    // A texture that cannot be sampled cannot get a shader-resource view.
    d3d::Texture2DDesc desc = GetTextureDesc(4, 4, Format::R8Unorm);
    // Creating the texture must succeed, so that the exception expected at the end can come from
    // the view alone.
    desc.bindFlags = d3d::kBindRenderTarget;
    RefPtr<d3d::Texture2D> texture;
    ThrowIfFailed(device_->CreateTexture2D(desc, nullptr, texture));
    RefPtr<d3d::ShaderResourceView> view;
    const auto srv = GetShaderResourceViewDesc(Format::R8Unorm);
    EXPECT_THROW(ThrowIfFailed(device_->CreateShaderResourceView(texture.get(), &srv, view)), std::runtime_error);
}

TEST_F(D3d11UtilityTest, PointSamplerClampsAndProfilerRecordsNothing) {
    RefPtr<d3d::SamplerState> sampler;
    CreateSamplerState(device_.get(), sampler);
    EXPECT_EQ(sampler->GetDesc().filter, d3d::Filter::MinMagMipPoint);
    EXPECT_EQ(sampler->GetDesc().addressV, d3d::TextureAddressMode::Clamp);
    // A maximum level of 0 confines sampling to the most detailed mip level.
    EXPECT_EQ(sampler->GetDesc().maxLod, 0.0f);
    PassProfiler profiler(device_.get());
    const std::size_t before = context_->CommandLog().size();
    profiler.BeginScope("vaxo::zorq::lfd::SomePass");
    // An unchanged log length shows that opening a profiler scope issues no context commands.
    EXPECT_EQ(context_->CommandLog().size(), before);
}

}  // namespace
}  // namespace vaxo::zorq::d3d11_graphics_utility
