/*
 * Forwards the calls of the renderer interface to a RendererCore. Shader constants, stereo mode
 * and the outer view go to the core at once, while the homographies and the crosstalk level are
 * kept here and handed over with each Draw. A change to those two therefore shows from the next
 * Draw on.
 */
#include "lfd/lfd_renderer_d3d11.hpp"

#include "middleware/trace/trace_scope.hpp"
#include "renderer_core.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

using chrome_tracing_profiler::TraceScope;
constexpr std::string_view kRendererClass = "LfdRendererD3d11::";

// Copies the rows in order, with the fourth component carried along to keep the four-float row
// layout.
std::array<lfd_renderer::FloatSlot, 3> RowsOf(const xr_compositor_if::Homography& h) {
    std::array<lfd_renderer::FloatSlot, 3> rows;
    for (std::size_t r = 0; r < 3; ++r) rows[r] = {h[r].x, h[r].y, h[r].z, h[r].w};
    return rows;
}

}  // namespace

LfdRendererD3d11::LfdRendererD3d11(const D3d11RendererInit& init, const XglRendererParam& param) {
    TraceScope trace(kRendererClass, "LfdRendererD3d11");
    core_ = std::make_unique<RendererCore>(init);
    // If this throws, the destructor below does not run, but the core_ member still releases the
    // core.
    core_->GenerateTextureAndShaders(param);
}

LfdRendererD3d11::~LfdRendererD3d11() {
    TraceScope trace(kRendererClass, "~LfdRendererD3d11");
    // Resetting here puts the core's teardown inside the trace scope; as a plain member it would
    // be destroyed after the scope had closed.
    core_.reset();
}

void LfdRendererD3d11::UpdateOuterView(const D3d11RendererInit& init) { core_->UpdateOuterView(init); }

void LfdRendererD3d11::SetXgl(const xr_compositor_if::XglShaderConstants& constants) {
    TraceScope trace(kRendererClass, "SetXgl");
    core_->SetXgl(constants);
}

void LfdRendererD3d11::SetHomography(const xr_compositor_if::HomographyParam& homography) {
    TraceScope trace(kRendererClass, "SetHomography");
    homographies_.left = RowsOf(homography.eye1);
    homographies_.right = RowsOf(homography.eye2);
    // Stored as given; Draw treats every non-zero value as on.
    homographyEnabled_ = homography.enabled;
}

void LfdRendererD3d11::SetCrosstalkCompensationParams(std::int32_t level) {
    TraceScope trace(kRendererClass, "SetCrosstalkCompensationParams");
    level_ = level;
}

void LfdRendererD3d11::EnableStereo() { core_->SetStereo(true); }
void LfdRendererD3d11::DisableStereo() { core_->SetStereo(false); }

void LfdRendererD3d11::Draw() {
    TraceScope trace(kRendererClass, "Draw");
    core_->DrawXGLPlane(level_, homographyEnabled_ != 0, homographies_);
}

// The signature fits the createD3d11 slot that InstallLfdRenderers fills; the caller owns the
// renderer.
std::unique_ptr<xr_compositor_if::LfdRendererD3d11> CreateLfdRendererD3d11(const D3d11RendererInit& init,
                                                                         const XglRendererParam& param) {
    return std::make_unique<LfdRendererD3d11>(init, param);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
