// One deviceless frame at 1920 x 1080 on each graphics API, beside the GL copy pass of
// gl_copy_pass_bench.cpp: Direct3D 11 draws its HLSL program on GL in the device's own
// context, so each frame ends with a read-back of the target (compare it with the copy pass's
// read_back form); the software Direct3D 12 layer shades every pixel on the CPU; OpenGL runs on
// Mesa (llvmpipe) and is finished with glFinish.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <utility>
#include <vector>

#include "compositor/panel_bounds_provider.hpp"
#include "others/deviceless_renderers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/gl_context.hpp"

namespace {

using namespace vaxo;
using platform::RefPtr;

constexpr std::uint32_t kW = 1920, kH = 1080;

std::vector<std::uint8_t> Pattern() {
    std::vector<std::uint8_t> bytes(4u * kW * kH);
    // The multiplier alone would repeat every 256 bytes; the second term shifts the sequence by
    // one every 4096 bytes. Index 4096 gives 28672 + 1, which is 1 after the cut to eight bits,
    // where index 0 gives 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
}

void BM_DevicelessD3d11(benchmark::State& state) {
    namespace d3d = platform::d3d11;
    auto device = d3d::CreateDevice();
    const auto pixels = Pattern();
    auto texture = [&](std::uint32_t width, std::uint32_t bind) {
        d3d::Texture2DDesc desc;
        desc.width = width;
        desc.height = kH;
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.bindFlags = bind;
        // The row pitch follows the texture's own width, so a 960-wide eye image reads rows of
        // 3840 bytes and uses only the first half of the 8,294,400-byte pattern. No width above kW
        // may be passed, or the upload would read past the vector.
        const d3d::SubresourceData data{pixels.data(), width * 4, 0};
        RefPtr<d3d::Texture2D> t;
        device->CreateTexture2D(desc, &data, t);
        return t;
    };
    // Both forms sample the same number of source texels: one image of 1920 x 1080, or two of 960
    // x 1080.
    const bool twoTextures = state.range(0) != 0;
    auto sbs = texture(kW, d3d::kBindShaderResource);
    auto left = texture(kW / 2, d3d::kBindShaderResource), right = texture(kW / 2, d3d::kBindShaderResource);
    auto target = texture(kW, d3d::kBindShaderResource | d3d::kBindRenderTarget);
    // The record holds raw pointers, and the RefPtr locals above own the textures. They are
    // declared before the renderer, so they are released after it. The images of the form not
    // chosen are passed as null.
    const zorq::xr_compositor_if::D3d11OuterTextures record =
        twoTextures ? zorq::xr_compositor_if::D3d11OuterTextures{device.get(), nullptr, left.get(), right.get(),
                                                                 target.get(), 0}
                    : zorq::xr_compositor_if::D3d11OuterTextures{device.get(), sbs.get(), nullptr, nullptr,
                                                                 target.get(), 0};
    auto renderer = zorq::deviceless_renderer::CreateDevicelessRendererD3d11(
        record, zorq::xr_compositor_if::StartConstantBuffer(kW, kH));
    // The first value comes from the same flag that chose the record's textures, so change the two
    // together.
    renderer->Bind({static_cast<std::uint8_t>(twoTextures), 0});
    renderer->Draw();  // untimed: the first frame links the program and uploads the images
    for (auto _ : state) {
        renderer->Draw();
        // The read-back sits inside the timed loop because the draws run in the device's own
        // context; without it an iteration could end before its frame is finished.
        benchmark::DoNotOptimize(std::as_const(*target).Bytes().data());
    }
    // An item is one target pixel, 2,073,600 per frame, so the reported rate is pixels per second.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// Wall-clock time is used because the calling thread's CPU time would leave out work done by the
// driver's threads.
BENCHMARK(BM_DevicelessD3d11)->ArgName("two_textures")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevicelessD3d12(benchmark::State& state) {
    namespace d3d = platform::d3d12;
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    auto resource = [&](std::uint32_t flags) {
        d3d::ResourceDesc desc;
        desc.dimension = d3d::ResourceDimension::Texture2D;
        desc.width = kW;
        desc.height = kH;
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.flags = flags;
        RefPtr<d3d::Resource> r;
        // No initial texels are given, so unlike the Direct3D 11 case the source does not carry
        // the pattern.
        device->CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, r);
        return r;
    };
    auto sbs = resource(d3d::kResourceFlagNone), target = resource(d3d::kAllowRenderTarget);
    auto renderer = zorq::deviceless_renderer::CreateDevicelessRendererD3d12(
        {sbs.get(), 0, target.get(), 0, kW, kH, queue.get(), 0, 0}, zorq::xr_compositor_if::StartConstantBuffer(kW, kH));
    renderer->Bind({});
    // This first frame stays outside the timing, as in the other two benchmarks.
    renderer->Render();
    for (auto _ : state) renderer->Render();
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_DevicelessD3d12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DevicelessOpengl(benchmark::State& state) {
    // The context is declared first so that it outlives the renderer and the textures, whose GL
    // calls need it.
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    const auto pixels = Pattern();
    GLuint textures[2] = {0, 0};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    for (GLuint t : textures) glTextureStorage2D(t, 1, GL_RGBA8, kW, kH);
    // Only the source gets texels; the second texture is the target and is written by the draw.
    glTextureSubImage2D(textures[0], 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    {
        // The inner scope destroys the renderer before the textures it was given are deleted.
        auto renderer = zorq::deviceless_renderer::CreateDevicelessRendererOpengl(
            {textures[0], textures[1]}, zorq::xr_compositor_if::StartConstantBuffer(kW, kH));
        renderer->Bind({});
        renderer->Draw();
        for (auto _ : state) {
            renderer->Draw();
            // Without this wait the loop would time little more than the submission of the
            // commands.
            glFinish();
        }
    }
    glDeleteTextures(2, textures);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_DevicelessOpengl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
