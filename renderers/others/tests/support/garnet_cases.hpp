#pragma once
// The Garnet read-back cases every graphics API runs, with an independent reference of the
// panel image: left half the left eye, right half the right eye, each half's position taken
// through that eye's homography and then the letter box, point-sampled, black outside.
#include <optional>
#include <string>
#include <vector>

#include "compositor/parameter_records.hpp"
#include "support/rendering_cases.hpp"

namespace vaxo::zorq::renderer_testing {

struct GarnetCase {
    std::string name;
    int eyeWidth, eyeHeight;  // of one eye; a side-by-side image is twice as wide
    xr_compositor_if::GarnetDrawParam frame;
    bool separateEyeTextures = false;
    bool mirrored = false;  // Direct3D 11 images from an OpenGL application
    std::optional<ColourCase> colour{};  // the start block when empty
};

constexpr int kGarnetPanelWidth = 16, kGarnetPanelHeight = 8;

const std::vector<GarnetCase>& GarnetCases();

struct GarnetImages {
    Image sideBySide, left, right;
};
GarnetImages GarnetEyeImages(const GarnetCase& c);
xr_compositor_if::ConstantBufferParam GarnetSetup(const GarnetCase& c);

// The expected 8-bit panel texel (x, y), row 0 first.
Rgba8 GarnetExpected(const GarnetCase& c, const GarnetImages& images, int x, int y);

}  // namespace vaxo::zorq::renderer_testing
