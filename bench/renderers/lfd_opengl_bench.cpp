// One light-field frame at 1920 x 1080 through the OpenGL renderer on Mesa (llvmpipe), finished
// with glFinish: plan A alone (correction off) and the whole corrected chain (level 4).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <vector>

#include "compositor/xgl_builders.hpp"
#include "lfd/opengl_lfd_renderer.hpp"
#include "platform/gl/gl_context.hpp"

namespace {

using namespace vaxo::zorq;

constexpr int kW = 1920, kH = 1080;

GLuint Texture(const std::vector<std::uint8_t>& pixels) {
    GLuint texture = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &texture);
    glTextureStorage2D(texture, 1, GL_RGBA8, kW, kH);
    glTextureSubImage2D(texture, 0, 0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return texture;
}

void BM_LfdOpenglFrame(benchmark::State& state) {
    auto context = vaxo::platform::gl::GlContext::CreateSurfaceless(4, 5);
    std::vector<std::uint8_t> pixels(4u * kW * kH);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
    const GLuint left = Texture(pixels), right = Texture(pixels), target = Texture(pixels);
    xgl::XglDrawSettings settings = xgl::DefaultXglDrawSettings();
    settings.width = kW;
    settings.height = kH;
    xr_compositor_if::XglShaderConstants constants;
    constants.SetFloat(15, 3.0f * kW);
    {
        lfd_renderer_opengl::LfdRendererOpengl renderer({0, left, right, target, 0, 1}, {settings, constants});
        renderer.SetXgl(constants);
        renderer.SetCrosstalkCompensationParams(static_cast<std::int32_t>(state.range(0)));
        renderer.EnableStereo();
        for (auto _ : state) {
            renderer.Draw();
            glFinish();
        }
    }
    const GLuint textures[] = {left, right, target};
    glDeleteTextures(3, textures);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(BM_LfdOpenglFrame)->ArgName("level")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
