// One Garnet and one Wren frame at 1920 x 1080 on each graphics API, from a 3840 x 1080
// side-by-side image: the software Direct3D layers shade every pixel on the CPU; OpenGL runs on
// Mesa (llvmpipe) and is finished with glFinish. Garnet frames warp both eyes and letter-box
// them; Wren frames split the image and weave it (plan A).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "compositor/panel_bounds_provider.hpp"
#include "others/garnet_renderers.hpp"
#include "others/wren_renderers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "platform/gl/gl_context.hpp"

namespace {

using namespace vaxo;
using platform::RefPtr;
namespace rec = zorq::xr_compositor_if;

constexpr std::uint32_t kW = 1920, kH = 1080;

std::vector<std::uint8_t> Pattern(std::uint32_t width) {
    std::vector<std::uint8_t> bytes(4u * width * kH);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
}

rec::GarnetDrawParam GarnetFrame() {
    rec::GarnetDrawParam frame;
    frame.homographyEnabled = 1;
    frame.letterBoxEnabled = 1;
    frame.leftHomography = {{{0.9f, 0.05f, 0.02f, 0}, {0, 0.95f, 0.03f, 0}, {0.01f, 0, 1, 0}}};
    frame.rightHomography = {{{0.9f, -0.05f, 0.08f, 0}, {0, 0.95f, 0.03f, 0}, {-0.01f, 0, 1, 0}}};
    return frame;
}

rec::WrenXglRendererParameters WrenParameters() {
    rec::WrenXglRendererParameters parameters;
    parameters.drawSettings.width = kW;
    parameters.drawSettings.height = kH;
    parameters.constants.SetFloat(14, kH);
    parameters.constants.SetFloat(15, 3 * kW);
    return parameters;
}

RefPtr<platform::d3d11::Texture2D> D3d11Texture(platform::d3d11::Device& device, std::uint32_t width,
                                                std::uint32_t bind) {
    namespace d3d = platform::d3d11;
    const auto pixels = Pattern(width);
    d3d::Texture2DDesc desc;
    desc.width = width;
    desc.height = kH;
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.bindFlags = bind;
    const d3d::SubresourceData data{pixels.data(), width * 4, 0};
    RefPtr<d3d::Texture2D> t;
    device.CreateTexture2D(desc, &data, t);
    return t;
}

RefPtr<platform::d3d12::Resource> D3d12Resource(platform::d3d12::Device& device, std::uint32_t width,
                                                std::uint32_t flags) {
    namespace d3d = platform::d3d12;
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = width;
    desc.height = kH;
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.flags = flags;
    RefPtr<d3d::Resource> r;
    device.CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, r);
    return r;
}

// The application's side-by-side image and target on the current OpenGL context.
struct GlTextures {
    GlTextures() {
        glCreateTextures(GL_TEXTURE_2D, 2, names);
        glTextureStorage2D(names[0], 1, GL_RGBA8, 2 * kW, kH);
        glTextureStorage2D(names[1], 1, GL_RGBA8, kW, kH);
        const auto pixels = Pattern(2 * kW);
        glTextureSubImage2D(names[0], 0, 0, 0, 2 * kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    ~GlTextures() { glDeleteTextures(2, names); }
    GLuint names[2] = {0, 0};
};

void BM_GarnetD3d11(benchmark::State& state) {
    namespace d3d = platform::d3d11;
    auto device = d3d::CreateDevice();
    auto sbs = D3d11Texture(*device, 2 * kW, d3d::kBindShaderResource);
    auto target = D3d11Texture(*device, kW, d3d::kBindRenderTarget);
    auto renderer = zorq::garnet_renderer::CreateGarnetRendererD3d11(
        {device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, rec::StartConstantBuffer(kW, kH));
    renderer->Bind(GarnetFrame());
    for (auto _ : state) renderer->Draw();
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GarnetD3d11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GarnetD3d12(benchmark::State& state) {
    namespace d3d = platform::d3d12;
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    auto sbs = D3d12Resource(*device, 2 * kW, d3d::kResourceFlagNone);
    auto target = D3d12Resource(*device, kW, d3d::kAllowRenderTarget);
    auto renderer = zorq::garnet_renderer::CreateGarnetRendererD3d12(
        {sbs.get(), 0, target.get(), 0, kW, kH, queue.get(), 0, 0}, rec::StartConstantBuffer(kW, kH));
    renderer->Bind(GarnetFrame());
    for (auto _ : state) renderer->Render();
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GarnetD3d12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GarnetOpengl(benchmark::State& state) {
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    GlTextures textures;
    {
        auto renderer = zorq::garnet_renderer::CreateGarnetRendererOpengl(
            {textures.names[0], 0, 0, textures.names[1], 0}, rec::StartConstantBuffer(kW, kH));
        renderer->Bind(GarnetFrame());
        for (auto _ : state) {
            renderer->Draw();
            glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_GarnetOpengl)->Unit(benchmark::kMillisecond)->UseRealTime();

template <class Renderer>
void WrenFrame(Renderer& renderer, const rec::WrenXglShaderConstants& constants) {
    renderer.SetXgl(constants);
    renderer.EnableStereo();
    if constexpr (requires { renderer.Render(); }) {
        renderer.SetCrosstalkCorrectionLevel(1);
        renderer.Render();
    } else {
        renderer.SetCrosstalkCompensationParams(1);
        renderer.Draw();
    }
}

void BM_WrenD3d11(benchmark::State& state) {
    namespace d3d = platform::d3d11;
    auto device = d3d::CreateDevice();
    auto sbs = D3d11Texture(*device, 2 * kW, d3d::kBindShaderResource);
    auto target = D3d11Texture(*device, kW, d3d::kBindRenderTarget);
    const auto parameters = WrenParameters();
    auto renderer = zorq::wren_renderer::CreateWrenRendererD3d11(
        {device.get(), sbs.get(), nullptr, nullptr, target.get(), 0, 0, 0}, parameters);
    renderer->SetHomography({});
    for (auto _ : state) WrenFrame(*renderer, parameters.constants);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_WrenD3d11)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrenD3d12(benchmark::State& state) {
    namespace d3d = platform::d3d12;
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    auto sbs = D3d12Resource(*device, 2 * kW, d3d::kResourceFlagNone);
    auto target = D3d12Resource(*device, kW, d3d::kAllowRenderTarget);
    const auto parameters = WrenParameters();
    rec::D3d12RendererInput input;
    input.texture = sbs.get();
    input.renderTarget = target.get();
    input.width = kW;
    input.height = kH;
    input.commandQueue = queue.get();
    auto renderer = zorq::wren_renderer::CreateWrenRendererD3d12(input);
    for (auto _ : state) WrenFrame(*renderer, parameters.constants);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_WrenD3d12)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WrenOpengl(benchmark::State& state) {
    auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    GlTextures textures;
    {
        const auto parameters = WrenParameters();
        auto renderer = zorq::wren_renderer::CreateWrenRendererOpengl(
            {textures.names[0], 0, 0, textures.names[1], 0, 0}, parameters);
        for (auto _ : state) {
            WrenFrame(*renderer, parameters.constants);
            glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_WrenOpengl)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
