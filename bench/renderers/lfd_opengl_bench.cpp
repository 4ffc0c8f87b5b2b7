// One light-field frame through the OpenGL renderer on the program's GL context (Mesa's llvmpipe
// here), finished with glFinish: plan A alone (correction off) and the whole corrected chain
// (level 4), beside the copy pass of the same size.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "bench_gl_context.hpp"
#include "compositor/xgl_builders.hpp"
#include "frame_sizes.hpp"
#include "lens_constants.hpp"
#include "process_cpu.hpp"
#include "lfd/opengl_lfd_renderer.hpp"

namespace {

using namespace vaxo::zorq;

GLuint Texture(int width, int height, const std::vector<std::uint8_t>& pixels) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
    glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

void BM_LfdOpenglFrame(benchmark::State& state) {
    vaxo::bench::MakeBenchGlContextCurrent();
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> pixels(std::size_t(4) * width * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const GLuint left = Texture(width, height, pixels), right = Texture(width, height, pixels);
    const GLuint target = Texture(width, height, pixels);
    xgl::XglDrawSettings settings = xgl::DefaultXglDrawSettings();
    settings.width = width;
    settings.height = height;
    const auto constants = vaxo::bench::LensConstants(width);
    {
        lfd_renderer_opengl::LfdRendererOpengl renderer({0, left, right, target, 0, 1}, {settings, constants});
        renderer.SetXgl(constants);
        renderer.SetCrosstalkCompensationParams(static_cast<std::int32_t>(state.range(2)));
        renderer.EnableStereo();
        // The first frame runs every pass once, so the driver has compiled what they need.
        renderer.Draw();
        glFinish();
        const auto cpu = vaxo::bench::ProcessCpuStart();
        for (auto _ : state) {
            renderer.Draw();
            glFinish();
        }
        vaxo::bench::ReportProcessCpu(state, cpu);
    }
    const GLuint textures[] = {left, right, target};
    glDeleteTextures(3, textures);
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_LfdOpenglFrame)->Apply(vaxo::bench::LightFieldFrames)->Unit(benchmark::kMillisecond)->UseRealTime();

// Building the renderer: its programs, lookup tables and every texture of the corrected chain.
void BM_LfdOpenglConstruction(benchmark::State& state) {
    vaxo::bench::MakeBenchGlContextCurrent();
    const auto width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> pixels(std::size_t(4) * width * height);
    const GLuint left = Texture(width, height, pixels), right = Texture(width, height, pixels);
    const GLuint target = Texture(width, height, pixels);
    xgl::XglDrawSettings settings = xgl::DefaultXglDrawSettings();
    settings.width = width;
    settings.height = height;
    for (auto _ : state) {
        lfd_renderer_opengl::LfdRendererOpengl renderer({0, left, right, target, 0, 1}, {settings, {}});
        glFinish();
        benchmark::DoNotOptimize(&renderer);
    }
    const GLuint textures[] = {left, right, target};
    glDeleteTextures(3, textures);
}
BENCHMARK(BM_LfdOpenglConstruction)->Apply(vaxo::bench::PanelSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
