// The device's swap chain on an X window: the texture is presented from the device's share group.
#include <stdexcept>

#include "gl_backend.hpp"
#include "gl_texture_storage.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {

WindowSwapChain::WindowSwapChain(std::shared_ptr<GlBackend> backend, std::unique_ptr<gl::WindowPresenter> presenter)
    : backend_(std::move(backend)), presenter_(std::move(presenter)) {}

// The texture may outlive this object and holds a plain pointer to the presenter, so the route is
// removed before the presenter goes.
WindowSwapChain::~WindowSwapChain() {
    if (drawnStraight_) drawnStraight_->Storage().RouteToWindow(nullptr);
}

bool WindowSwapChain::DrawStraightInto(Texture2D& backBuffer) {
    const GlBackend::Scope scope(*backend_, std::nothrow);
    // Checked before anything changes, so a failure leaves an earlier back buffer still routed.
    if (!scope.Entered() || !presenter_->BindWindowFramebuffer()) return false;
    if (drawnStraight_) drawnStraight_->Storage().RouteToWindow(nullptr);
    // The reference keeps the texture alive for as long as it is routed, so the destructor can
    // still reach its storage.
    drawnStraight_ = RefPtr<Texture2D>::Share(&backBuffer);
    backBuffer.Storage().RouteToWindow(presenter_.get());
    return true;
}

bool WindowSwapChain::Present(Texture2D& source) {
    // Inside the device's scope: what the device wrote into the texture is fenced on its context.
    const GlBackend::Scope scope(*backend_, std::nothrow);
    if (!scope.Entered()) return false;
    // This buffer's draws are already in the window, so a swap is enough. Any other texture is
    // handed to the presenter as a GL texture.
    if (&source == drawnStraight_.get()) return presenter_->SwapDrawn();
    const GLuint texture = source.Storage().ForGl(source.GetDesc().format);
    return presenter_->Present(texture, source.GetDesc().width, source.GetDesc().height);
}

// On failure the output stays null: kFail when no presenter could be opened, NoGl's result when a
// std::runtime_error was thrown.
HResult Device::CreateSwapChainForWindow(std::uintptr_t window, RefPtr<WindowSwapChain>& out) {
    out.reset();
    try {
        std::shared_ptr<GlBackend> backend = gl_->Get();
        const GlBackend::Scope scope(*backend);
        auto presenter = backend->Context().OpenWindowPresenter(window);
        if (!presenter) return dxgi::kFail;
        out = MakeRef<WindowSwapChain>(std::move(backend), std::move(presenter));
        return dxgi::kOk;
    } catch (const std::runtime_error& e) {
        return NoGl("CreateSwapChainForWindow", e);
    }
}

}  // namespace vaxo::platform::d3d11
