/*
 * Lets the compositors drive Direct3D 11, Direct3D 12 and OpenGL renderers through abstract
 * classes, without depending on their implementations. A factory builds a renderer from a handle
 * record and hands over sole ownership; per-frame state then goes in through setters or Bind, and
 * a parameterless Draw or Render call uses it. Templates on the constant block or draw record give
 * each display family its own types, so a renderer of one family cannot be passed to another by
 * mistake.
 */
#pragma once
// What the compositors need of their renderers. The renderers themselves live in renderers/;
// they reach the compositors through the factories below.
#include <cstdint>
#include <functional>
#include <memory>

#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::xr_compositor_if {

// Weaving renderers (light-field and Wren), parameterised by their constant block.
template <class Constants>
class WeavingRendererD3d11 {
public:
    // Factories return std::unique_ptr to the base class, so destruction runs through this pointer
    // and needs the virtual destructor to reach the derived one.
    virtual ~WeavingRendererD3d11() = default;
    // Moves a living renderer to new application handles. The Direct3D 12 and OpenGL interfaces
    // have no counterpart, so new handles there call for a new renderer.
    virtual void UpdateOuterView(const D3d11RendererInput& input) = 0;
    virtual void SetXgl(const Constants& constants) = 0;
    virtual void SetHomography(const HomographyParam& homography) = 0;
    virtual void SetCrosstalkCompensationParams(std::int32_t level) = 0;
    virtual void EnableStereo() = 0;
    virtual void DisableStereo() = 0;
    virtual void Draw() = 0;
};

template <class Constants>
class WeavingRendererD3d12 {
public:
    virtual ~WeavingRendererD3d12() = default;
    virtual void SetXgl(const Constants& constants) = 0;
    virtual void SetHomography(const HomographyParam& homography) = 0;
    // Takes the same kind of argument as SetCrosstalkCompensationParams in the other two
    // interfaces, but under another name, so code templated over the graphics API cannot call both
    // alike.
    virtual void SetCrosstalkCorrectionLevel(std::int32_t level) = 0;
    virtual void EnableStereo() = 0;
    virtual void DisableStereo() = 0;
    virtual void Render() = 0;
};

// Has no SetHomography, so a HomographyParam cannot be delivered through this interface.
template <class Constants>
class WeavingRendererOpengl {
public:
    virtual ~WeavingRendererOpengl() = default;
    virtual void SetXgl(const Constants& constants) = 0;
    virtual void SetCrosstalkCompensationParams(std::int32_t level) = 0;
    virtual void EnableStereo() = 0;
    virtual void DisableStereo() = 0;
    virtual void Draw() = 0;
};

// Each entry may be left empty. MakeRenderer tests for that and for a null result, and throws
// std::runtime_error in both cases; calling an empty entry directly throws std::bad_function_call
// instead. Arguments arrive by reference, so a renderer copies whatever it needs beyond the call.
template <class Constants>
struct WeavingRendererFactory {
    using Parameters = BasicXglRendererParameters<Constants>;
    std::function<std::unique_ptr<WeavingRendererD3d11<Constants>>(const D3d11RendererInput&, const Parameters&)>
        createD3d11;
    std::function<std::unique_ptr<WeavingRendererD3d12<Constants>>(const D3d12RendererInput&)> createD3d12;
    std::function<std::unique_ptr<WeavingRendererOpengl<Constants>>(const OpenglRendererInput&, const Parameters&)>
        createOpengl;
};

using LfdRendererD3d11 = WeavingRendererD3d11<XglShaderConstants>;
using LfdRendererD3d12 = WeavingRendererD3d12<XglShaderConstants>;
using LfdRendererOpengl = WeavingRendererOpengl<XglShaderConstants>;
using LfdRendererFactory = WeavingRendererFactory<XglShaderConstants>;
using WrenRendererD3d11 = WeavingRendererD3d11<WrenXglShaderConstants>;
using WrenRendererD3d12 = WeavingRendererD3d12<WrenXglShaderConstants>;
using WrenRendererOpengl = WeavingRendererOpengl<WrenXglShaderConstants>;
using WrenRendererFactory = WeavingRendererFactory<WrenXglShaderConstants>;

// Quad renderers (Garnet and deviceless): one quad per frame from a draw record.
template <class DrawParam>
class QuadRenderer {
public:
    virtual ~QuadRenderer() = default;
    // Draw takes no arguments, so the draw record has to be supplied here first.
    virtual void Bind(const DrawParam& param) = 0;
    virtual void Draw() = 0;
};

// Unrelated to QuadRenderer by inheritance, so the two need separate storage even for the same
// draw record.
template <class DrawParam>
class QuadRendererD3d12 {
public:
    virtual ~QuadRendererD3d12() = default;
    virtual void Bind(const DrawParam& param) = 0;
    virtual void Render() = 0;
};

// OpenglRecord varies because Garnet passes separate left and right textures, while deviceless
// passes only one texture and a target.
template <class DrawParam, class OpenglRecord>
struct QuadRendererFactory {
    // The constant block is given only at creation and QuadRenderer has no setter for it, so a
    // changed size or colour setting requires a new renderer.
    std::function<std::unique_ptr<QuadRenderer<DrawParam>>(const D3d11OuterTextures&, const ConstantBufferParam&)>
        createD3d11;
    std::function<std::unique_ptr<QuadRendererD3d12<DrawParam>>(const D3d12OuterTextures&,
                                                                const ConstantBufferParam&)>
        createD3d12;
    std::function<std::unique_ptr<QuadRenderer<DrawParam>>(const OpenglRecord&, const ConstantBufferParam&)>
        createOpengl;
};

using GarnetRendererD3d11 = QuadRenderer<GarnetDrawParam>;
using GarnetRendererD3d12 = QuadRendererD3d12<GarnetDrawParam>;
using GarnetRendererOpengl = QuadRenderer<GarnetDrawParam>;
using GarnetRendererFactory = QuadRendererFactory<GarnetDrawParam, OpenglOuterTextures>;
using DevicelessRendererD3d11 = QuadRenderer<DevicelessDrawFlags>;
using DevicelessRendererD3d12 = QuadRendererD3d12<DevicelessDrawFlags>;
using DevicelessRendererOpengl = QuadRenderer<DevicelessDrawFlags>;
using DevicelessRendererFactory = QuadRendererFactory<DevicelessDrawFlags, OpenglTexturePair>;

// A default-constructed set has no factory installed; a gap surfaces only when a compositor asks
// MakeRenderer for that graphics API.
struct RendererFactories {
    LfdRendererFactory lfd;
    WrenRendererFactory wren;
    GarnetRendererFactory garnet;
    DevicelessRendererFactory deviceless;
};

}  // namespace vaxo::zorq::xr_compositor_if
