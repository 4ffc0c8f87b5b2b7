/*
 * Turns draw settings and an image size into the constant blocks that the passes read.
 * MakeShaderDependencies runs the map builders and the Gaussian generators, then spreads plain
 * number lists over slots, filling just the x of each slot. The result depends on its arguments
 * alone, so it has to be built again when the size or the settings change.
 */
#include "lfd/xgl_pass_settings.hpp"

#include <cmath>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer {
namespace {

// Keeps the first component of each entry and leaves the rest of the slot zero. N is not checked
// against the source, which must have at least N entries.
template <std::size_t N, class Values>
std::array<FloatSlot, N> ToSlots(const Values& values) {
    std::array<FloatSlot, N> slots{};
    for (std::size_t i = 0; i < N; ++i) slots[i].x = values[i][0];
    return slots;
}

}  // namespace

// One group covers 16 texels, and 0.0625 is 1/16. Rounding up keeps the last partial tile: 1080
// gives 67.5 and so 68 groups.
std::uint32_t ThreadGroupsFor(std::int32_t size) {
    return static_cast<std::uint32_t>(std::ceil(static_cast<float>(size) * 0.0625f));
}

ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& s, std::int32_t width, std::int32_t height) {
    chrome_tracing_profiler::TraceScope trace("MakeShaderDependencies");
    ShaderDependencies d;
    std::int32_t boxSizes[8];
    for (std::size_t i = 0; i < 4; ++i) {
        // Even sizes fill entries 0 to 3 and odd sizes 4 to 7; the map builder receives them in
        // that order.
        boxSizes[i] = s.evenBoxSizes[i];
        boxSizes[4 + i] = s.oddBoxSizes[i];
    }
    d.boxBlurParameters = xgl::BoxBlurParameterMapBuilder(width, height, boxSizes).Build();
    d.pickMinParameters = xgl::DR_pick_min_MapBuilder(width, height, s.pickMinValues.data()).Build();
    d.gaussian5x5 = ToSlots<25>(xgl::Gaussian5x5Parameter(s.gaussian5x5Sigma).Get());
    d.imageGroups = {ThreadGroupsFor(width), ThreadGroupsFor(height), 1};
    d.gaussian3x3 = ToSlots<9>(xgl::Gaussian3x3Parameter(s.gaussian3x3Sigma).Get());
    d.minmaxConstants = {s.rendererScaleA, s.rendererScaleB};
    for (std::size_t i = 0; i < 4; ++i) {
        d.blendConstants[i].x = s.rendererRangeA[i];
        d.blendConstants[4 + i].x = s.rendererRangeC[i];
    }
    // Integer division rounds down here, unlike the group counts: a height of 1080 gives 67.
    d.boxblurMinConstants = {width / 16, height / 16, s.rendererCount};
    d.xglBlock.constants.words.fill(0);
    for (std::size_t i = 0; i < d.xglBlock.table.size(); ++i) d.xglBlock.table[i].x = s.rendererTable[i];
    for (std::size_t i = 0; i < d.xglBlock.tail.size(); ++i) d.xglBlock.tail[i].x = s.rendererRangeB[i];
    for (std::size_t i = 0; i < d.laplacianKernel.size(); ++i) d.laplacianKernel[i].x = s.laplacianKernel[i];
    d.xglBlock.crosstalkMode = s.rendererFlag;
    return d;
}

ShaderDependencies MakeShaderDependencies(const xr_compositor_if::XglRendererParameters& param, std::int32_t width,
                                          std::int32_t height) {
    return MakeShaderDependencies(param.drawSettings, width, height);
}

}  // namespace vaxo::zorq::lfd_renderer
