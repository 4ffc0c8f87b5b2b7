/*
 * Checks the Direct3D 11 device and context through small draws, dispatches and updates whose
 * results are read back on the CPU, and through the debug messages that refused calls leave. The
 * fixture builds a device, a quad, shaders and a 4 x 2 float target; BindPipeline puts them on the
 * context, after which a test adds its own blend or rasteriser state, clears, draws and reads the
 * target's surface. Debug messages pile up on the device, so a test can look for them after
 * several calls.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "hlsl_test_shaders.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

using dxgi::Float4;
using test::CompileHlsl;

// A quarter of red at a quarter alpha, wherever it is drawn.
constexpr std::string_view kQuarterRedPixelShader = R"(
float4 main(float4 pos : SV_Position) : SV_Target { return float4(0.25, 0, 0, 0.25); }
)";

// A device with a quad in a vertex buffer, the quad vertex shader and a target.
class D3d11DeviceTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up, and GoogleTest then skips the test body, so no test
    // runs on half-built objects.
    void SetUp() override {
        device->GetImmediateContext(context);
        const SubresourceData data{test::kQuad, 0, 0};
        ASSERT_EQ(device->CreateBuffer({sizeof test::kQuad, Usage::Default, kBindVertexBuffer, 0, 0, 0}, &data, quad),
                  dxgi::kOk);
        // The same bytecode serves the shader and the input layout, because the layout is matched
        // against the shader's inputs.
        const auto vsCode = CompileHlsl(test::kQuadVertexShader, "vs_5_0");
        ASSERT_EQ(device->CreateVertexShader(vsCode.data(), vsCode.size(), nullptr, vs_), dxgi::kOk);
        ps_ = Compile<PixelShader>(kQuarterRedPixelShader, "ps_5_0", &Device::CreatePixelShader);
        const InputElementDesc position{"POSITION", 0, Format::R32G32Float, 0, 0,
                                        InputClassification::PerVertexData, 0};
        ASSERT_EQ(device->CreateInputLayout(&position, 1, vsCode.data(), vsCode.size(), layout), dxgi::kOk);
        // The shader-resource flag lets a test also make a readable view of the target and provoke
        // a conflict between reading and writing.
        target = MakeTexture(Format::R32G32B32A32Float, kBindRenderTarget | kBindShaderResource);
        ASSERT_EQ(device->CreateRenderTargetView(target.get(), nullptr, targetView), dxgi::kOk);
    }

    // create is a pointer to the Device member that makes this kind of shader, so one helper
    // serves pixel and compute shaders. EXPECT is used because ASSERT cannot return from a
    // function with a result; on failure the caller gets whatever the device left in shader.
    template <class S, class Create>
    RefPtr<S> Compile(std::string_view source, const char* target, Create create) {
        const auto code = CompileHlsl(source, target);
        RefPtr<S> shader;
        EXPECT_EQ((device.get()->*create)(code.data(), code.size(), nullptr, shader), dxgi::kOk);
        return shader;
    }

    // The default size of 4 x 2 matches the viewport that BindPipeline sets.
    RefPtr<Texture2D> MakeTexture(Format format, std::uint32_t bind, std::uint32_t w = 4, std::uint32_t h = 2) {
        Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.bindFlags = bind;
        RefPtr<Texture2D> t;
        EXPECT_EQ(device->CreateTexture2D(desc, nullptr, t), dxgi::kOk);
        return t;
    }

    void BindPipeline() {
        Buffer* buffers[] = {quad.get()};
        // A vertex is two floats, hence 8 bytes.
        const std::uint32_t stride = 8, offset = 0;
        context->IASetInputLayout(layout.get());
        context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
        context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        context->VSSetShader(vs_.get());
        context->PSSetShader(ps_.get());
        RenderTargetView* rtv = targetView.get();
        context->OMSetRenderTargets(1, &rtv, nullptr);
        const Viewport viewport{0, 0, 4, 2, 0, 1};
        context->RSSetViewports(1, &viewport);
    }

    // Looks for part anywhere in the messages logged so far, so a hit does not tell which call
    // caused it.
    bool HasMessage(std::string_view part) const {
        for (const auto& m : device->DebugMessages())
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

    // GoogleTest constructs the fixture anew for each test, so CreateDevice runs once per test.
    RefPtr<Device> device = CreateDevice();
    RefPtr<DeviceContext> context;
    RefPtr<Buffer> quad;
    RefPtr<VertexShader> vs_;
    RefPtr<PixelShader> ps_;
    RefPtr<InputLayout> layout;
    RefPtr<Texture2D> target;
    RefPtr<RenderTargetView> targetView;
};

TEST_F(D3d11DeviceTest, ViewsNeedTheirBindFlagAndTheResourceFormat) {
    struct Case {
        const char* name;
        std::uint32_t bind;
        Format viewFormat;
        bool accepted;
    };
    // Unknown in a view description means the format of the resource, so the first row is accepted
    // and the third can fail only for its missing flag.
    const Case cases[] = {
        {"sampled texture", kBindShaderResource, Format::Unknown, true},
        {"same explicit format", kBindShaderResource, Format::R8G8B8A8Unorm, true},
        {"no shader-resource flag", kBindRenderTarget, Format::Unknown, false},
        {"other format", kBindShaderResource, Format::R32Float, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto texture = MakeTexture(Format::R8G8B8A8Unorm, c.bind);
        const ShaderResourceViewDesc desc{c.viewFormat, ViewDimension::Texture2D, 0, 1};
        // A new pointer per case, so a view left from an accepted case cannot hide that a refused
        // one returned nothing.
        RefPtr<ShaderResourceView> view;
        const HResult hr = device->CreateShaderResourceView(texture.get(), &desc, view);
        EXPECT_EQ(!dxgi::Failed(hr), c.accepted);
        EXPECT_EQ(bool(view), c.accepted);
    }
    EXPECT_TRUE(HasMessage("bind flag"));
    EXPECT_TRUE(HasMessage("does not match the resource format"));
    // The rule holds for other views too: a texture made for sampling gets no unordered-access
    // view.
    auto sampledOnly = MakeTexture(Format::R32Float, kBindShaderResource);
    RefPtr<UnorderedAccessView> uav;
    EXPECT_TRUE(dxgi::Failed(device->CreateUnorderedAccessView(sampledOnly.get(), nullptr, uav)));
}

TEST_F(D3d11DeviceTest, QuadCoversEveryPixelExactlyOnce) {
    BindPipeline();
    BlendDesc additive;
    // One + One adds each drawn fragment to the target. A pixel covered by both triangles along
    // their shared edge would read 0.5 and a missed one 0, while a single cover reads 0.25, which
    // a float holds exactly.
    additive.renderTarget[0] = {true, Blend::One, Blend::One, BlendOp::Add, Blend::One, Blend::One, BlendOp::Add, 0x0F};
    RefPtr<BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(additive, blend), dxgi::kOk);
    context->OMSetBlendState(blend.get(), nullptr, 0xffffffffu);
    const float black[4] = {0, 0, 0, 0};
    // The blend reads the target, so the sums need a start of zero.
    context->ClearRenderTargetView(targetView.get(), black);
    context->Draw(6, 0);
    const auto surface = target->Surface(Format::Unknown);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(surface.Load(x, y).x, 0.25f) << x << "," << y;  // no double cover
}

TEST_F(D3d11DeviceTest, ScissorClipsTheDraw) {
    BindPipeline();
    RasterizerDesc desc;
    desc.scissorEnable = true;
    RefPtr<RasterizerState> state;
    ASSERT_EQ(device->CreateRasterizerState(desc, state), dxgi::kOk);
    context->RSSetState(state.get());
    // Left, top, right, bottom, with the right and bottom edges outside: pixels 1 and 2 of row 0
    // are drawn.
    const Rect rect{1, 0, 3, 1};
    context->RSSetScissorRects(1, &rect);
    const float black[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(targetView.get(), black);
    context->Draw(6, 0);
    const auto surface = target->Surface(Format::Unknown, false);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(surface.Load(x, y).x, (y == 0 && x >= 1 && x < 3) ? 0.25f : 0.0f) << x << "," << y;
}

TEST_F(D3d11DeviceTest, AlphaBlendingMixesWithTheTarget) {
    BindPipeline();
    BlendDesc alpha;
    alpha.renderTarget[0] = {true, Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add, Blend::One, Blend::InvSrcAlpha,
                             BlendOp::Add, 0x0F};
    RefPtr<BlendState> blend;
    ASSERT_EQ(device->CreateBlendState(alpha, blend), dxgi::kOk);
    context->OMSetBlendState(blend.get(), nullptr, 0xffffffffu);
    const float blue[4] = {0, 0, 1, 1};
    context->ClearRenderTargetView(targetView.get(), blue);
    context->Draw(6, 0);
    // Red is 0.25 x alpha 0.25 = 0.0625 over a target without red; blue is what remains of the
    // clear colour, 1 x (1 - 0.25) = 0.75.
    const Float4 p = target->Surface(Format::Unknown).Load(1, 1);
    EXPECT_FLOAT_EQ(p.x, 0.25f * 0.25f);
    EXPECT_FLOAT_EQ(p.z, 0.75f);
}

TEST_F(D3d11DeviceTest, AViewBoundForOutputIsNotReadable) {
    RefPtr<ShaderResourceView> ownView;
    ASSERT_EQ(device->CreateShaderResourceView(target.get(), nullptr, ownView), dxgi::kOk);
    BindPipeline();
    ShaderResourceView* srv = ownView.get();
    // The texture is the current render target, so the context must leave the slot empty rather
    // than let the shader read what it writes.
    context->PSSetShaderResources(0, 1, &srv);
    EXPECT_EQ(context->PixelResourceBound(0), nullptr);
    EXPECT_TRUE(HasMessage("still bound on output"));

    // The other way round: binding as output unbinds the reading slot.
    RenderTargetView* none = nullptr;
    context->OMSetRenderTargets(1, &none, nullptr);
    context->PSSetShaderResources(0, 1, &srv);
    // With the output released, the same call now succeeds, so the refusal above came from the
    // conflict and not from the view.
    EXPECT_EQ(context->PixelResourceBound(0), ownView.get());
    RenderTargetView* rtv = targetView.get();
    context->OMSetRenderTargets(1, &rtv, nullptr);
    EXPECT_EQ(context->PixelResourceBound(0), nullptr);
}

TEST_F(D3d11DeviceTest, IncompletePipelineDrawsNothingAndSaysWhy) {
    const float red[4] = {1, 0, 0, 1};
    context->ClearRenderTargetView(targetView.get(), red);
    // Only the vertex shader is set; the pixel shader, layout, buffers and target are missing.
    context->VSSetShader(vs_.get());
    context->Draw(6, 0);
    EXPECT_TRUE(HasMessage("pipeline is incomplete"));
    // The clear colour must survive, and the log still records the call although it drew nothing.
    EXPECT_EQ(target->Surface(Format::Unknown).Load(0, 0).x, 1.0f);
    EXPECT_EQ(context->CommandLog().back(), "Draw(vertexCount=6, startVertex=0)");
}

TEST_F(D3d11DeviceTest, DispatchRunsEveryThreadGroup) {
    auto output = MakeTexture(Format::R32G32B32A32Float, kBindUnorderedAccess, 3, 2);
    RefPtr<UnorderedAccessView> uav;
    ASSERT_EQ(device->CreateUnorderedAccessView(output.get(), nullptr, uav), dxgi::kOk);
    auto cs = Compile<ComputeShader>(test::kGroupComputeShader, "cs_5_0", &Device::CreateComputeShader);
    context->CSSetShader(cs.get());
    UnorderedAccessView* u = uav.get();
    context->CSSetUnorderedAccessViews(0, 1, &u);
    // Six groups for the six texels of the 3 x 2 output. Texel (2, 1) must hold {2, 1, 0, 1}; the
    // alpha of 1 keeps even texel (0, 0) from matching all zeros.
    context->Dispatch(3, 2, 1);
    const auto surface = output->Surface(Format::Unknown);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(surface.Load(x, y), (Float4{float(x), float(y), 0, 1}));
}

TEST_F(D3d11DeviceTest, BufferUpdatesWriteTheWholeBufferOrTheBox) {
    const float replacement[2] = {5, 6};
    // For a buffer the box counts bytes from left to right: 8 to 16 covers floats 2 and 3. Float 1
    // is checked as the neighbour that must not change.
    const Box box{8, 0, 0, 16, 1, 1};
    context->UpdateSubresource(quad.get(), 0, &box, replacement, 0, 0);
    float stored[12];
    std::memcpy(stored, quad->Bytes().data(), sizeof stored);
    EXPECT_EQ(stored[1], -1.0f);
    EXPECT_EQ(stored[2], 5.0f);
    EXPECT_EQ(stored[3], 6.0f);
    // Starts inside the 48-byte buffer but ends at 64, so the update is reported.
    const Box outside{40, 0, 0, 64, 1, 1};
    context->UpdateSubresource(quad.get(), 0, &outside, replacement, 0, 0);
    EXPECT_TRUE(HasMessage("outside the buffer"));
}

TEST_F(D3d11DeviceTest, ShaderBytecodeIsCheckedAgainstItsStage) {
    // Valid bytecode of the wrong stage, so that the stage alone can be the reason for the
    // refusal.
    const auto pixel = CompileHlsl(kQuarterRedPixelShader, "ps_5_0");
    RefPtr<VertexShader> vs;
    EXPECT_TRUE(dxgi::Failed(device->CreateVertexShader(pixel.data(), pixel.size(), nullptr, vs)));
    EXPECT_TRUE(HasMessage("for another stage"));
    const char garbage[] = "not bytecode";
    EXPECT_TRUE(dxgi::Failed(device->CreatePixelShader(garbage, sizeof garbage, nullptr, vs)));
    EXPECT_TRUE(HasMessage("not a compiled shader"));
}

// A long-running application must not grow the context's log without end; the newest
// commands stay readable.
TEST_F(D3d11DeviceTest, CommandLogStaysBoundedAndKeepsTheNewest) {
    const std::size_t before = context->CommandLog().size();
    // 200,000 calls are more than three times the limit of 65,536 entries, so the log has to drop
    // old ones.
    for (int i = 0; i < 200'000; ++i) context->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
    context->IASetInputLayout(layout.get());
    const auto& log = context->CommandLog();
    EXPECT_LE(log.size(), std::size_t{1} << 16);
    // Rules out a log that keeps its limit by simply emptying itself.
    EXPECT_GT(log.size(), before);
    EXPECT_EQ(log.back(), "IASetInputLayout");
}

}  // namespace
}  // namespace vaxo::platform::d3d11
