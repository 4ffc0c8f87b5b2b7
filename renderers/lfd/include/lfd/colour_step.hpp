#pragma once
// The colour-and-gamma step of the weave as a choice made per frame on the CPU: each program that
// converts colours is built twice (COLOUR_MANAGEMENT 0 and 1), and the renderer draws with the
// variant the constants ask for, instead of every fragment testing the constants.
#include <string_view>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::lfd_renderer {

enum class ColourStep { PassThrough = 0, Convert = 1 };

// Convert when word 52 is 1, the gamma (word 54) is positive and finite and the matrix that
// word 53 selects is not the identity; the programs' own test, once per frame.
ColourStep ColourStepOf(const xr_compositor_if::XglShaderConstants& constants);

// The #define line that builds a program's variant.
std::string_view ColourStepDefine(ColourStep step);

}  // namespace vaxo::zorq::lfd_renderer
