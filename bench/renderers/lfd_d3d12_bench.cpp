// One Direct3D 12 light-field frame (its passes are HLSL replayed on the device's GL context),
// with the same separate eye images as the OpenGL frame: plan A alone (level 0) and the whole
// corrected chain (level 4, each pass submitted and waited for). Render returns once the queue's
// fence has been reached, so a frame's time includes its GL work.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compositor/xgl_builders.hpp"
#include "frame_sizes.hpp"
#include "lens_constants.hpp"
#include "process_cpu.hpp"
#include "lfd/d3d12_lfd_renderer.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace {

using namespace vaxo;
namespace d3d = platform::d3d12;
using platform::RefPtr;

RefPtr<d3d::Resource> Texture(d3d::Device& device, std::uint32_t width, std::uint32_t height, std::uint32_t flags) {
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = width;
    desc.height = height;
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.flags = flags;
    RefPtr<d3d::Resource> resource;
    device.CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, resource);
    auto& bytes = resource->Bytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::byte>(i * 7 + i / 4096);
    return resource;
}

// A device with its queue, two patterned eye images and a target: the renderer's input.
struct EyeImages {
    EyeImages(std::uint32_t width, std::uint32_t height) : width(width), height(height) {
        device->CreateCommandQueue(queue);
        input.leftTexture = left.get();
        input.rightTexture = right.get();
        input.renderTarget = target.get();
        input.width = width;
        input.height = height;
        input.commandQueue = queue.get();
        input.drawSettings = zorq::xgl::DefaultXglDrawSettings();
        input.drawSettings.width = width;
        input.drawSettings.height = height;
        input.multiPass = 1;
    }
    std::uint32_t width, height;
    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    RefPtr<d3d::Resource> left = Texture(*device, width, height, 0), right = Texture(*device, width, height, 0);
    RefPtr<d3d::Resource> target = Texture(*device, width, height, d3d::kAllowRenderTarget);
    zorq::xr_compositor_if::D3d12RendererInput input;
};

void BM_LfdD3d12Frame(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    const EyeImages eyes(width, height);
    const auto& input = eyes.input;
    const auto constants = vaxo::bench::LensConstants(int(width));
    zorq::lfd_renderer_d3d12::LfdRendererD3d12 renderer(input);
    renderer.SetXgl(constants);
    renderer.SetCrosstalkCorrectionLevel(static_cast<std::int32_t>(state.range(2)));
    renderer.EnableStereo();
    // The first frame links the GL programs and moves the eye images to GL; frames after it only draw.
    renderer.Render();
    const auto cpu = vaxo::bench::ProcessCpuStart();
    for (auto _ : state) renderer.Render();
    vaxo::bench::ReportProcessCpu(state, cpu);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_LfdD3d12Frame)->Apply(vaxo::bench::LightFieldFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the renderer: its lookup tables, pipelines and every texture of the corrected chain.
void BM_LfdD3d12Construction(benchmark::State& state) {
    const auto width = static_cast<std::uint32_t>(state.range(0)), height = static_cast<std::uint32_t>(state.range(1));
    const EyeImages eyes(width, height);
    const auto& input = eyes.input;
    for (auto _ : state) {
        zorq::lfd_renderer_d3d12::LfdRendererD3d12 renderer(input);
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_LfdD3d12Construction)->Apply(vaxo::bench::PanelSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
