// One full-screen pass that samples a texture of the target's size, as Direct3D 12 draws it on GL
// (record, execute, fence) and as a plain GL copy pass on a context of its own. The ratio of the
// two is the layer's cost.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "hlsl_test_shaders.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/current_context.hpp"
#include "platform/gl/gl_context.hpp"

namespace vaxo::platform {
namespace {

namespace d3d = d3d12;

using test::CompileHlsl;
using test::kQuad;

// Builds every Direct3D 12 object for the pass once, in the constructor, and replays the draw
// through Frame, so an iteration pays for recording and submitting, not for creating resources or
// compiling shaders. The size given to the constructor must also be given to Frame, as the struct
// does not keep it.
struct D3d12Pass {
    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    RefPtr<d3d::CommandAllocator> allocator;
    RefPtr<d3d::GraphicsCommandList> list;
    RefPtr<d3d::Fence> fence;
    RefPtr<d3d::Resource> quad, source, target;
    RefPtr<d3d::DescriptorHeap> rtv, views;
    RefPtr<d3d::RootSignature> root;
    RefPtr<d3d::PipelineState> pso;
    // Last value signalled on the fence. Frame increments it before use, so the signals run 1, 2,
    // 3, above the 0 the fence is created with.
    std::uint64_t fenceValue = 0;

    D3d12Pass(std::uint32_t width, std::uint32_t height) {
        device->CreateCommandQueue(queue);
        device->CreateCommandAllocator(d3d::CommandListType::Direct, allocator);
        device->CreateCommandList(0, d3d::CommandListType::Direct, allocator.get(), nullptr, list);
        // Direct3D 12 creates a command list open for recording. Frame starts by resetting the
        // allocator and the list, which needs the list closed, so it is closed here for the first
        // call.
        list->Close();
        device->CreateFence(0, d3d::FenceFlag::None, fence);
        // Room for the vertices: the draw reads 6 of 8 bytes each, 48 of the 256 bytes.
        d3d::ResourceDesc buffer;
        buffer.width = 256;
        buffer.layout = d3d::TextureLayout::RowMajor;
        device->CreateCommittedResource({d3d::HeapType::Upload, 1, 1}, 0, buffer, d3d::kStateGenericRead, nullptr,
                                        quad);
        void* mapped = nullptr;
        quad->Map(0, nullptr, &mapped);
        std::memcpy(mapped, kQuad, sizeof kQuad);
        d3d::ResourceDesc texture;
        texture.dimension = d3d::ResourceDimension::Texture2D;
        texture.width = width;
        texture.height = height;
        texture.format = dxgi::Format::R8G8B8A8Unorm;
        device->CreateCommittedResource({}, 0, texture, d3d::kStatePixelShaderResource, nullptr, source);
        // Every channel becomes 0x80, written through the resource's own bytes, so no copy command
        // is recorded.
        std::memset(source->Bytes().data(), 0x80, source->Bytes().size());
        // The description is reused for the target once the source exists, so only the target gets
        // the render-target flag. Both textures are created in the state the draw uses them in,
        // which is why Frame records no barriers.
        texture.flags = d3d::kAllowRenderTarget;
        device->CreateCommittedResource({}, 0, texture, d3d::kStateRenderTarget, nullptr, target);
        device->CreateDescriptorHeap({d3d::DescriptorHeapType::Rtv, 1, d3d::kDescriptorHeapNone, 0}, rtv);
        device->CreateDescriptorHeap({d3d::DescriptorHeapType::CbvSrvUav, 1, d3d::kDescriptorHeapShaderVisible, 0},
                                     views);
        device->CreateRenderTargetView(target.get(), nullptr, rtv->GetCPUDescriptorHandleForHeapStart());
        device->CreateShaderResourceView(source.get(), nullptr, views->GetCPUDescriptorHandleForHeapStart());
        // One texture at register t0, space 0, reached through a descriptor table visible to the
        // pixel shader. The table is root parameter 0, the index Frame binds it to.
        const d3d::DescriptorRange srv{d3d::DescriptorRangeType::Srv, 1, 0, 0, d3d::kDescriptorRangeOffsetAppend};
        const d3d::RootParameter table{d3d::RootParameterType::DescriptorTable, 1, &srv, d3d::ShaderVisibility::Pixel};
        const d3d::StaticSamplerDesc sampler{};
        RefPtr<Blob> blob, error;
        d3d::SerializeRootSignature({1, &table, 1, &sampler, d3d::kAllowInputAssemblerInputLayout},
                                    d3d::RootSignatureVersion::V1_0, blob, error);
        device->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), root);
        const auto vs = CompileHlsl(test::kQuadVertexShader, "vs_5_0");
        const auto ps = CompileHlsl(test::kSamplingPixelShader, "ps_5_0");
        // Two floats at offset 0 of slot 0, 8 bytes a vertex; the stride in Frame's vertex buffer
        // view has to agree.
        const d3d::InputElementDesc position{"POSITION", 0, dxgi::Format::R32G32Float, 0, 0,
                                             d3d::InputClassification::PerVertexData, 0};
        d3d::GraphicsPipelineStateDesc desc;
        desc.rootSignature = root.get();
        desc.vs = {vs.data(), vs.size()};
        desc.ps = {ps.data(), ps.size()};
        // 0x0F is 1 + 2 + 4 + 8, the write bits of red, green, blue and alpha.
        desc.blendState.renderTarget[0].renderTargetWriteMask = 0x0F;
        desc.inputLayout = {&position, 1};
        desc.primitiveTopologyType = d3d::PrimitiveTopologyType::Triangle;
        desc.numRenderTargets = 1;
        // Must match the format of the target texture that the render target view describes.
        desc.rtvFormats[0] = dxgi::Format::R8G8B8A8Unorm;
        device->CreateGraphicsPipelineState(desc, pso);
    }

    // Records the whole pass again on each call, because resetting the list drops its earlier
    // bindings, then submits it and signals the fence.
    void Frame(std::uint32_t width, std::uint32_t height) {
        allocator->Reset();
        list->Reset(allocator.get(), pso.get());
        list->SetGraphicsRootSignature(root.get());
        d3d::DescriptorHeap* heaps[] = {views.get()};
        // The heap is set before the table, whose GPU handle points into it.
        list->SetDescriptorHeaps(1, heaps);
        list->SetGraphicsRootDescriptorTable(0, views->GetGPUDescriptorHandleForHeapStart());
        list->IASetPrimitiveTopology(d3d::PrimitiveTopology::TriangleList);
        const d3d::VertexBufferView vbv{quad->GetGPUVirtualAddress(), sizeof kQuad, 8};
        list->IASetVertexBuffers(0, 1, &vbv);
        const d3d::CpuDescriptorHandle handle = rtv->GetCPUDescriptorHandleForHeapStart();
        list->OMSetRenderTargets(1, &handle, false, nullptr);
        const d3d::Viewport viewport{0, 0, float(width), float(height), 0, 1};
        list->RSSetViewports(1, &viewport);
        list->DrawInstanced(6, 1, 0, 0);
        list->Close();
        d3d::GraphicsCommandList* lists[] = {list.get()};
        queue->ExecuteCommandLists(1, lists);
        queue->Signal(fence.get(), ++fenceValue);
    }
};

void BM_D3d12FullScreenDraw(benchmark::State& state) {
    const auto width = std::uint32_t(state.range(0)), height = std::uint32_t(state.range(1));
    D3d12Pass pass(width, height);
    // The pipeline state is the last object the constructor makes, and an empty one ends the
    // benchmark with an error before anything is drawn.
    if (!pass.pso) {
        state.SkipWithError("no GL context for the Direct3D 12 layer");
        return;
    }
    pass.Frame(width, height);  // the textures' first upload is not part of a frame
    for (auto _ : state) pass.Frame(width, height);
}
BENCHMARK(BM_D3d12FullScreenDraw)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Compiles one GLSL stage from a null-terminated string and needs a current context. The caller
// owns the returned shader.
GLuint Stage(GLenum type, const char* source) {
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// The baseline: the same texture drawn into a framebuffer of its size by a two-triangle program.
void BM_PlainGlCopyPass(benchmark::State& state) {
    const auto width = GLsizei(state.range(0)), height = GLsizei(state.range(1));
    // The GL calls below depend on this context, so it is held until the function returns.
    const auto context = gl::GlContext::CreateSurfaceless();
    const GLuint program = glCreateProgram();
    // Maps clip positions to texture coordinates: -1 becomes 0, 0 becomes 0.5 and 1 becomes 1.
    const GLuint vertex = Stage(GL_VERTEX_SHADER, R"(#version 450
layout(location = 0) in vec2 pos;
out vec2 uv;
void main() { uv = (pos + 1.0) * 0.5; gl_Position = vec4(pos, 0.0, 1.0); })");
    const GLuint fragment = Stage(GL_FRAGMENT_SHADER, R"(#version 450
layout(binding = 0) uniform sampler2D image;
in vec2 uv;
out vec4 colour;
void main() { colour = texture(image, uv); })");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // The shaders are still attached, so GL only marks them here and frees them along with the
    // program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLuint textures[2], framebuffer = 0, buffer = 0, vao = 0, sampler = 0;
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    const std::vector<std::uint8_t> texels(std::size_t(width) * height * 4, 0x80);
    for (const GLuint t : textures) glTextureStorage2D(t, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(textures[0], 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, textures[1], 0);
    glCreateSamplers(1, &sampler);
    // Source and target have the same size, so each pixel centre falls on a texel centre and
    // nearest filtering fetches exactly one texel.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vao);
    glEnableVertexArrayAttrib(vao, 0);
    glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vao, 0, 0);
    // Binding 0 feeds attribute 0, the shader's pos, with a stride of 8 bytes for two floats.
    glVertexArrayVertexBuffer(vao, 0, buffer, 0, 8);
    for (auto _ : state) {
        // The bindings are repeated inside the timed loop, so their cost is counted, as Frame's
        // recording is.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glUseProgram(program);
        glBindTextureUnit(0, textures[0]);
        glBindSampler(0, sampler);
        glBindVertexArray(vao);
        glDrawArrays(GL_TRIANGLES, 0, 6);
        // Blocks until the GPU has finished, so the iteration covers the draw itself and not just
        // its queueing.
        glFinish();
    }
    glDeleteVertexArrays(1, &vao);
    glDeleteBuffers(1, &buffer);
    glDeleteSamplers(1, &sampler);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(2, textures);
    glDeleteProgram(program);
}
// The same sizes and unit as the Direct3D 12 case, so results pair up size by size. Wall-clock
// time also counts the time the thread spends blocked on the GPU, which CPU time would miss.
BENCHMARK(BM_PlainGlCopyPass)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vaxo::platform
