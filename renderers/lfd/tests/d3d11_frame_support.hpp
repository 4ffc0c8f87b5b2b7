#pragma once
// Small panels, eye images and read-back for the Direct3D 11 light-field renderer tests, and an
// independent statement of which eye each panel subpixel shows.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "compositor/parameter_records.hpp"
#include "compositor/xgl_builders.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::zorq::lfd_testing {

namespace d3d = platform::d3d11;
using platform::RefPtr;
using platform::dxgi::Format;

// Small enough for fast frames, large enough that the 1/16 levels of the chain exist.
inline constexpr int kPanelWidth = 48;
inline constexpr int kPanelHeight = 32;

// Bind flags of a texture that passes both sample and draw into.
inline constexpr std::uint32_t kReadable = d3d::kBindShaderResource | d3d::kBindRenderTarget;

struct Rgba {
    std::uint8_t r, g, b, a;
};

inline RefPtr<d3d::Texture2D> MakeTexture(d3d::Device& device, int width, int height, std::uint32_t bindFlags,
                                          Format format = Format::R8G8B8A8Unorm) {
    d3d::Texture2DDesc desc;
    desc.width = std::uint32_t(width);
    desc.height = std::uint32_t(height);
    desc.format = format;
    desc.bindFlags = bindFlags;
    RefPtr<d3d::Texture2D> texture;
    if (platform::dxgi::Failed(device.CreateTexture2D(desc, nullptr, texture))) return {};
    return texture;
}

template <class Pattern>
void Fill(d3d::Texture2D& texture, Pattern pattern, int xOffset = 0, int width = -1) {
    const auto& desc = texture.GetDesc();
    if (width < 0) width = int(desc.width);
    for (int y = 0; y < int(desc.height); ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = pattern(x, y);
            std::byte* p = texture.Bytes().data() + (std::size_t(y) * desc.width + std::size_t(x + xOffset)) * 4;
            p[0] = std::byte{c.r};
            p[1] = std::byte{c.g};
            p[2] = std::byte{c.b};
            p[3] = std::byte{c.a};
        }
    }
}

inline Rgba ReadPixel(const d3d::Texture2D& texture, int x, int y) {
    const std::byte* p = texture.Bytes().data() + (std::size_t(y) * texture.GetDesc().width + std::size_t(x)) * 4;
    return {std::to_integer<std::uint8_t>(p[0]), std::to_integer<std::uint8_t>(p[1]),
            std::to_integer<std::uint8_t>(p[2]), std::to_integer<std::uint8_t>(p[3])};
}

inline std::uint8_t ChannelOf(const Rgba& c, int i) { return i == 0 ? c.r : i == 1 ? c.g : c.b; }

// Per-pixel patterns that differ in every channel between the eyes.
inline Rgba LeftPattern(int x, int y) {
    return {std::uint8_t(20 + 4 * x), std::uint8_t(30 + 5 * y), std::uint8_t(200 - 2 * x), 255};
}
inline Rgba RightPattern(int x, int y) {
    return {std::uint8_t(240 - 3 * x), std::uint8_t(220 - 4 * y), std::uint8_t(10 + 3 * y), 255};
}

// The XGL constants of a panel of kPanelWidth x kPanelHeight pixels, lens pitch ~4.3 subpixels.
inline xr_compositor_if::XglShaderConstants PanelConstants(float viewerX = 12.0f) {
    xr_compositor_if::XglShaderConstants c;
    c.SetFloat(0, viewerX);
    c.SetFloat(1, -40.0f);
    c.SetFloat(2, 480.0f);
    c.SetFloat(3, 0.75f);    // slant, subpixels per row
    c.SetFloat(5, 1.25f);    // phase offset, subpixels
    c.SetFloat(8, 0.1285f);  // lens pitch, mm
    c.SetFloat(9, 0.3057f);  // gap, mm
    c.SetFloat(10, 1.53f);   // refractive index
    c.SetFloat(12, 0.02988f);
    c.SetFloat(13, 0.08964f);
    c.SetFloat(14, float(kPanelHeight));
    c.SetFloat(15, float(3 * kPanelWidth));
    return c;
}

// The eye a subpixel shows and the twelfth of the eye's zone it lies in, computed in double
// precision straight from the lens geometry.
struct ExpectedView {
    int eye;
    int bin;
    double phase;
};
inline ExpectedView ExpectedViewOf(const xr_compositor_if::XglShaderConstants& c, int column, int row) {
    const double pitch = c.GetFloat(12), lens = c.GetFloat(8) / pitch, columns = c.GetFloat(15);
    const double panelX = (column + 0.5 - columns / 2) * pitch;
    const double dx = c.GetFloat(0) - panelX, dz = c.GetFloat(2), n = c.GetFloat(10);
    // Snell: the ray leaves the sheet towards the viewer at sin(a) = dx / r and crosses the gap at a / n.
    const double inside = std::asin(dx / std::hypot(dx, dz) / n);
    const double seenFrom = panelX + c.GetFloat(9) * std::tan(inside);
    const double u = (seenFrom / pitch + columns / 2 + c.GetFloat(3) * (row + 0.5) + c.GetFloat(5)) / lens;
    const double phase = u - std::floor(u);
    const int eye = phase < 0.5 ? 0 : 1;
    return {eye, std::clamp(int((phase - 0.5 * eye) * 2 * 12), 0, 11), phase};
}

// The draw settings and constants the compositor would pass, for the small panel.
inline xr_compositor_if::XglRendererParameters PanelParameters() {
    xr_compositor_if::XglRendererParameters p;
    p.drawSettings = xgl::DefaultXglDrawSettings();
    p.drawSettings.width = kPanelWidth;
    p.drawSettings.height = kPanelHeight;
    p.constants = PanelConstants();
    return p;
}

}  // namespace vaxo::zorq::lfd_testing
