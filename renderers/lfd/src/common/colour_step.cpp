/*
 * Tells from a frame's constants whether the colour passes would alter colours, and supplies the
 * define that builds the matching program variant.
 */
#include "lfd/colour_step.hpp"

#include <cmath>

namespace vaxo::zorq::lfd_renderer {

ColourStep ColourStepOf(const xr_compositor_if::XglShaderConstants& c) {
    const float gamma = c.GetFloat(54);
    // Negated so that a NaN gamma passes through too.
    if (c.GetInt(52) != 1 || !(gamma > 0.0f) || std::isinf(gamma)) return ColourStep::PassThrough;
    // Rows start four words apart; from 28, the diagonal is 28, 33, 38.
    const std::size_t first = c.GetInt(53) == 1 ? 28 : 40;
    for (std::size_t row = 0; row < 3; ++row)
        for (std::size_t column = 0; column < 3; ++column)
            if (c.GetFloat(first + 4 * row + column) != (row == column ? 1.0f : 0.0f)) return ColourStep::Convert;
    return ColourStep::PassThrough;
}

std::string_view ColourStepDefine(ColourStep step) {
    return step == ColourStep::Convert ? "#define COLOUR_MANAGEMENT 1\n" : "#define COLOUR_MANAGEMENT 0\n";
}

}  // namespace vaxo::zorq::lfd_renderer
