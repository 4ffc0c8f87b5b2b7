/*
 * Prepares the settings of the corrected chain: the light-field pass settings come first, and
 * their table, tail and crosstalk mode are copied in behind a zeroed Wren block.
 */
#include "wren_shader_dependencies.hpp"

#include <algorithm>

namespace vaxo::zorq::wren_renderer {

ShaderDependencies MakeShaderDependencies(const xgl::XglDrawSettings& settings, std::int32_t width,
                                          std::int32_t height) {
    ShaderDependencies d;
    d.passes = lfd_renderer::MakeShaderDependencies(settings, width, height);
    d.xglBlock.constants.words.fill(0);
    d.xglBlock.table = d.passes.xglBlock.table;
    d.xglBlock.tail = d.passes.xglBlock.tail;
    d.xglBlock.crosstalkMode = d.passes.xglBlock.crosstalkMode;
    return d;
}

lfd_renderer::ShaderDependencies PassListDependencies(const ShaderDependencies& dependencies) {
    lfd_renderer::ShaderDependencies passes = dependencies.passes;
    const auto& from = dependencies.xglBlock.constants.words;
    // Word 32 is the first of row 8, at four words a row. The light-field offset is in bytes,
    // hence the division by 4.
    std::copy_n(from.begin() + kColourRowsWord, kColourRowsWords,
                passes.xglBlock.constants.words.begin() + lfd_renderer::kColourRowsOffset / 4);
    return passes;
}

ChainSelection SelectChain(std::int32_t level) {
    const xgl::RenderingPass pass = xgl::GetRenderingPass(level);
    // A disabled pass returns the defaults: no correction, mode 2 and the two-channel list.
    if (!pass.enabled) return {};
    switch (pass.kind) {
        case 2: return {true, 0, true};
        case 1: return {true, 1, false};
        default: return {true, 2, false};
    }
}

}  // namespace vaxo::zorq::wren_renderer
