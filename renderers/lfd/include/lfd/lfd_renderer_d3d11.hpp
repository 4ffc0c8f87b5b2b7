#pragma once
// The Direct3D 11 light-field renderer of the MORV-A1 compositor: weaves the two eye images of
// a Direct3D 11 application into the panel image and writes it into the application's own
// render target, on its device's immediate context, leaving that context's state as it was.
#include <array>
#include <cstdint>
#include <memory>

#include "compositor/renderer_interfaces.hpp"
#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

// {device, side-by-side texture, left, right, target, isOpenglSource, separateViews, blend}.
using D3d11RendererInit = xr_compositor_if::D3d11RendererInput;
using XglRendererParam = xr_compositor_if::XglRendererParameters;

class RendererCore;

class LfdRendererD3d11 final : public xr_compositor_if::LfdRendererD3d11 {
public:
    // Creates every texture, shader and state the frames need; failures throw.
    LfdRendererD3d11(const D3d11RendererInit& init, const XglRendererParam& param);
    ~LfdRendererD3d11() override;

    // Re-binds the views over new application textures; everything else is kept.
    void UpdateOuterView(const D3d11RendererInit& init) override;
    void SetXgl(const xr_compositor_if::XglShaderConstants& constants) override;
    void SetHomography(const xr_compositor_if::HomographyParam& homography) override;
    // Level 0 to 4; 2 to 4 select the corrected chains, anything else plan A.
    void SetCrosstalkCompensationParams(std::int32_t level) override;
    void EnableStereo() override;
    void DisableStereo() override;
    void Draw() override;

    struct Homographies {
        std::array<lfd_renderer::FloatSlot, 3> left{};
        std::array<lfd_renderer::FloatSlot, 3> right{};
    };

private:
    std::int32_t level_ = 0;
    std::uint8_t homographyEnabled_ = 0;
    Homographies homographies_;
    std::unique_ptr<RendererCore> core_;
};

std::unique_ptr<xr_compositor_if::LfdRendererD3d11> CreateLfdRendererD3d11(const D3d11RendererInit& init,
                                                                         const XglRendererParam& param);

}  // namespace vaxo::zorq::lfd_renderer_d3d11
