#pragma once
// Renderers that record what the compositors ask of them; with no log they do nothing, which
// makes them the null renderers of the benchmarks too.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "compositor/renderer_interfaces.hpp"

namespace vaxo::zorq::testing {

using namespace xr_compositor_if;

struct RendererLog {
    std::vector<std::string> events;
    int nextId = 1;
    bool failNextCreate = false;

    std::optional<D3d11RendererInput> d3d11Input;
    std::optional<D3d12RendererInput> d3d12Input;
    std::optional<OpenglRendererInput> openglInput;
    std::optional<xgl::XglDrawSettings> drawSettings;
    std::vector<std::uint32_t> createdConstants;  // the constant block a renderer was made with
    std::vector<std::uint32_t> xgl;               // the last SetXgl block
    std::optional<HomographyParam> homography;
    std::optional<std::int32_t> level;
    std::optional<D3d11OuterTextures> outerD3d11;
    std::optional<D3d12OuterTextures> outerD3d12;
    std::optional<OpenglOuterTextures> outerOpengl;
    std::optional<OpenglTexturePair> texturePair;
    std::optional<ConstantBufferParam> constantBuffer;
    std::optional<GarnetDrawParam> garnetDraw;
    std::optional<DevicelessDrawFlags> devicelessFlags;

    void Add(const std::string& what, int id) { events.push_back(what + " #" + std::to_string(id)); }
    // Events since the last call.
    std::vector<std::string> Take() { return std::exchange(events, {}); }
};

// Renderer factories that record into `log`; a null log gives renderers that do nothing.
RendererFactories RecordingFactories(RendererLog* log);

}  // namespace vaxo::zorq::testing
