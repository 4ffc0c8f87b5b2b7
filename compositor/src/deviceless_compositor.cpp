/*
 * Draws submitted textures into a render target through a renderer for the caller's graphics API,
 * without using the poses and projections it receives. LoadConstantBuffer has to come first,
 * because renderers are built from the constant buffer it prepares. Each submit call then passes
 * its texture handles and a builder lambda to Recreate, binds the shared flags and draws.
 */
#include "compositor/deviceless_compositor.hpp"

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::deviceless_compositor {

// The install path is ignored; the environment supplies both the renderer factories and the retry
// behaviour of the provider.
DevicelessCompositor::DevicelessCompositor(const char* /*installPath*/, const CompositorEnvironment& environment)
    : factory_(environment.renderers.deviceless), provider_(RetryFromEnvironment(environment)) {}

// Sizes the constant buffer from fixed panel constants, so no display data is read from the
// provider here.
void DevicelessCompositor::LoadConstantBuffer(XrSessionDataAccess access) {
    chrome_tracing_profiler::TraceScope scope("DevicelessCompositor::", "LoadConstantBuffer");
    provider_.Start(access);
    constantBuffer_ = StartConstantBuffer(kPanelWidth, kPanelHeight);
}

// Stops the provider only; constantBuffer_ keeps its contents until the next load assigns a new
// one.
void DevicelessCompositor::UnloadConstantBuffer() {
    chrome_tracing_profiler::TraceScope scope("DevicelessCompositor::", "UnloadConstantBuffer");
    provider_.Stop();
}

// Call this after LoadConstantBuffer, which assigns the whole buffer and so drops earlier
// settings.
void DevicelessCompositor::SetColorSpace(std::int32_t a, std::int32_t b, float gamma) {
    ApplyColorSpace(constantBuffer_, a, b, gamma);
}

void DevicelessCompositor::Submit_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                                        platform::d3d11::Texture2D* renderTarget, const PoseSet&, const PoseSet&,
                                        const ProjectionMatrixSet&, std::uint8_t submitOption, std::uint8_t) {
    chrome_tracing_profiler::TraceScope scope("DevicelessCompositor::", "Submit_D3d11");
    flags_.reservedFlag = 0;
    // The two null entries are the left and right textures, which SubmitMultiPass_D3d11 fills in
    // while leaving the single texture null.
    const D3d11OuterTextures record{device, texture, nullptr, nullptr, renderTarget, submitOption};
    auto& renderer = d3d11_.Recreate({texture, renderTarget}, [&] {
        return MakeRenderer(factory_.createD3d11, record, constantBuffer_);
    });
    // A single texture: never ask the renderer for the left texture it was not given.
    flags_.twoTextureInput = 0;
    renderer.Bind(flags_);
    renderer.Draw();
}

// Takes one texture per eye. Its renderer is held apart from that of Submit_D3d11, so alternating
// between the two calls does not make them compete for one slot.
void DevicelessCompositor::SubmitMultiPass_D3d11(platform::d3d11::Device* device,
                                                 platform::d3d11::Texture2D* leftTexture,
                                                 platform::d3d11::Texture2D* rightTexture,
                                                 platform::d3d11::Texture2D* renderTarget, const PoseSet&,
                                                 const PoseSet&, const ProjectionMatrixSet&,
                                                 std::uint8_t submitOption) {
    flags_.reservedFlag = 0;
    const D3d11OuterTextures record{device, nullptr, leftTexture, rightTexture, renderTarget, submitOption};
    auto& renderer = d3d11MultiPass_.Recreate({leftTexture, rightTexture, renderTarget}, [&] {
        return MakeRenderer(factory_.createD3d11, record, constantBuffer_);
    });
    // Has to be set before Bind, which hands the flags to the renderer for this draw.
    flags_.twoTextureInput = 1;
    renderer.Bind(flags_);
    renderer.Draw();
}

void DevicelessCompositor::Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                        platform::d3d12::Resource* texture, platform::d3d12::Resource* renderTarget,
                                        std::int32_t textureParam, const PoseSet&, const PoseSet&,
                                        const ProjectionMatrixSet&, std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope("DevicelessCompositor::", "Submit_D3d12");
    flags_.reservedFlag = 0;
    // The record is built inside the lambda, so that work is done only when a renderer is actually
    // being made.
    auto& renderer = d3d12_.Recreate({texture, renderTarget}, [&] {
        const D3d12OuterTextures record =
            MakeD3d12OuterTextures(commandQueue, nodeMask, texture, renderTarget, textureParam, submitOption);
        return MakeRenderer(factory_.createD3d12, record, constantBuffer_);
    });
    renderer.Bind(flags_);
    renderer.Render();
}

void DevicelessCompositor::Submit_Opengl(std::uint32_t texture, std::uint32_t renderTarget, const PoseSet&,
                                         const PoseSet&, const ProjectionMatrixSet&, std::uint8_t) {
    chrome_tracing_profiler::TraceScope scope("DevicelessCompositor::", "Submit_Opengl");
    flags_.reservedFlag = 0;
    // OpenGL needs just the two texture names here; the submit option is ignored along with the
    // poses.
    const OpenglTexturePair record{texture, renderTarget};
    auto& renderer = opengl_.Recreate({texture, renderTarget}, [&] {
        return MakeRenderer(factory_.createOpengl, record, constantBuffer_);
    });
    renderer.Bind(flags_);
    renderer.Draw();
}

}  // namespace vaxo::zorq::deviceless_compositor
