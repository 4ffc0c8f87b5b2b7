/*
 * Exercises the Direct3D 12 helpers end to end: pipelines are created, descriptors allocated,
 * passes recorded and submitted, and the results read from the command log, debug messages and
 * texture contents. A typical test creates a pipeline, fills the descriptors and barriers of its
 * pass, resets a CommandContext with the pipeline state, records the pass, and calls
 * ExecuteAndWait before looking at any output. The device and queue come from the fixture, while
 * pipeline managers and contexts are local to a test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "compositor/d3d12_graphics_utility.hpp"
#include "compositor/hlsl_bytecode.hpp"
#include "hlsl_test_shaders.hpp"
#include "support/middleware_test_support.hpp"
#include "support/scope_sequence.hpp"

namespace vaxo::zorq::d3d12_graphics_utility {
namespace {

using platform::dxgi::Float4;

// The quad's texture coordinate reads t0 through the pass's point sampler.
constexpr std::string_view kCopyPixelShader = platform::test::kSamplingPixelShader;
class D3d12UtilityTest : public ::testing::Test {
protected:
    // Done here and not in an initialiser so that a failed creation stops the test through ASSERT.
    void SetUp() override { ASSERT_EQ(device->CreateCommandQueue(queue), platform::dxgi::kOk); }

    // Compiles the source and describes its bindings. The caller must list ranges that suit the
    // registers the shader uses, since nothing here derives them from the source.
    static ShaderStageDesc Stage(std::string_view source, const char* target,
                                 std::vector<d3d::DescriptorRange1> ranges) {
        ShaderStageDesc stage;
        stage.bytecode = graphics_utility::CompileHlsl(source, "test", target);
        // Must run before the move below, which takes the ranges away. Two ranges of 1 and 3
        // descriptors would give a count of 4.
        for (const auto& r : ranges) stage.descriptorCount += r.numDescriptors;
        stage.ranges = std::move(ranges);
        return stage;
    }

    RefPtr<d3d::Resource> Texture(std::uint32_t w, std::uint32_t h) {
        RefPtr<d3d::Resource> r;
        // Textures start in the common state, so a pass that uses one otherwise needs a barrier
        // for it.
        ThrowIfFailed(device->CreateCommittedResource({}, 0, GetTextureDesc(w, h, Format::R32G32B32A32Float),
                                                      d3d::kStateCommon, nullptr, r));
        return r;
    }

    // Takes an index, which stays meaningful while the log grows, and returns a copy that later
    // commands cannot alter.
    std::vector<std::string> LogSince(std::size_t from) const {
        return {device->CommandLog().begin() + std::ptrdiff_t(from), device->CommandLog().end()};
    }
    static bool Contains(const std::vector<std::string>& log, std::string_view prefix) {
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a prefix test; arguments after the prefix are ignored.
        return std::any_of(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(prefix, 0) == 0; });
    }

    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
};

// One shader resource at register t0, space 0. The static flag promises that its data does not
// change while the pass uses it.
const d3d::DescriptorRange1 kOneTexture{d3d::DescriptorRangeType::Srv, 1, 0, 0, d3d::kRangeFlagDataStatic,
                                        d3d::kDescriptorRangeOffsetAppend};
// One output at register u0. It carries no static promise, because the shader writes through it.
const d3d::DescriptorRange1 kOneOutput{d3d::DescriptorRangeType::Uav, 1, 0, 0, d3d::kRangeFlagNone,
                                       d3d::kDescriptorRangeOffsetAppend};

TEST_F(D3d12UtilityTest, EveryHelperOpensItsScope) {
    // The manager, compute pipeline and context are shared by the rows below, so that a row traces
    // its own calls and not this setup.
    PipelineStateManager manager(device.get(), 0, {4, 4, 0, 0});
    const std::int32_t compute = manager.CreateComputePipeline(
        Stage("RWTexture2D<float4> o : register(u0); [numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID) "
              "{ o[i.xy] = 1; }",
              "cs_5_0", {kOneOutput}));
    CommandContext context(device.get(), queue.get());
    const struct {
        std::function<void()> call;
        std::vector<std::string> scopes;
    } cases[] = {
        {[&] { CommandContext(device.get(), queue.get()); }, {"CommandContext::CommandContext", "ThrowIfFailed"}},
        {[&] {
             // No initial pipeline state is given; the row checks the scopes of an empty
             // submission.
             context.Reset(nullptr);
             context.ExecuteAndWait();
         },
         {"CommandContext::Reset", "CommandContext::ExecuteAndWait"}},
        {[&] { PipelineStateManager(device.get(), 0, {4, 4, 0, 0}); },
         // The quad buffer is a member, made before the manager's own body runs.
         {"D3d12QuadBuffer::D3d12QuadBuffer", "PipelineStateManager::PipelineStateManager"}},
        {[&] {
             manager.CreateGraphicsPipeline(CompileQuadVertexShader(), Stage("float4 main() : SV_Target { return 1; }",
                                                                               "ps_5_0", {}),
                                            Format::R8G8B8A8Unorm);
         },
         {"CompileQuadVertexShader", "PipelineStateManager::CreateGraphicsPipeline",
          "PipelineStateManager::CreateRootSignature", "GetGraphicsPipelineStateDesc"}},
        {[&] {
             manager.GetPipelineState(compute);
             const auto pass = manager.AllocateDescriptors(compute);
             // The command list must be open before RecordPass can write to it, so Reset comes
             // first.
             context.Reset(nullptr);
             manager.RecordPass(context.List(), compute, *pass);
         },
         {"PipelineStateManager::GetPipelineState", "PipelineStateManager::AllocateDescriptors",
          "PipelineStateManager::RecordPass"}},
        {[] {
             GetTextureDesc(4, 4, Format::R8G8B8A8Unorm);
             GetShaderResourceViewDesc(Format::R8G8B8A8Unorm);
             GetUnorderedAccessViewDesc(Format::R8G8B8A8Unorm);
         },
         {"GetTextureDesc", "GetShaderResourceViewDesc", "GetUnorderedAccessViewDesc"}},
    };
    // The rows run in order and share one context, which the last row to use it leaves open for
    // recording. A row added after it has to take that into account.
    for (const auto& c : cases) {
        EXPECT_TRUE(testing::OpenedInOrder(middleware_test::tracedScopes(c.call), c.scopes)) << c.scopes.front();
    }
}

TEST_F(D3d12UtilityTest, IdsCountUpWhateverTheKind) {
    PipelineStateManager manager(device.get(), 0, {4, 4, 0, 0});
    // Graphics and compute pipelines draw from one counter, so the second pipeline gets 1 although
    // it is the first of its kind.
    EXPECT_EQ(manager.CreateGraphicsPipeline(CompileQuadVertexShader(), Stage(kCopyPixelShader, "ps_5_0", {}),
                                             Format::R8G8B8A8Unorm),
              0);
    EXPECT_EQ(manager.CreateComputePipeline(Stage(platform::test::kGroupComputeShader, "cs_5_0", {kOneOutput})), 1);
    EXPECT_NE(manager.GetPipelineState(1), nullptr);
    // Id 2 is one past the last one issued. The message is compared too, which EXPECT_THROW would
    // not do.
    try {
        manager.GetPipelineState(2);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid map<K, T> key");
    }
    EXPECT_THROW(manager.AllocateDescriptors(7), std::out_of_range);
}

TEST_F(D3d12UtilityTest, PassWithoutDescriptorsBindsNoTablesAndCoversTheRenderArea) {
    PipelineStateManager manager(device.get(), 0, {1920, 1080, 0, 0});
    // The shader stage is given no ranges on purpose, which leaves the pass without descriptor
    // tables.
    const auto id = manager.CreateGraphicsPipeline(CompileQuadVertexShader(),
                                                   Stage(kCopyPixelShader, "ps_5_0", {}), Format::R8G8B8A8Unorm);
    const auto pass = manager.AllocateDescriptors(id);
    // The heap still holds one descriptor although the pass asks for none.
    EXPECT_EQ(pass->cbvSrvUavHeap->GetDesc().numDescriptors, 1u);
    EXPECT_FALSE(pass->table0);
    EXPECT_FALSE(pass->table1);
    CommandContext context(device.get(), queue.get());
    context.Reset(manager.GetPipelineState(id));
    // Taken after Reset, so the checks below see the recording and submission of this pass alone.
    const std::size_t from = device->CommandLog().size();
    manager.RecordPass(context.List(), id, *pass);
    context.ExecuteAndWait();
    const auto log = LogSince(from);
    // With no tables allocated, RecordPass must skip the call that would bind them.
    EXPECT_FALSE(Contains(log, "SetGraphicsRootDescriptorTable"));
    EXPECT_TRUE(Contains(log, "RSSetViewports(0, 0, 1920, 1080)"));
    EXPECT_TRUE(Contains(log, "RSSetScissorRects(0, 0, 1920, 1080)"));
    // Six vertices of two floats are 6 * 8 = 48 bytes.
    EXPECT_TRUE(Contains(log, "IASetVertexBuffers(slot=0, stride=8, size=48)"));
    EXPECT_TRUE(Contains(log, "DrawInstanced(6, 1)"));
    // The queue has finished when the fence is signalled, so there is nothing to wait for.
    EXPECT_FALSE(Contains(log, "Fence::SetEventOnCompletion"));
    // A new context has submitted once, so its fence stands at 1.
    EXPECT_EQ(context.FenceValue(), 1u);
}

TEST_F(D3d12UtilityTest, GraphicsPassCopiesItsInputWithBarriersAroundIt) {
    constexpr std::uint32_t kW = 4, kH = 2;
    auto input = Texture(kW, kH);
    auto output = Texture(kW, kH);
    const auto inputSurface = input->Surface(Format::Unknown);
    // The colour holds the texel's own coordinates, so a flipped, shifted or swapped copy cannot
    // match.
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) inputSurface.Store(x, y, {float(x), float(y), 0.5f, 1});

    PipelineStateManager manager(device.get(), 0, {kW, kH, 0, 0});
    const auto id = manager.CreateGraphicsPipeline(
        CompileQuadVertexShader(), Stage(kCopyPixelShader, "ps_5_0", {kOneTexture}), Format::R32G32B32A32Float);
    auto pass = manager.AllocateDescriptors(id);
    // The quad's vertex stage has no ranges and the pixel stage has one, so table1 is set and
    // table0 stays empty. ASSERT guards the dereference of table1 that follows.
    ASSERT_TRUE(pass->table1);
    EXPECT_FALSE(pass->table0);
    const auto srv = GetShaderResourceViewDesc(Format::R32G32B32A32Float);
    // The views are written into the slots that AllocateDescriptors reserved, before the pass that
    // reads them is submitted.
    device->CreateShaderResourceView(input.get(), &srv, pass->table1->cpu);
    device->CreateRenderTargetView(output.get(), nullptr, pass->rtvHandle);
    // Lists the state that a resource must be in during the pass. RecordPass does the transitions,
    // so the test issues no barrier itself.
    pass->barriers = {{input.get(), d3d::kStatePixelShaderResource}, {output.get(), d3d::kStateRenderTarget}};

    CommandContext context(device.get(), queue.get());
    context.Reset(manager.GetPipelineState(id));
    manager.RecordPass(context.List(), id, *pass);
    context.ExecuteAndWait();
    // The streamed part is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
    const auto outputSurface = output->Surface(Format::Unknown);
    for (std::uint32_t y = 0; y < kH; ++y)
        for (std::uint32_t x = 0; x < kW; ++x) EXPECT_EQ(outputSurface.Load(x, y), inputSurface.Load(x, y));
    // Both textures are back in the common state, which shows that the pass also undoes its
    // barriers and could be recorded again.
    EXPECT_EQ(input->State(), d3d::kStateCommon);
    EXPECT_EQ(output->State(), d3d::kStateCommon);
}

TEST_F(D3d12UtilityTest, MissingBarrierIsReportedAndNothingIsDrawn) {
    auto output = Texture(2, 2);
    PipelineStateManager manager(device.get(), 0, {2, 2, 0, 0});
    const auto id = manager.CreateGraphicsPipeline(CompileQuadVertexShader(),
                                                   Stage(kCopyPixelShader, "ps_5_0", {}), Format::R32G32B32A32Float);
    auto pass = manager.AllocateDescriptors(id);
    // The target has a view but is never added to the barriers, so it is still in the common state
    // when the draw runs.
    device->CreateRenderTargetView(output.get(), nullptr, pass->rtvHandle);
    CommandContext context(device.get(), queue.get());
    context.Reset(manager.GetPipelineState(id));
    manager.RecordPass(context.List(), id, *pass);
    context.ExecuteAndWait();
    // ASSERT stops the test here if there are no messages, because back() needs at least one.
    ASSERT_FALSE(device->DebugMessages().empty());
    EXPECT_NE(device->DebugMessages().back().find("not RENDER_TARGET"), std::string::npos);
    // The texel still has its zero value, so the rejected draw wrote nothing.
    EXPECT_EQ(output->Surface(Format::Unknown).Load(0, 0), (Float4{}));
}

TEST_F(D3d12UtilityTest, ComputePassRunsEveryGroup) {
    auto output = Texture(3, 2);
    // A compute pass uses no viewport, so the render area can stay empty.
    PipelineStateManager manager(device.get(), 0, {});
    const auto id = manager.CreateComputePipeline(Stage(platform::test::kGroupComputeShader, "cs_5_0", {kOneOutput}));
    auto pass = manager.AllocateDescriptors(id);
    ASSERT_TRUE(pass->computeTable);
    const auto uav = GetUnorderedAccessViewDesc(Format::R32G32B32A32Float);
    // The second argument is the optional counter resource, which a texture output does not need.
    device->CreateUnorderedAccessView(output.get(), nullptr, &uav, pass->computeTable->cpu);
    // Three by two groups match the 3 by 2 texture, and the comparison at the end expects a result
    // in all six texels.
    pass->groupsX = 3;
    pass->groupsY = 2;
    pass->groupsZ = 1;
    // Without this entry the texture would still be in the common state when the shader writes to
    // it.
    pass->barriers = {{output.get(), d3d::kStateUnorderedAccess}};
    CommandContext context(device.get(), queue.get());
    context.Reset(manager.GetPipelineState(id));
    manager.RecordPass(context.List(), id, *pass);
    context.ExecuteAndWait();
    EXPECT_TRUE(device->DebugMessages().empty());
    const auto s = output->Surface(Format::Unknown);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(s.Load(x, y), (Float4{float(x), float(y), 0, 1}));
}

TEST_F(D3d12UtilityTest, RootSignatureFailureCarriesTheSerialiserMessage) {
    PipelineStateManager manager(device.get(), 0, {});
    // A range of zero descriptors is invalid, which makes building the root signature fail while
    // the shader itself compiles.
    const d3d::DescriptorRange1 empty{d3d::DescriptorRangeType::Srv, 0, 0, 0, 0, d3d::kDescriptorRangeOffsetAppend};
    try {
        manager.CreateComputePipeline(Stage(platform::test::kGroupComputeShader, "cs_5_0", {empty}));
        FAIL();
    } catch (const std::runtime_error& e) {
        // The exception text starts with a line break, followed by the serialiser's message, which
        // names the offending field.
        EXPECT_EQ(e.what()[0], '\n');
        EXPECT_NE(std::string(e.what()).find("NumDescriptors"), std::string::npos);
    }
    try {
        ThrowIfFailed(platform::dxgi::kFail);
        FAIL();
    } catch (const std::runtime_error& e) {
        // A plain failure code has no such detail, so the text is a fixed word.
        EXPECT_STREQ(e.what(), "Error");
    }
}

TEST_F(D3d12UtilityTest, DescriptionHelpers) {
    const auto texture = GetTextureDesc(16, 8, Format::R8Unorm);
    // In Direct3D 12 a count of 0 asks for the full mip chain, which for 16 by 8 means five
    // levels: 16, 8, 4, 2 and 1 texels wide.
    EXPECT_EQ(texture.mipLevels, 0);
    EXPECT_EQ(texture.flags, std::uint32_t(d3d::kAllowRenderTarget | d3d::kAllowUnorderedAccess));
    const auto pso = GetGraphicsPipelineStateDesc(1);
    EXPECT_TRUE(pso.blendState.renderTarget[0].blendEnable);
    EXPECT_EQ(pso.blendState.renderTarget[0].destBlend, d3d::Blend::InvSrcAlpha);
    // Blending is switched on for the first target and must not spread to the next one.
    EXPECT_FALSE(pso.blendState.renderTarget[1].blendEnable);
    EXPECT_EQ(pso.rasterizerState.cullMode, d3d::CullMode::None);
    EXPECT_EQ(pso.rtvFormats[0], Format::R8G8B8A8Unorm);
    // The argument 1 given above comes back as the node mask.
    EXPECT_EQ(pso.nodeMask, 1u);
    const auto quad = CompileQuadVertexShader();
    ASSERT_EQ(quad.inputElements.size(), 1u);
    EXPECT_STREQ(quad.inputElements[0].semanticName, "POSITION");
    // No ranges means the quad's vertex stage asks for no descriptors, as the graphics tests above
    // rely on.
    EXPECT_TRUE(quad.ranges.empty());
}

TEST_F(D3d12UtilityTest, QuadBufferIsAnUploadBufferOfSixVertices) {
    const D3d12QuadBuffer quad(device.get(), 0);
    EXPECT_EQ(quad.view.sizeInBytes, 48u);
    EXPECT_EQ(quad.view.strideInBytes, 8u);
    // An upload heap is writable by the CPU, so the vertices can be copied in directly, without a
    // command list.
    EXPECT_EQ(quad.buffer->Heap(), d3d::HeapType::Upload);
    // Six vertices with two coordinates each give 12 floats, or 48 bytes, the same size as the
    // view.
    float vertices[12];
    std::memcpy(vertices, quad.buffer->Bytes().data(), sizeof vertices);
    EXPECT_EQ(vertices[0], 1.0f);
    EXPECT_EQ(vertices[1], -1.0f);
    // Indexes 0 and 1 are the first corner, (1, -1), and index 11 is the y of the last vertex, so
    // both ends of the copy are checked.
    EXPECT_EQ(vertices[11], -1.0f);
}

}  // namespace
}  // namespace vaxo::zorq::d3d12_graphics_utility
