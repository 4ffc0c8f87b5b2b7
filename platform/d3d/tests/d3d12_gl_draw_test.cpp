/*
 * Runs HLSL shaders through the D3D12 layer, which draws with GL, and compares the resulting
 * pixels with values worked out on the CPU. A test usually builds a pipeline, calls BeginRoot,
 * sets its root arguments, calls RecordDraw and ends with ReadBack, which executes everything
 * recorded so far and returns tightly packed pixels. The tests share one command list, one target
 * and two descriptor heaps, so the root signature and heaps are bound again after each run, and
 * ReadBack returns a texture to the state it came in. The remaining tests cover compute, buffer
 * copies, refused arguments and the caller's GL context.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <string_view>
#include <thread>

#include "d3d12_fixture.hpp"
#include "hlsl_test_shaders.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"

namespace vaxo::platform::d3d12 {
namespace {

using test::AsymmetricImage;
using test::CompileHlsl;
using test::kPositionPixelShader;
using test::kQuad;
using test::kQuadVertexShader;
using test::kSamplingPixelShader;
using test::Rgba;

// `colour` starts 4 bytes into the register, as only HLSL's packing puts it.
constexpr std::string_view kConstantPixelShader = R"(
cbuffer Fill : register(b0) { float alpha; float3 colour; };
float4 main(float4 pos : SV_Position) : SV_Target { return float4(colour, alpha); }
)";
// Dividing by 255 makes the stored bytes equal the texel's coordinates: texel (3, 2) becomes 3, 2,
// 255, 255. One thread per group means that the dispatch size is also the number of texels
// written.
constexpr std::string_view kIndexComputeShader = R"(
RWTexture2D<float4> result : register(u0);
[numthreads(1, 1, 1)]
void main(uint3 id : SV_DispatchThreadID) { result[id.xy] = float4(id.x / 255.0, id.y / 255.0, 1, 1); }
)";

// Width and height differ so that swapped axes or a wrong row length change the result.
constexpr std::uint32_t kWidth = 4, kHeight = 3;
// Rows in a buffer used for texture copies lie 256 bytes apart, although a row of four RGBA8
// texels fills only 16 of them.
constexpr std::uint32_t kPitch = kTextureDataPitchAlignment;
constexpr std::uint32_t kAllShaderResource = kStatePixelShaderResource | kStateNonPixelShaderResource;

// A device with a queue, one command list, a 4x3 RGBA8 render target, the HLSL quad in an upload
// buffer, and a root signature of: table(t0), root CBV(b0), table(b0 view); one point sampler s0.
class D3d12GlDrawTest : public test::D3d12Fixture {
protected:
    void SetUp() override {
        D3d12Fixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before the device is used.
        if (HasFatalFailure()) return;
        quad = Upload(kQuad, sizeof kQuad);
        // Starts as a render target, so a test can draw at once without a barrier.
        target = Texture(Format::R8G8B8A8Unorm, kAllowRenderTarget, kStateRenderTarget);
        // Slot 0 keeps the view of target for the whole test, and slot 1 is for a second target
        // that a test makes itself.
        ASSERT_EQ(device->CreateDescriptorHeap({DescriptorHeapType::Rtv, 2, kDescriptorHeapNone, 0}, rtvHeap),
                  dxgi::kOk);
        // Shader visible, because root tables refer to its slots by GPU handle. The tests use slot
        // 0 for a shader resource, 1 for constants and 2 for unordered access.
        ASSERT_EQ(device->CreateDescriptorHeap({DescriptorHeapType::CbvSrvUav, 4, kDescriptorHeapShaderVisible, 0},
                                               viewHeap),
                  dxgi::kOk);
        device->CreateRenderTargetView(target.get(), nullptr, Rtv(0));
        vsCode = CompileHlsl(kQuadVertexShader, "vs_5_0");

        const DescriptorRange srv{DescriptorRangeType::Srv, 1, 0, 0, kDescriptorRangeOffsetAppend};
        const DescriptorRange cbv{DescriptorRangeType::Cbv, 1, 0, 0, kDescriptorRangeOffsetAppend};
        // The position in this array is the root index that tests pass: 0 for the texture table, 1
        // for the root constant buffer and 2 for the constant-buffer table. Indices 1 and 2 both
        // feed b0, and a draw in these tests sets no more than one of them.
        RootParameter parameters[3] = {
            {RootParameterType::DescriptorTable, 1, &srv, ShaderVisibility::Pixel, {}},
            {RootParameterType::Cbv, 0, nullptr, ShaderVisibility::Pixel, {0, 0}},
            {RootParameterType::DescriptorTable, 1, &cbv, ShaderVisibility::Pixel, {}},
        };
        const StaticSamplerDesc sampler{};
        const RootSignatureDesc desc{3, parameters, 1, &sampler, kAllowInputAssemblerInputLayout};
        RefPtr<Blob> blob, error;
        ASSERT_EQ(SerializeRootSignature(desc, RootSignatureVersion::V1_0, blob, error), dxgi::kOk);
        ASSERT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), root), dxgi::kOk);
    }

    RefPtr<Resource> Buffer(HeapType heap, std::uint64_t size, std::uint32_t state) {
        ResourceDesc desc;
        desc.width = size;
        desc.layout = TextureLayout::RowMajor;
        RefPtr<Resource> r;
        EXPECT_EQ(device->CreateCommittedResource({heap, 1, 1}, 0, desc, state, nullptr, r), dxgi::kOk);
        return r;
    }
    RefPtr<Resource> Upload(const void* data, std::size_t size) {
        // Rounds up to whole 256-byte units, the size step of constant-buffer views. 48 bytes of
        // vertices become (48 + 255) / 256 = 1 unit, and 512 bytes stay 512.
        auto r = Buffer(HeapType::Upload, (size + 255) / 256 * 256, kStateGenericRead);
        void* mapped = nullptr;
        EXPECT_EQ(r->Map(0, nullptr, &mapped), dxgi::kOk);
        std::memcpy(mapped, data, size);
        r->Unmap(0, nullptr);
        return r;
    }
    RefPtr<Resource> Texture(Format format, std::uint32_t flags, std::uint32_t state) {
        ResourceDesc desc;
        desc.dimension = ResourceDimension::Texture2D;
        desc.width = kWidth;
        desc.height = kHeight;
        desc.format = format;
        desc.flags = flags;
        RefPtr<Resource> r;
        EXPECT_EQ(device->CreateCommittedResource({}, 0, desc, state, nullptr, r), dxgi::kOk);
        return r;
    }
    // Handles are plain addresses, so slot i lies i increments past the start. The heap has two
    // slots, so i must be 0 or 1.
    CpuDescriptorHandle Rtv(std::uint32_t i) const {
        return {rtvHeap->GetCPUDescriptorHandleForHeapStart().ptr + i * device->GetDescriptorHandleIncrementSize(
                                                                             DescriptorHeapType::Rtv)};
    }
    // The CPU handle, used to write a descriptor. i must stay below 4.
    CpuDescriptorHandle View(std::uint32_t i) const {
        return {viewHeap->GetCPUDescriptorHandleForHeapStart().ptr +
                i * device->GetDescriptorHandleIncrementSize(DescriptorHeapType::CbvSrvUav)};
    }
    // The GPU handle of the same slot, used to bind it in a root table. A test has to pass the
    // same i here as to View, or the shader reads another descriptor.
    GpuDescriptorHandle ViewTable(std::uint32_t i) const {
        return {viewHeap->GetGPUDescriptorHandleForHeapStart().ptr +
                i * device->GetDescriptorHandleIncrementSize(DescriptorHeapType::CbvSrvUav)};
    }

    // Builds a pipeline from the shared vertex shader, the given pixel shader and one position
    // input. A refusal is recorded as a failure and leaves the result null, so callers that must
    // not go on check it themselves.
    RefPtr<PipelineState> Pipeline(std::string_view pixelShader, const BlendDesc& blend = {},
                                   Format targetFormat = Format::R8G8B8A8Unorm) {
        // The description only points at this code and at the input element. Both are locals, so
        // the pointers hold just for the create call.
        const auto psCode = CompileHlsl(pixelShader, "ps_5_0");
        const InputElementDesc position{"POSITION", 0, Format::R32G32Float, 0, 0, InputClassification::PerVertexData,
                                        0};
        GraphicsPipelineStateDesc desc;
        desc.rootSignature = root.get();
        desc.vs = {vsCode.data(), vsCode.size()};
        desc.ps = {psCode.data(), psCode.size()};
        desc.blendState = blend;
        // Set after the blend state is copied, so that all four channels are written with the
        // default state too.
        desc.blendState.renderTarget[0].renderTargetWriteMask = 0x0F;
        desc.inputLayout = {&position, 1};
        desc.primitiveTopologyType = PrimitiveTopologyType::Triangle;
        desc.numRenderTargets = 1;
        // Has to agree with the format of the view that is bound at the draw, which is why the
        // typeless test passes its view format.
        desc.rtvFormats[0] = targetFormat;
        RefPtr<PipelineState> pso;
        EXPECT_EQ(device->CreateGraphicsPipelineState(desc, pso), dxgi::kOk) << LastMessage();
        return pso;
    }

    // Records the quad into render target `rtv`, with the root arguments the caller set before.
    void RecordDraw(PipelineState* pso, std::uint32_t rtv = 0,
                    const Viewport& viewport = {0, 0, float(kWidth), float(kHeight), 0, 1}) {
        list->SetPipelineState(pso);
        list->IASetPrimitiveTopology(PrimitiveTopology::TriangleList);
        // Two floats make a vertex, hence the stride of 8. The view ends with the quad's data and
        // not with the larger buffer, so a seventh vertex counts as out of range.
        const VertexBufferView vbv{quad->GetGPUVirtualAddress(), sizeof kQuad, 8};
        list->IASetVertexBuffers(0, 1, &vbv);
        const CpuDescriptorHandle handle = Rtv(rtv);
        list->OMSetRenderTargets(1, &handle, false, nullptr);
        list->RSSetViewports(1, &viewport);
        // Six vertices are the quad's two triangles, which fill the viewport.
        list->DrawInstanced(6, 1, 0, 0);
    }
    void BeginRoot() {
        // Must come before the root arguments, because binding another root signature drops those
        // already set, and a table needs its heap bound.
        list->SetGraphicsRootSignature(root.get());
        DescriptorHeap* heaps[] = {viewHeap.get()};
        list->SetDescriptorHeaps(1, heaps);
    }
    void Barrier(Resource* r, std::uint32_t before, std::uint32_t after) {
        // The before state has to match the state the resource is in when the list runs, or a
        // message is logged.
        const ResourceBarrier b{r, 0xffffffffu, before, after};
        list->ResourceBarrier(1, &b);
    }

    // Copies a texture in `state` into a read-back buffer, as an application reads results.
    std::vector<Rgba> ReadBack(Resource* texture, std::uint32_t state) {
        // Three rows of 256 bytes. A read-back buffer has to be created in COPY_DEST and needs no
        // barrier of its own.
        auto readback = Buffer(HeapType::Readback, kPitch * kHeight, kStateCopyDest);
        Barrier(texture, state, kStateCopySource);
        // The footprint takes the texture's own format, so a typeless texture is copied as raw
        // bytes with no conversion.
        const TextureCopyLocation dst{readback.get(), TextureCopyType::PlacedFootprint,
                                      {0, {texture->GetDesc().format, kWidth, kHeight, 1, kPitch}}, 0};
        const TextureCopyLocation src{texture, TextureCopyType::SubresourceIndex, {}, 0};
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
        // Returns the texture to the caller's state, so it can be drawn to again without another
        // barrier.
        Barrier(texture, kStateCopySource, state);
        // Nothing has been drawn or copied until here. Mapping the buffer before this call would
        // show none of the results.
        Run();
        void* mapped = nullptr;
        EXPECT_EQ(readback->Map(0, nullptr, &mapped), dxgi::kOk);
        // Drops the padding of each row: row 2 is read from byte 512 and goes to pixels 8 to 11.
        std::vector<Rgba> pixels(kWidth * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(pixels[y * kWidth].data(), static_cast<const std::byte*>(mapped) + y * kPitch, kWidth * 4);
        readback->Unmap(0, nullptr);
        return pixels;
    }

    // Fills a COPY_DEST texture from an upload buffer with 256-byte rows and makes it readable.
    void Fill(Resource* texture, const void* texels) {
        // Spreads the tight rows out: row 2 starts at byte 32 of the input and at byte 512 here.
        std::vector<std::byte> rows(kPitch * kHeight);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            std::memcpy(rows.data() + y * kPitch, static_cast<const std::byte*>(texels) + y * kWidth * 4, kWidth * 4);
        // The recorded copy reads from this buffer when the list executes, so it has to stay alive
        // until Run() below is done.
        auto upload = Upload(rows.data(), rows.size());
        const TextureCopyLocation dst{texture, TextureCopyType::SubresourceIndex, {}, 0};
        const TextureCopyLocation src{upload.get(), TextureCopyType::PlacedFootprint,
                                      {0, {texture->GetDesc().format, kWidth, kHeight, 1, kPitch}}, 0};
        list->CopyTextureRegion(&dst, 0, 0, 0, &src, nullptr);
        // Leaves the texture readable by pixel shaders and other stages. A second Fill would need
        // it back in COPY_DEST first.
        Barrier(texture, kStateCopyDest, kAllShaderResource);
        Run();
    }

    RefPtr<Resource> quad, target;
    RefPtr<DescriptorHeap> rtvHeap, viewHeap;
    RefPtr<RootSignature> root;
    std::vector<std::byte> vsCode;
};

TEST_F(D3d12GlDrawTest, SampledImageLandsUnflippedInEitherByteOrder) {
    const auto image = AsymmetricImage(kWidth, kHeight);
    for (const Format format : {Format::R8G8B8A8Unorm, Format::B8G8R8A8Unorm}) {
        SCOPED_TRACE(dxgi::FormatName(format));
        // The BGRA pass swaps red and blue in the stored bytes, so both textures hold the same
        // colours. A texel 10, 20, 30 is stored as 30, 20, 10 and must still come out as 10, 20,
        // 30.
        auto texels = image;
        if (format == Format::B8G8R8A8Unorm)
            for (auto& t : texels) std::swap(t[0], t[2]);
        auto source = Texture(format, kResourceFlagNone, kStateCopyDest);
        Fill(source.get(), texels.data());
        // The second pass overwrites slot 0, which is fine because ReadBack has already executed
        // the list that used it.
        device->CreateShaderResourceView(source.get(), nullptr, View(0));
        const auto pso = Pipeline(kSamplingPixelShader);
        BeginRoot();
        list->SetGraphicsRootDescriptorTable(0, ViewTable(0));
        RecordDraw(pso.get());
        const auto pixels = ReadBack(target.get(), kStateRenderTarget);
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i)
            EXPECT_EQ(pixels[i], image[i]) << i % kWidth << "," << i / kWidth;
    }
    EXPECT_GE(fence->GetCompletedValue(), fenceValue);
}

// A typeless texture is read, drawn and cleared through the typed format its view names: an
// sRGB view decodes what it samples and encodes what it stores, a unorm view moves bytes as they are.
TEST_F(D3d12GlDrawTest, TypelessTexturesAreReadDrawnAndClearedThroughTheirViewsFormat) {
    const auto image = AsymmetricImage(kWidth, kHeight);
    auto source = Texture(Format::R8G8B8A8Typeless, kResourceFlagNone, kStateCopyDest);
    // The bytes are uploaded once and stay the same for both views, so a difference in the result
    // comes from the view's format.
    Fill(source.get(), image.data());
    const auto sampling = Pipeline(kSamplingPixelShader);
    for (const Format view : {Format::R8G8B8A8Unorm, Format::R8G8B8A8UnormSrgb}) {
        SCOPED_TRACE(dxgi::FormatName(view));
        ShaderResourceViewDesc srv;
        srv.format = view;
        device->CreateShaderResourceView(source.get(), &srv, View(0));
        BeginRoot();
        list->SetGraphicsRootDescriptorTable(0, ViewTable(0));
        RecordDraw(sampling.get());
        const auto pixels = ReadBack(target.get(), kStateRenderTarget);
        for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
            // Works out on the CPU what the shader should read. The target is plain unorm, so a
            // stored 128 stays 128 through the unorm view but comes out near 55 through the sRGB
            // one. Alpha is taken as it is, because sRGB leaves it alone.
            const dxgi::Float4 read = dxgi::DecodeTexel(view, reinterpret_cast<const std::byte*>(image[i].data()));
            const Rgba want{std::uint8_t(std::lround(read.x * 255)), std::uint8_t(std::lround(read.y * 255)),
                            std::uint8_t(std::lround(read.z * 255)), image[i][3]};
            // One step of tolerance allows the GPU's sRGB conversion to round differently from the
            // CPU's.
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(pixels[i][c], want[c], 1) << "texel " << i << " channel " << c;
        }
    }

    // Drawn and cleared: position colours (x / 16, y / 16, 0, 1), and mid grey.
    auto typeless = Texture(Format::R8G8B8A8Typeless, kAllowRenderTarget, kStateRenderTarget);
    for (const Format view : {Format::R8G8B8A8Unorm, Format::R8G8B8A8UnormSrgb}) {
        SCOPED_TRACE(dxgi::FormatName(view));
        const bool srgb = view == Format::R8G8B8A8UnormSrgb;
        // The byte expected for a linear value. 0.5 gives 128 in a unorm view and 188 in an sRGB
        // view.
        auto stored = [&](float linear) { return std::lround((srgb ? dxgi::LinearToSrgb(linear) : linear) * 255); };
        RenderTargetViewDesc rtv;
        rtv.format = view;
        device->CreateRenderTargetView(typeless.get(), &rtv, Rtv(1));
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1};
        list->ClearRenderTargetView(Rtv(1), grey, 0, nullptr);
        const auto cleared = ReadBack(typeless.get(), kStateRenderTarget);
        EXPECT_NEAR(cleared[0][0], stored(0.5f), 1);
        EXPECT_EQ(cleared[0][3], 255);
        // The pipeline is made anew for each view because its target format has to follow the
        // view.
        const auto drawing = Pipeline(kPositionPixelShader, {}, view);
        BeginRoot();
        RecordDraw(drawing.get(), 1);
        const auto drawn = ReadBack(typeless.get(), kStateRenderTarget);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const Rgba& p = drawn[y * kWidth + x];
                // The half steps to the pixel's centre. At x = 3 the value is 3.5 / 16 = 0.21875,
                // stored as 56 in a unorm view and about 129 in an sRGB one.
                EXPECT_NEAR(p[0], stored((x + 0.5f) / 16), 1) << x << "," << y;
                EXPECT_NEAR(p[1], stored((y + 0.5f) / 16), 1) << x << "," << y;
            }
    }

    // Half-float storage keeps values past 1 through its float view.
    auto half = Texture(Format::R16G16B16A16Typeless, kAllowRenderTarget, kStateRenderTarget);
    RenderTargetViewDesc rtv;
    rtv.format = Format::R16G16B16A16Float;
    device->CreateRenderTargetView(half.get(), &rtv, Rtv(1));
    const float bright[4] = {2.5f, 0.25f, -1, 1};
    list->ClearRenderTargetView(Rtv(1), bright, 0, nullptr);
    // ReadBack does not fit here, since its pixels have four bytes and these texels have eight.
    // The test looks at the resource's own bytes instead.
    Run();
    const dxgi::Float4 texel = dxgi::DecodeTexel(Format::R16G16B16A16Float, half->Bytes().data());
    // All four values can be held exactly in a half float, so no tolerance is needed. 2.5 and -1
    // would have been clamped by a unorm format.
    EXPECT_EQ(texel, (dxgi::Float4{2.5f, 0.25f, -1, 1}));
    // Covers the whole test: none of the typed views, clears and draws on typeless storage may
    // have logged a message.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(D3d12GlDrawTest, PixelPositionsAndViewportsCountFromTheTopLeft) {
    const auto pso = Pipeline(kPositionPixelShader);
    BeginRoot();
    RecordDraw(pso.get());
    auto pixels = ReadBack(target.get(), kStateRenderTarget);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(pixels[y * kWidth + x], test::PositionColour(x, y)) << x << "," << y;
    // A one-row viewport at the top, then a scissor that keeps only column 2 of it.
    const float clear[4] = {0, 0, 0, 0};
    // Clearing to zero alpha makes the alpha channel show which pixels the next draw wrote.
    list->ClearRenderTargetView(Rtv(0), clear, 0, nullptr);
    BeginRoot();
    // Right and bottom are exclusive, so 2 to 3 is column 2 alone.
    const Rect column{2, 0, 3, kHeight};
    list->RSSetScissorRects(1, &column);
    // The viewport covers columns 1 and 2 of row 0, and the scissor leaves (2, 0). Counting rows
    // from the bottom would have put the pixel in row 2.
    RecordDraw(pso.get(), 0, {1, 0, 2, 1, 0, 1});
    pixels = ReadBack(target.get(), kStateRenderTarget);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(pixels[y * kWidth + x][3], (y == 0 && x == 2) ? 255 : 0) << x << "," << y;
}

TEST_F(D3d12GlDrawTest, ConstantsKeepHlslPackingThroughRootViewsAndTables) {
    // alpha 0.25, colour (1, 0.5, 0), 256 bytes on: the same layout the other way round.
    float constants[128] = {0.25f, 1.0f, 0.5f, 0.0f};
    // Index 64 is byte 256, the start of the second block. It holds alpha 1 and colour (0, 0, 1),
    // so a draw that ignored the offset would give the first block's colour.
    constants[64] = 1.0f;
    constants[65] = 0.0f;
    constants[66] = 0.0f;
    constants[67] = 1.0f;
    auto buffer = Upload(constants, sizeof constants);
    const auto pso = Pipeline(kConstantPixelShader);
    struct Case {
        const char* name;
        bool rootView;
        std::uint64_t offset;
        // In bytes, 0.25 becomes 64 and 0.5 becomes 128. Colour comes first here although alpha is
        // first in the buffer, because the shader returns colour, then alpha.
        Rgba expected;
    };
    const Case cases[] = {
        {"root view", true, 0, {255, 128, 0, 64}},
        {"root view at an offset", true, 256, {0, 0, 255, 255}},
        {"table view", false, 0, {255, 128, 0, 64}},
        {"table view at an offset", false, 256, {0, 0, 255, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BeginRoot();
        if (c.rootView) {
            list->SetGraphicsRootConstantBufferView(1, buffer->GetGPUVirtualAddress() + c.offset);
        } else {
            // With an offset of 256 the view reaches byte 512, exactly the end of the buffer.
            const ConstantBufferViewDesc view{buffer->GetGPUVirtualAddress() + c.offset, 256};
            device->CreateConstantBufferView(&view, View(1));
            list->SetGraphicsRootDescriptorTable(2, ViewTable(1));
        }
        RecordDraw(pso.get());
        const auto pixels = ReadBack(target.get(), kStateRenderTarget);
        // The first and the last pixel together show that the quad covered the target from corner
        // to corner.
        EXPECT_EQ(pixels[0], c.expected);
        EXPECT_EQ(pixels[kWidth * kHeight - 1], c.expected);
    }
    // Writes through the persistent mapping reach the next draw.
    void* mapped = nullptr;
    ASSERT_EQ(buffer->Map(0, nullptr, &mapped), dxgi::kOk);
    // Float 0 is alpha, so it rises from 0.25 to 1 while the colour stays. The buffer remains
    // mapped during the draw, and the new value must be seen without an Unmap.
    static_cast<float*>(mapped)[0] = 1.0f;
    BeginRoot();
    list->SetGraphicsRootConstantBufferView(1, buffer->GetGPUVirtualAddress());
    RecordDraw(pso.get());
    EXPECT_EQ(ReadBack(target.get(), kStateRenderTarget)[5], (Rgba{255, 128, 0, 255}));
    buffer->Unmap(0, nullptr);
}

TEST_F(D3d12GlDrawTest, ADrawnTextureFeedsTheNextPassOnlyAfterItsBarrier) {
    float red[64] = {1.0f, 1.0f, 0.0f, 0.0f};  // alpha 1, colour red
    auto constants = Upload(red, sizeof red);
    auto intermediate = Texture(Format::R8G8B8A8Unorm, kAllowRenderTarget, kStateRenderTarget);
    device->CreateRenderTargetView(intermediate.get(), nullptr, Rtv(1));
    // The view may be made while the texture is still a render target, since its state is checked
    // when a draw reads it.
    device->CreateShaderResourceView(intermediate.get(), nullptr, View(0));
    const auto fill = Pipeline(kConstantPixelShader);
    const auto sample = Pipeline(kSamplingPixelShader);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    // Grey differs from the red of the fill pass, so the pixels tell whether the sampling pass
    // ran.
    list->ClearRenderTargetView(Rtv(0), grey, 0, nullptr);

    // Without the barrier the second pass is refused and the target keeps its clear colour.
    BeginRoot();
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress());
    RecordDraw(fill.get(), 1);
    // The root signature is still bound from the fill pass, so only the table for t0 has to be
    // added.
    list->SetGraphicsRootDescriptorTable(0, ViewTable(0));
    RecordDraw(sample.get(), 0);
    EXPECT_EQ(ReadBack(target.get(), kStateRenderTarget)[0], (Rgba{128, 128, 128, 255}));
    EXPECT_TRUE(HasMessage("is in state RENDER_TARGET, not PIXEL_SHADER_RESOURCE"));

    BeginRoot();
    // The fill pass itself was accepted in the earlier run, so the texture is already red and
    // needs only the change of state.
    Barrier(intermediate.get(), kStateRenderTarget, kStatePixelShaderResource);
    list->SetGraphicsRootDescriptorTable(0, ViewTable(0));
    RecordDraw(sample.get(), 0);
    // Returns the texture to the state in which the test created it, after the draw that samples
    // it.
    Barrier(intermediate.get(), kStatePixelShaderResource, kStateRenderTarget);
    const auto pixels = ReadBack(target.get(), kStateRenderTarget);
    for (const Rgba& p : pixels) EXPECT_EQ(p, (Rgba{255, 0, 0, 255}));
}

TEST_F(D3d12GlDrawTest, BlendingMixesWithTheClearColour) {
    float fill[64] = {0.5f, 1.0f, 0.0f, 0.0f};  // alpha 0.5, colour red
    auto constants = Upload(fill, sizeof fill);
    BlendDesc blend;
    // Colour is source times its alpha plus target times one minus that alpha. Alpha is the
    // source's own, as its factors are one and zero.
    blend.renderTarget[0] = {true,        false,      Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add,
                             Blend::One,  Blend::Zero, BlendOp::Add,   LogicOp::Noop,      0x0F};
    const auto pso = Pipeline(kConstantPixelShader, blend);
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    list->ClearRenderTargetView(Rtv(0), grey, 0, nullptr);
    BeginRoot();
    list->SetGraphicsRootConstantBufferView(1, constants->GetGPUVirtualAddress());
    RecordDraw(pso.get());
    // The grey target holds 128. Red is 255 * 0.5 + 128 * 0.5 = 191.5, stored as 192, green and
    // blue are 128 * 0.5 = 64, and alpha 0.5 is stored as 128.
    EXPECT_EQ(ReadBack(target.get(), kStateRenderTarget)[4], (Rgba{192, 64, 64, 128}));
}

// Blending by source alpha over a grey target: a shader whose alpha is always 1 writes its colour
// unchanged (GL skips the blend); any other alpha still mixes with the target.
TEST_F(D3d12GlDrawTest, BlendingBySourceAlphaKeepsOpaqueColoursAndMixesTheRest) {
    struct Case {
        const char* name;
        // Just the body of main; the loop wraps it in the function's signature.
        std::string_view shader;
        Rgba left, right;  // pixels (0, 1) and (3, 1)
    };
    // In the last row alpha depends on the position. Pixel centres 0.5 and 1.5 are opaque, 2.5 and
    // 3.5 are not, so blending has to stay on for the right half. On the left it gives the same
    // colour as no blending, as the target's factor is zero.
    const Case cases[] = {
        {"opaque", "return float4(1, 0, 0, 1);", {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"half transparent", "return float4(1, 0, 0, 0.5);", {192, 64, 64, 128}, {192, 64, 64, 128}},
        {"opaque on the left only", "return pos.x < 2 ? float4(1, 0, 0, 1) : float4(1, 0, 0, 0.5);",
         {255, 0, 0, 255}, {192, 64, 64, 128}},
    };
    BlendDesc blend;
    blend.renderTarget[0] = {true,       false,      Blend::SrcAlpha, Blend::InvSrcAlpha, BlendOp::Add,
                             Blend::One, Blend::Zero, BlendOp::Add,   LogicOp::Noop,      0x0F};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shader =
            "float4 main(float4 pos : SV_Position) : SV_Target { " + std::string(c.shader) + " }";
        const auto pso = Pipeline(shader, blend);
        ASSERT_TRUE(pso);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        list->ClearRenderTargetView(Rtv(0), grey, 0, nullptr);
        BeginRoot();
        RecordDraw(pso.get());
        const auto pixels = ReadBack(target.get(), kStateRenderTarget);
        // Index 4 is pixel (0, 1) and index 7 is pixel (3, 1), one on either side of the split at
        // x = 2.
        EXPECT_EQ(pixels[kWidth], c.left);
        EXPECT_EQ(pixels[2 * kWidth - 1], c.right);
    }
}

// A texture the CPU never touched lives on GL alone from its first use, zeroed: a draw into its
// left half leaves the right half transparent black.
TEST_F(D3d12GlDrawTest, ATargetTheCpuNeverTouchedStartsZeroed) {
    const auto pso = Pipeline("float4 main(float4 pos : SV_Position) : SV_Target { return float4(1, 0, 0, 1); }");
    ASSERT_TRUE(pso);
    BeginRoot();
    // The viewport covers columns 0 and 1. No clear comes before the draw, so columns 2 and 3 show
    // what the texture held at the start.
    RecordDraw(pso.get(), 0, {0, 0, float(kWidth / 2), float(kHeight), 0, 1});
    const auto pixels = ReadBack(target.get(), kStateRenderTarget);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(pixels[y * kWidth + x], x < kWidth / 2 ? (Rgba{255, 0, 0, 255}) : (Rgba{0, 0, 0, 0}))
                << x << ", " << y;
}

TEST_F(D3d12GlDrawTest, ComputeShaderWritesItsUnorderedAccessTexture) {
    // The shared root signature has no unordered-access range, so this test builds its own with a
    // single table for u0.
    const DescriptorRange uav{DescriptorRangeType::Uav, 1, 0, 0, kDescriptorRangeOffsetAppend};
    const RootParameter parameter{RootParameterType::DescriptorTable, 1, &uav, ShaderVisibility::All, {}};
    const RootSignatureDesc desc{1, &parameter, 0, nullptr, kRootSignatureNone};
    RefPtr<Blob> blob, error;
    ASSERT_EQ(SerializeRootSignature(desc, RootSignatureVersion::V1_0, blob, error), dxgi::kOk);
    RefPtr<RootSignature> computeRoot;
    ASSERT_EQ(device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), computeRoot), dxgi::kOk);
    const auto csCode = CompileHlsl(kIndexComputeShader, "cs_5_0");
    RefPtr<PipelineState> pso;
    ASSERT_EQ(device->CreateComputePipelineState({computeRoot.get(), {csCode.data(), csCode.size()}, 0, {}, 0}, pso),
              dxgi::kOk)
        << LastMessage();
    auto result = Texture(Format::R8G8B8A8Unorm, kAllowUnorderedAccess, kStateUnorderedAccess);
    device->CreateUnorderedAccessView(result.get(), nullptr, nullptr, View(2));
    // Compute has its own root signature and arguments, separate from the graphics ones, so
    // BeginRoot would not serve here.
    list->SetComputeRootSignature(computeRoot.get());
    DescriptorHeap* heaps[] = {viewHeap.get()};
    list->SetDescriptorHeaps(1, heaps);
    list->SetPipelineState(pso.get());
    list->SetComputeRootDescriptorTable(0, ViewTable(2));
    // Twelve groups of one thread each, one for each texel of the 4x3 texture.
    list->Dispatch(kWidth, kHeight, 1);
    // The first barrier in ReadBack takes the texture out of UNORDERED_ACCESS, so the copy comes
    // after the shader's writes.
    const auto pixels = ReadBack(result.get(), kStateUnorderedAccess);
    for (std::uint32_t y = 0; y < kHeight; ++y)
        for (std::uint32_t x = 0; x < kWidth; ++x)
            EXPECT_EQ(pixels[y * kWidth + x], (Rgba{std::uint8_t(x), std::uint8_t(y), 255, 255})) << x << "," << y;
}

TEST_F(D3d12GlDrawTest, BufferCopiesStayInsideBothBuffers) {
    std::uint8_t bytes[256];
    // Each byte equals its index, so a copied byte tells where it came from.
    for (int i = 0; i < 256; ++i) bytes[i] = std::uint8_t(i);
    auto source = Upload(bytes, sizeof bytes);
    auto middle = Buffer(HeapType::Default, 256, kStateCopyDest);
    auto readback = Buffer(HeapType::Readback, 256, kStateCopyDest);
    // Takes bytes 100 to 131 to offsets 16 to 47. The two offsets differ so that mixing up source
    // and destination would show.
    list->CopyBufferRegion(middle.get(), 16, source.get(), 100, 32);
    // The default-heap buffer was written by the first copy and is read by the next one, so its
    // state has to change between them.
    Barrier(middle.get(), kStateCopyDest, kStateCopySource);
    list->CopyBufferRegion(readback.get(), 0, middle.get(), 16, 32);
    list->CopyBufferRegion(readback.get(), 250, middle.get(), 0, 16);  // runs past the end
    // The offset is 2^64 - 5, and adding 8 wraps round to 3. A check on that sum alone would let
    // the copy through, so the range has to be tested without overflow.
    list->CopyBufferRegion(readback.get(), 0, middle.get(), ~std::uint64_t{0} - 4, 8);  // offset wraps
    Run();
    EXPECT_TRUE(HasMessage("CopyBufferRegion: the range runs past the end of a buffer."));
    void* mapped = nullptr;
    ASSERT_EQ(readback->Map(0, nullptr, &mapped), dxgi::kOk);
    const auto* out = static_cast<const std::uint8_t*>(mapped);
    // Bytes 0 to 31 must still be 100 to 131, which also shows that the wrapped copy to offset 0
    // wrote nothing over them.
    for (int i = 0; i < 32; ++i) EXPECT_EQ(out[i], 100 + i) << i;
    for (int i = 250; i < 256; ++i) EXPECT_EQ(out[i], 0) << i;
    readback->Unmap(0, nullptr);
}

TEST_F(D3d12GlDrawTest, UnservablePipelinesAndBadArgumentsAreRefused) {
    const auto psCode = CompileHlsl(kPositionPixelShader, "ps_5_0");
    const std::byte truncated[24] = {std::byte{0x03}, std::byte{0x02}, std::byte{0x23}, std::byte{0x07}};
    const char garbage[] = "not a shader";
    const InputElementDesc position{"POSITION", 0, Format::R32G32Float, 0, 0, InputClassification::PerVertexData, 0};
    // A valid element, but under a name that the vertex shader does not read, so its POSITION
    // input is left unmatched.
    const InputElementDesc other{"TEXCOORD", 0, Format::R32G32Float, 0, 0, InputClassification::PerVertexData, 0};
    // Each row spoils one part of an otherwise usable pipeline.
    struct Case {
        const char* name;
        ShaderBytecode vs, ps;
        const InputElementDesc* element;
        const char* message;
    };
    const Case cases[] = {
        {"pixel bytecode as the vertex shader", {psCode.data(), psCode.size()}, {psCode.data(), psCode.size()},
         &position, "for another stage"},
        {"truncated SPIR-V", {vsCode.data(), vsCode.size()}, {truncated, sizeof truncated}, &position, "pixel shader"},
        {"pixel bytecode that is no shader", {vsCode.data(), vsCode.size()}, {garbage, sizeof garbage}, &position,
         "not a compiled shader"},
        {"input without an element", {vsCode.data(), vsCode.size()}, {psCode.data(), psCode.size()}, &other,
         "no input element for the shader input POSITION0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsPipelineStateDesc desc;
        desc.rootSignature = root.get();
        desc.vs = c.vs;
        desc.ps = c.ps;
        desc.inputLayout = {c.element, 1};
        desc.primitiveTopologyType = PrimitiveTopologyType::Triangle;
        desc.numRenderTargets = 1;
        desc.rtvFormats[0] = Format::R8G8B8A8Unorm;
        RefPtr<PipelineState> pso;
        EXPECT_EQ(device->CreateGraphicsPipelineState(desc, pso), dxgi::kInvalidArg);
        // A refused call must leave the caller's pointer empty as well as return the error.
        EXPECT_FALSE(pso);
        EXPECT_TRUE(HasMessage(c.message)) << LastMessage();
    }
    // A root view at an address no buffer holds is refused when the draw runs; nothing is drawn.
    const auto pso = Pipeline(kConstantPixelShader);
    // Blue is the proof for the rest of the test: the three draws that follow must all be refused
    // and leave it in place.
    const float blue[4] = {0, 0, 1, 1};
    list->ClearRenderTargetView(Rtv(0), blue, 0, nullptr);
    BeginRoot();
    // Recording accepts the address as a plain number. It is looked up when the list runs, so the
    // message appears only after ReadBack.
    list->SetGraphicsRootConstantBufferView(1, 12345);
    RecordDraw(pso.get());
    // Vertices past the end of the view are never handed to GL.
    const auto positions = Pipeline(kPositionPixelShader);
    BeginRoot();
    // RecordDraw always asks for six vertices, so the draws are recorded by hand. The vertex
    // buffer, target and viewport are still those set by the RecordDraw above on the same list.
    list->SetPipelineState(positions.get());
    // The view holds 48 / 8 = 6 vertices. Seven from vertex 0 run past it, and so do six from
    // vertex 1, which shows that the start is counted too.
    list->DrawInstanced(7, 1, 0, 0);
    list->DrawInstanced(6, 1, 1, 0);
    EXPECT_EQ(ReadBack(target.get(), kStateRenderTarget)[0], (Rgba{0, 0, 255, 255}));
    EXPECT_TRUE(HasMessage("Constant-buffer register b0 has no valid view."));
    EXPECT_TRUE(HasMessage("the vertices run past the end of the vertex-buffer view"));
}

TEST_F(D3d12GlDrawTest, TheCallersContextIsCurrentAgainAfterTheQueueRan) {
    const auto own = gl::GlContext::CreateSurfaceless();
    const gl::CurrentContextHandles before = gl::GetCurrentContext();
    // Without a current context to begin with, the comparisons below would hold with null on both
    // sides and prove nothing.
    ASSERT_NE(before.context, nullptr);
    const auto pso = Pipeline(kPositionPixelShader);
    BeginRoot();
    RecordDraw(pso.get());
    ReadBack(target.get(), kStateRenderTarget);
    // The queue makes its own GL context current to draw, so it has to put the caller's back
    // before it returns.
    EXPECT_EQ(gl::GetCurrentContext().context, before.context);
    // Another thread replays on the same device while this one holds its own context.
    std::thread other([&] {
        // The thread uses the same list and fixture members as the test. That needs no lock,
        // because the test's own thread does nothing but wait in join().
        BeginRoot();
        RecordDraw(pso.get());
        EXPECT_EQ(ReadBack(target.get(), kStateRenderTarget)[0][3], 255);
        // This thread had no context before the run, so putting things back means that it has none
        // afterwards.
        EXPECT_EQ(gl::GetCurrentContext().context, nullptr);
    });
    other.join();
    // The current context belongs to a thread, so the other thread's run must not have changed
    // this one's.
    EXPECT_EQ(gl::GetCurrentContext().context, before.context);
}

}  // namespace
}  // namespace vaxo::platform::d3d12
