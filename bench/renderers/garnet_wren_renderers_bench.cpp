// Garnet and Wren frames at 1920 x 1080 and 3840 x 2160, from a side-by-side image twice the
// frame's width, beside the GL copy pass of gl_copy_pass_bench.cpp in the same run.
// Direct3D 11 and 12 draw their HLSL programs on GL in the device's own context; a Direct3D 11
// frame ends with the read-back of one texel of the target, which waits for it as glFinish does
// for OpenGL (Mesa's llvmpipe here). Direct3D 12 frames are full-HD only. Garnet frames warp
// both eyes and letter-box them, with colour management on and off; Wren frames split the image
// and weave it, at each crosstalk-correction level (levels 2 to 4 run the correction chain).
// Each benchmark draws one untimed frame first.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "bench_gl_context.hpp"
#include "compositor/panel_bounds_provider.hpp"
#include "d3d11_frame_wait.hpp"
#include "others/garnet_renderers.hpp"
#include "others/wren_renderers.hpp"
#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"
#include "process_cpu.hpp"

namespace {

using namespace vaxo;
using platform::RefPtr;
namespace rec = zorq::xr_compositor_if;

struct Size {
    std::uint32_t width, height;
};
// Each registration function below puts width and height first, and this function relies on that
// order. Argument 2 is the colour switch for Garnet and the level for Wren, and argument 3 exists
// only for Wren on Direct3D 12.
Size FrameSize(const benchmark::State& state) {
    return {static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1))};
}

std::vector<std::uint8_t> Pattern(std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> bytes(4u * width * height);
    // The quotient shifts the byte sequence by one every 4096 bytes, so the image does not simply
    // repeat every 256 bytes: index 4096 gives 1 where index 0 gives 0.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    return bytes;
}

// The compositor's start-up block (colour management on, gamma 2.2), or the same with colour
// management off (argument `colour` 0).
rec::ConstantBufferParam GarnetSetup(Size size, bool colourManaged) {
    auto setup = rec::StartConstantBuffer(static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height));
    setup.colorManagement = colourManaged ? 1 : 0;
    return setup;
}
// Valid only for benchmarks registered with a colour argument; the Wren ones keep their level in
// the same place.
bool ColourManaged(const benchmark::State& state) { return state.range(2) != 0; }

rec::GarnetDrawParam GarnetFrame() {
    rec::GarnetDrawParam frame;
    // Both steps are switched on so that every Garnet frame pays for the warp and the letter-box.
    frame.homographyEnabled = 1;
    frame.letterBoxEnabled = 1;
    // Neither matrix is the identity, and the two differ. Taken as rows applied to (x, y, 1), the
    // left one sends the centre (0.5, 0.5) to 0.495 / 1.005, about 0.4925 across, and the right
    // one to 0.505 / 0.995, about 0.5075. The fourth number of each row stays zero.
    frame.leftHomography = {{{0.9f, 0.05f, 0.02f, 0}, {0, 0.95f, 0.03f, 0}, {0.01f, 0, 1, 0}}};
    frame.rightHomography = {{{0.9f, -0.05f, 0.08f, 0}, {0, 0.95f, 0.03f, 0}, {-0.01f, 0, 1, 0}}};
    return frame;
}

// The output area fills the target, so the whole frame is woven.
rec::WrenXglRendererParameters WrenParameters(Size size) {
    rec::WrenXglRendererParameters parameters;
    parameters.drawSettings.width = static_cast<std::int32_t>(size.width);
    parameters.drawSettings.height = static_cast<std::int32_t>(size.height);
    // Slot 14 takes the frame's height and slot 15 three times its width: 1080 and 5760 for a
    // full-HD frame. Both must follow the size in drawSettings; no other constant is set here.
    parameters.constants.SetFloat(14, static_cast<float>(size.height));
    parameters.constants.SetFloat(15, static_cast<float>(3 * size.width));
    return parameters;
}

RefPtr<platform::d3d11::Texture2D> D3d11Texture(platform::d3d11::Device& device, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t bind) {
    namespace d3d = platform::d3d11;
    const auto pixels = Pattern(width, height);
    d3d::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.bindFlags = bind;
    // The pitch is that of tightly packed rows, 15,360 bytes for a 3840-wide side-by-side image.
    // The pattern is a local, so it only has to last through the creation call, in which Direct3D
    // takes the initial data.
    const d3d::SubresourceData data{pixels.data(), width * 4, 0};
    RefPtr<d3d::Texture2D> t;
    device.CreateTexture2D(desc, &data, t);
    return t;
}

RefPtr<platform::d3d12::Resource> D3d12Resource(platform::d3d12::Device& device, std::uint32_t width,
                                                std::uint32_t height, std::uint32_t flags) {
    namespace d3d = platform::d3d12;
    d3d::ResourceDesc desc;
    desc.dimension = d3d::ResourceDimension::Texture2D;
    desc.width = width;
    desc.height = height;
    desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
    desc.flags = flags;
    RefPtr<d3d::Resource> r;
    // The null argument means no initial contents, so the Direct3D 12 frames do not start from the
    // pattern that the other APIs upload.
    device.CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, r);
    return r;
}

// The application's side-by-side image and target on the current OpenGL context.
struct GlTextures {
    // A GL context must be current here and still be current in the destructor. The first name is
    // the source, twice the frame's width and filled with the pattern; the second is the target,
    // whose contents stay undefined until the first draw.
    explicit GlTextures(Size size) {
        glCreateTextures(GL_TEXTURE_2D, 2, names);
        glTextureStorage2D(names[0], 1, GL_RGBA8, 2 * size.width, size.height);
        glTextureStorage2D(names[1], 1, GL_RGBA8, size.width, size.height);
        const auto pixels = Pattern(2 * size.width, size.height);
        glTextureSubImage2D(names[0], 0, 0, 0, 2 * size.width, size.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    ~GlTextures() { glDeleteTextures(2, names); }
    GLuint names[2] = {0, 0};
};

void BM_GarnetD3d11(benchmark::State& state) {
    namespace d3d = platform::d3d11;
    const Size size = FrameSize(state);
    auto device = d3d::CreateDevice();
    // Created once before the loop, so that its staging texel is not part of a frame's time.
    vaxo::bench::D3d11FrameWait frameWait(*device);
    auto sbs = D3d11Texture(*device, 2 * size.width, size.height, d3d::kBindShaderResource);
    auto target = D3d11Texture(*device, size.width, size.height, d3d::kBindRenderTarget);
    auto renderer = zorq::garnet_renderer::CreateGarnetRendererD3d11(
        {device.get(), sbs.get(), nullptr, nullptr, target.get(), 0}, GarnetSetup(size, ColourManaged(state)));
    // The parameters are bound once, so the loop repeats an identical frame and does not time the
    // binding.
    renderer->Bind(GarnetFrame());
    renderer->Draw();  // untimed: the first frame links the programs and uploads the image
    for (auto _ : state) {
        renderer->Draw();
        // The draws run in the device's own context, so the loop waits through the device. Reading
        // one texel avoids adding the cost of copying the whole target, about 33 MB at 3840 x
        // 2160.
        frameWait.Wait(*target);
    }
    // Items are target pixels, not source texels: 2,073,600 per full-HD frame and 8,294,400 at the
    // larger size. The product starts from the 64-bit iteration count, so it does not wrap at 32
    // bits.
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void BM_GarnetD3d12(benchmark::State& state) {
    namespace d3d = platform::d3d12;
    const Size size = FrameSize(state);
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    auto sbs = D3d12Resource(*device, 2 * size.width, size.height, d3d::kResourceFlagNone);
    auto target = D3d12Resource(*device, size.width, size.height, d3d::kAllowRenderTarget);
    auto renderer = zorq::garnet_renderer::CreateGarnetRendererD3d12(
        {sbs.get(), 0, target.get(), 0, size.width, size.height, queue.get(), 0, 0},
        GarnetSetup(size, ColourManaged(state)));
    renderer->Bind(GarnetFrame());
    // One frame is rendered outside the loop so that first-use work stays out of the timing.
    renderer->Render();
    for (auto _ : state) renderer->Render();
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void BM_GarnetOpengl(benchmark::State& state) {
    const Size size = FrameSize(state);
    // The OpenGL runs share one context, which is made current again on each call because the
    // Direct3D benchmarks in this program use contexts of their own.
    vaxo::bench::MakeBenchGlContextCurrent();
    GlTextures textures(size);
    {
        // The renderer lives in an inner scope, so it is gone before the textures it draws with
        // are deleted.
        auto renderer =
            zorq::garnet_renderer::CreateGarnetRendererOpengl({textures.names[0], 0, 0, textures.names[1], 0},
                                                              GarnetSetup(size, ColourManaged(state)));
        renderer->Bind(GarnetFrame());
        renderer->Draw();
        // Taken after the untimed frame and reported straight after the loop, so the figure leaves
        // out set-up and teardown.
        const auto cpu = vaxo::bench::ProcessCpuStart();
        for (auto _ : state) {
            renderer->Draw();
            glFinish();
        }
        vaxo::bench::ReportProcessCpu(state, cpu);
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

// Sends one whole frame through any of the three Wren renderers. The constants, stereo and level
// are set again before every draw, so the timed loops include the cost of these calls.
template <class Renderer>
void WrenFrame(Renderer& renderer, const rec::WrenXglShaderConstants& constants, std::int32_t level) {
    renderer.SetXgl(constants);
    renderer.EnableStereo();
    // The branch is chosen at compile time by whether the renderer has Render(). The other branch
    // is discarded for that type, so a renderer needs only one of the two pairs: Render with the
    // correction level, or Draw with the compensation parameters.
    if constexpr (requires { renderer.Render(); }) {
        renderer.SetCrosstalkCorrectionLevel(level);
        renderer.Render();
    } else {
        renderer.SetCrosstalkCompensationParams(level);
        renderer.Draw();
    }
}

// Reads the same argument position as ColourManaged, so it fits only benchmarks registered with a
// level.
std::int32_t Level(const benchmark::State& state) { return static_cast<std::int32_t>(state.range(2)); }

void BM_WrenD3d11(benchmark::State& state) {
    namespace d3d = platform::d3d11;
    const Size size = FrameSize(state);
    auto device = d3d::CreateDevice();
    vaxo::bench::D3d11FrameWait frameWait(*device);
    auto sbs = D3d11Texture(*device, 2 * size.width, size.height, d3d::kBindShaderResource);
    auto target = D3d11Texture(*device, size.width, size.height, d3d::kBindRenderTarget);
    // The same values go to the creation call and to each frame, so the constants never change
    // between frames.
    const auto parameters = WrenParameters(size);
    auto renderer = zorq::wren_renderer::CreateWrenRendererD3d11(
        {device.get(), sbs.get(), nullptr, nullptr, target.get(), 0, 0, 0}, parameters);
    // Set once before the untimed frame; WrenFrame does not touch it, so it holds for the whole
    // run.
    renderer->SetHomography({});
    WrenFrame(*renderer, parameters.constants, Level(state));
    for (auto _ : state) {
        WrenFrame(*renderer, parameters.constants, Level(state));
        frameWait.Wait(*target);
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

// The compositor's side-by-side image takes plan A at every level; separate eye images (argument
// `separate` 1) run the chain of the level.
void BM_WrenD3d12(benchmark::State& state) {
    namespace d3d = platform::d3d12;
    const Size size = FrameSize(state);
    const bool separate = state.range(3) != 0;
    auto device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    device->CreateCommandQueue(queue);
    // The side-by-side image, or the left eye's.
    auto first = D3d12Resource(*device, (separate ? 1 : 2) * size.width, size.height, d3d::kResourceFlagNone);
    // Created in both forms, but handed to the renderer only when the eyes are separate.
    auto right = D3d12Resource(*device, size.width, size.height, d3d::kResourceFlagNone);
    auto target = D3d12Resource(*device, size.width, size.height, d3d::kAllowRenderTarget);
    const auto parameters = WrenParameters(size);
    // Either the single texture or the eye pair is filled in and the other is null, with multiPass
    // following the same switch. At full HD, separate 0 passes one 3840-wide image, and separate 1
    // passes two 1920-wide images.
    rec::D3d12RendererInput input;
    input.texture = separate ? nullptr : first.get();
    input.leftTexture = separate ? first.get() : nullptr;
    input.rightTexture = separate ? right.get() : nullptr;
    input.multiPass = separate ? 1 : 0;
    input.drawSettings = parameters.drawSettings;
    input.renderTarget = target.get();
    input.width = size.width;
    input.height = size.height;
    input.commandQueue = queue.get();
    auto renderer = zorq::wren_renderer::CreateWrenRendererD3d12(input);
    WrenFrame(*renderer, parameters.constants, Level(state));
    // Level and constants are the same as in the untimed frame above, so the loop does not switch
    // to another chain midway.
    for (auto _ : state) WrenFrame(*renderer, parameters.constants, Level(state));
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void BM_WrenOpengl(benchmark::State& state) {
    const Size size = FrameSize(state);
    vaxo::bench::MakeBenchGlContextCurrent();
    GlTextures textures(size);
    {
        const auto parameters = WrenParameters(size);
        // The textures are declared outside this scope and so outlive the renderer that is given
        // their names.
        auto renderer = zorq::wren_renderer::CreateWrenRendererOpengl(
            {textures.names[0], 0, 0, textures.names[1], 0, 0}, parameters);
        WrenFrame(*renderer, parameters.constants, Level(state));
        for (auto _ : state) {
            WrenFrame(*renderer, parameters.constants, Level(state));
            glFinish();
        }
    }
    state.SetItemsProcessed(state.iterations() * size.width * size.height);
}

void BothSizesBothColourSteps(benchmark::internal::Benchmark* b) {
    // Each product adds its own runs, four in total. One product over both widths and both heights
    // would also create mixed sizes such as 1920 x 2160.
    b->ArgNames({"width", "height", "colour"})->ArgsProduct({{1920}, {1080}, {0, 1}})->ArgsProduct({{3840}, {2160}, {0, 1}});
}
void FullHdBothColourSteps(benchmark::internal::Benchmark* b) {
    b->ArgNames({"width", "height", "colour"})->ArgsProduct({{1920}, {1080}, {0, 1}});
}
void BothSizesEachLevel(benchmark::internal::Benchmark* b) {
    // Five levels at each of two sizes give ten runs; the names set here also apply to the second
    // product.
    b->ArgNames({"width", "height", "level"})->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}});
    b->ArgsProduct({{3840}, {2160}, {0, 1, 2, 3, 4}});
}
void FullHdEachLevelBothInputs(benchmark::internal::Benchmark* b) {
    // Five levels times two input forms give ten runs, all at full HD. The argument order must
    // match Level, which reads position 2, and BM_WrenD3d12, which reads position 3.
    b->ArgNames({"width", "height", "level", "separate"})->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3, 4}, {0, 1}});
}

// Wall-clock time is used for all six benchmarks, since the main thread's CPU time would miss work
// done on driver threads.
BENCHMARK(BM_GarnetD3d11)->Apply(BothSizesBothColourSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GarnetD3d12)->Apply(FullHdBothColourSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GarnetOpengl)->Apply(BothSizesBothColourSteps)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrenD3d11)->Apply(BothSizesEachLevel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrenD3d12)->Apply(FullHdEachLevelBothInputs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WrenOpengl)->Apply(BothSizesEachLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
