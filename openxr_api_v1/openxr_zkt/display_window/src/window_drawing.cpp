// Drawing into the display window and into a side-by-side canvas, and presenting the window.
#include <cstring>
#include <utility>

#include "display_window_impl.hpp"

namespace vaxo::openxr {

// The unpremultiplied flag matters only when the source-alpha flag is set too; without source
// alpha the layer replaces what is below it.
d3d::BlendState* DisplayWindow::Impl::BlendFor(std::uint64_t layerFlags) const {
    if (!(layerFlags & kLayerBlendTextureSourceAlpha)) return opaqueBlendState.get();
    return (layerFlags & kLayerUnpremultipliedAlpha) ? blendState.get() : premultipliedBlendState.get();
}

void DisplayWindow::Impl::BindQuadInput(d3d::ShaderResourceView* view) {
    d3d::DeviceContext* c = context.get();
    c->IASetInputLayout(inputLayout.get());
    // The unrolled six-vertex quad is bound rather than the four indexed vertices, because
    // DrawQuad issues a draw without indices.
    d3d::Buffer* vertexBuffer = quadTriangleBuffer.get();
    const std::uint32_t stride = sizeof(QuadVertex), offset = 0;
    c->IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    c->IASetPrimitiveTopology(d3d::PrimitiveTopology::TriangleList);
    c->VSSetShader(vertexShader.get());
    c->PSSetShader(pixelShader.get());
    c->PSSetShaderResources(0, 1, &view);
    // Linear filtering is the default. DrawToWindow may put the point sampler in this slot
    // afterwards, so it has to call this method first.
    d3d::SamplerState* sampler = samplerState.get();
    c->PSSetSamplers(0, 1, &sampler);
    d3d::Buffer* flip = constFlipBuffer.get();
    c->VSSetConstantBuffers(0, 1, &flip);
}

// Fills the block the vertex stage reads at slot 2: the flag in bytes 0 to 3, the matrix in bytes
// 16 to 79, and zeros elsewhere. The caller passes the matrix already transposed.
void DisplayWindow::Impl::WriteModelBuffer(float transformFlag, const RowMatrix& transposedMatrix) {
    std::byte bytes[kModelBufferSize] = {};
    std::memcpy(bytes, &transformFlag, sizeof(float));
    // With a zero flag the vertex stage ignores the matrix, so it stays zero.
    if (transformFlag != 0.0f) std::memcpy(bytes + 16, transposedMatrix.m.data(), 64);
    context->UpdateSubresource(quadConstModelBuffer.get(), 0, nullptr, bytes, 0, 0);
    d3d::Buffer* model = quadConstModelBuffer.get();
    context->VSSetConstantBuffers(2, 1, &model);
}

void DisplayWindow::Impl::DrawQuad() { context->Draw(std::uint32_t(std::size(kQuadIndices)), 0); }

void DisplayWindow::ClearBackBuffer() {
    Impl& s = *impl_;
    std::lock_guard lock(s.contextMutex);
    if (!s.renderTargetView || !s.context || s.windowClosing) return;
    const float clear[4] = {0, 0, 0, 0};
    s.context->ClearRenderTargetView(s.renderTargetView.get(), clear);
}

void DisplayWindow::Present() {
    Impl& s = *impl_;
    std::lock_guard lock(s.contextMutex);
    // The closing flag is read under the same lock that the drawing holds, so one call sees a
    // consistent state.
    if (!s.backBuffer || s.windowClosing) return;
    // The GL swap chain takes the back buffer texture itself; only the other path needs its pixels
    // in CPU memory.
    if (s.glSwapchain) {
        s.glSwapchain->Present(*s.backBuffer);
        return;
    }
    if (!s.displayWindowSwapchain) return;
    const auto& desc = s.backBuffer->GetDesc();
    // Read-only, so the back buffer's GL texture is not written back before the next draw.
    s.displayWindowSwapchain->Present(std::as_const(*s.backBuffer).Bytes().data(), desc.width, desc.height,
                                      s.backBuffer->RowPitch());
}

void DisplayWindow::DrawToWindow(d3d::ShaderResourceView* view, std::uint64_t layerFlags, bool transform,
                                 DrawMode mode, const RowMatrix& matrix) {
    Impl& s = *impl_;
    std::lock_guard lock(s.contextMutex);
    if (!s.HasSwapchain() || view == nullptr || !s.context || !s.quadConstModelBuffer || s.windowClosing) return;
    // Without shaders nothing can be drawn; the context would only log every refused draw.
    if (!s.HasShaders()) return;
    d3d::DeviceContext* c = s.context.get();
    d3d::RenderTargetView* target = s.renderTargetView.get();
    c->OMSetRenderTargets(1, &target, nullptr);
    c->OMSetDepthStencilState(s.depthStencilState.get(), 1);
    c->OMSetBlendState(s.BlendFor(layerFlags), nullptr, 0xFFFFFFFFu);

    const float windowWidth = float(s.displayWindowWidth), windowHeight = float(s.displayWindowHeight);
    float sourceWidth = windowWidth, sourceHeight = windowHeight;
    // A view without a texture is treated as being as large as the window.
    if (const d3d::Texture2D* texture = view->GetResource()) {
        sourceWidth = float(texture->GetDesc().width);
        sourceHeight = float(texture->GetDesc().height);
    }
    d3d::Viewport viewport{0, 0, windowWidth, windowHeight, 0, 1};
    if (mode == DrawMode::Fit) {
        // Only the width decides: a narrower source keeps its own size and is centred, while any
        // other is stretched over the whole window. A 640x360 image in a 1280x720 window gets its
        // corner at (320, 180).
        if (sourceWidth < windowWidth) {
            // Integer division keeps the corner on whole pixels: a difference of 641 gives 320,
            // not 320.5. The point sampler below depends on pixel centres meeting texel centres.
            viewport = {float(std::int32_t(windowWidth - sourceWidth) / 2),
                        float(std::int32_t(windowHeight - sourceHeight) / 2), sourceWidth, sourceHeight, 0, 1};
        }
    } else {
        const float half = windowWidth / 2;
        viewport = {mode == DrawMode::LeftHalf ? 0.0f : half, 0, half, windowHeight, 0, 1};
    }
    c->RSSetViewports(1, &viewport);

    s.BindQuadInput(view);
    // Point sampling is right only for a one-to-one mapping, so a transform or any scaling keeps
    // the linear sampler.
    if (!transform && viewport.width == sourceWidth && viewport.height == sourceHeight) {
        d3d::SamplerState* point = s.pointSamplerState.get();
        c->PSSetSamplers(0, 1, &point);
    }
    d3d::Buffer* gamma = s.constGammaBuffer.get();
    c->PSSetConstantBuffers(1, 1, &gamma);
    // The layer's own matrix applies first, then the window's view and projection. Without a
    // transform the flag is 0 and this product is not used.
    s.WriteModelBuffer(transform ? 1.0f : 0.0f, (matrix * s.viewProjection).Transposed());
    s.DrawQuad();
}

// Draws the same quad once per visible eye, each time through a viewport covering one half of the
// canvas. Unlike DrawToWindow it applies no view projection, so the caller's matrix must already
// contain it. It needs no swap chain and does not test windowClosing.
void DisplayWindow::DrawQuadToCanvas(d3d::ShaderResourceView* view, std::uint64_t layerFlags,
                                     const RowMatrix& matrix, d3d::RenderTargetView* target,
                                     std::uint32_t targetWidth, std::uint32_t targetHeight, EyeVisibility eyes) {
    Impl& s = *impl_;
    // Held here too, so that the window thread's final release cannot pull objects from under a draw.
    std::lock_guard lock(s.contextMutex);
    if (view == nullptr || target == nullptr || !s.context || !s.quadConstModelBuffer || !s.HasShaders()) return;
    d3d::DeviceContext* c = s.context.get();
    c->OMSetRenderTargets(1, &target, nullptr);
    c->OMSetDepthStencilState(nullptr, 0);
    d3d::Buffer* pixelConstants = s.constGammaBuffer.get();
    if (!(layerFlags & kLayerBlendTextureSourceAlpha)) {
        c->OMSetBlendState(s.opaqueBlendState.get(), nullptr, 0xFFFFFFFFu);
        // With blending off the source alpha would be written to the canvas as it is; this
        // constant block makes the pixel stage output alpha 1 instead.
        if (s.constOpaqueAlphaBuffer) pixelConstants = s.constOpaqueAlphaBuffer.get();
    } else {
        c->OMSetBlendState(s.BlendFor(layerFlags), nullptr, 0xFFFFFFFFu);
    }
    c->PSSetConstantBuffers(1, 1, &pixelConstants);
    s.BindQuadInput(view);
    s.WriteModelBuffer(1.0f, matrix.Transposed());

    // Halved as an integer, so both eyes get equal whole-pixel widths: a canvas 1921 wide gives
    // 960 each and its last column is not drawn.
    const float half = float(targetWidth / 2);
    if (eyes == EyeVisibility::Both || eyes == EyeVisibility::Left) {
        const d3d::Viewport viewport{0, 0, half, float(targetHeight), 0, 1};
        c->RSSetViewports(1, &viewport);
        s.DrawQuad();
    }
    if (eyes == EyeVisibility::Both || eyes == EyeVisibility::Right) {
        const d3d::Viewport viewport{half, 0, half, float(targetHeight), 0, 1};
        c->RSSetViewports(1, &viewport);
        s.DrawQuad();
    }
    // Slot 1 goes back to the block that leaves alpha alone, and the source view is unbound so
    // that its texture does not stay bound for reading after the draw.
    d3d::Buffer* gamma = s.constGammaBuffer.get();
    c->PSSetConstantBuffers(1, 1, &gamma);
    d3d::ShaderResourceView* none = nullptr;
    c->PSSetShaderResources(0, 1, &none);
}

}  // namespace vaxo::openxr
