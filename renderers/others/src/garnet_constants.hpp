#pragma once
// The constant blocks of the Garnet programs (their HLSL is in garnet_hlsl.hpp), which shade a
// panel pixel one way: the panel's left half shows the left eye and the right half the right
// eye; each half's position goes through that eye's homography (when enabled) and the letter box
// (when enabled, the eye image keeps its own aspect ratio inside the half, centred between
// black bars); what falls outside the eye image is opaque black.
#include <array>
#include <cstddef>
#include <cstdint>

#include "colour_constants.hpp"
#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::garnet_renderer {

using GarnetColorConstants = renderer_parts::ColourConstants;
using Rows = std::array<std::array<float, 4>, 3>;

struct GarnetHomographyConstants {
    Rows left{};
    Rows right{};
    std::int32_t homographyEnabled = 0;
    std::int32_t letterBoxEnabled = 0;
    std::int32_t separateEyeTextures = 0;
    std::int32_t blend = 0;
};
static_assert(sizeof(GarnetHomographyConstants) == 112);
static_assert(offsetof(GarnetHomographyConstants, right) == 48);
static_assert(offsetof(GarnetHomographyConstants, homographyEnabled) == 96);
static_assert(offsetof(GarnetHomographyConstants, blend) == 108);

// Which frame fields a graphics API passes on; the others stay 0.
struct FrameFields {
    bool separateEyeTextures;
    bool blend;
};
GarnetHomographyConstants HomographyConstantsFrom(const xr_compositor_if::GarnetDrawParam& frame, FrameFields fields);

// The Direct3D 11 vertex program's block: viewport size and whether the images come from an
// OpenGL application (stored bottom row first, so the program reads them upside down).
struct GarnetScreenConstants {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t isOpenglSource = 0;
    std::int32_t zero = 0;
};
static_assert(sizeof(GarnetScreenConstants) == 16);

}  // namespace vaxo::zorq::garnet_renderer
