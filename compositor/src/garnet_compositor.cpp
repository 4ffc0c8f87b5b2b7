/*
 * Draws submitted textures into a render target with a homography per eye, computed from the
 * render poses, the projections and the device body bounds. A submit call first refreshes the
 * homographies, then obtains a renderer through Recreate, adds the letterbox setting and finally
 * draws. These values travel in drawParam_, a member shared by the submit paths and bound just
 * before drawing. LoadConstantBuffer must run before the first submit, since it starts the
 * provider and prepares the buffer that renderers are built from.
 */
#include "compositor/garnet_compositor.hpp"

#include <cstring>
#include <string_view>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::garnet_compositor {
namespace {

// Copies the three rows, including their fourth component, into the plain array layout of
// drawParam_.
std::array<std::array<float, 4>, 3> ToRows(const Homography& h) {
    return {{{h[0].x, h[0].y, h[0].z, h[0].w}, {h[1].x, h[1].y, h[1].z, h[1].w}, {h[2].x, h[2].y, h[2].z, h[2].w}}};
}

}  // namespace

GarnetCompositor::GarnetCompositor(const char* /*installPath*/, const CompositorEnvironment& environment)
    : factory_(environment.renderers.garnet), provider_(RetryFromEnvironment(environment)) {}

// Gives the session access to both the settings accessor and the provider. The provider is started
// before its display spec is read, because the constant buffer takes its size from that spec.
void GarnetCompositor::LoadConstantBuffer(XrSessionDataAccess access) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "LoadConstantBuffer");
    deviceSettingsAccessor_.SetAccessor(access);
    provider_.Start(access);
    const auto& displaySpec = provider_.DisplaySpec();
    // Whole numbers up to 16,777,216 pass through float unchanged, so a width of 2560 stays 2560.
    constantBuffer_ = StartConstantBuffer(static_cast<std::int32_t>(static_cast<float>(displaySpec.widthPx)),
                                          static_cast<std::int32_t>(static_cast<float>(displaySpec.heightPx)));
}

// Undoes the two steps of LoadConstantBuffer that depend on the session access; the constant
// buffer itself is left as it is.
void GarnetCompositor::UnloadConstantBuffer() {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "UnloadConstantBuffer");
    deviceSettingsAccessor_.ClearAccessor();
    provider_.Stop();
}

void GarnetCompositor::SetColorSpace(std::int32_t a, std::int32_t b, float gamma) {
    ApplyColorSpace(constantBuffer_, a, b, gamma);
}

// Handles a single key, the homography switch. Other keys and null arguments are ignored, and the
// result is true in those cases too, so it does not tell the caller whether the key was known.
bool GarnetCompositor::SetParam(const char* key, const void* value) {
    if (key != nullptr && value != nullptr && std::string_view(key) == kHomographyEnabled) {
        std::uint8_t setting = 0;
        // Reads exactly one byte, so the value may point to a bool or a byte and needs no
        // alignment. The byte is stored as it is, not reduced to 0 or 1.
        std::memcpy(&setting, value, 1);
        homographySetting_ = setting;
    }
    return true;
}

// Asks for the current device settings, retrying within the per-frame limit. If no attempt
// succeeds, the last value read is returned, so a brief failure does not make the letterbox
// flicker.
std::uint8_t GarnetCompositor::LetterBoxEnabled() {
    zkt_device_settings::ZktDeviceSettings settings{};
    if (provider_.Retry().Within(kFrameRecordLimit)([&] { return deviceSettingsAccessor_.Get(settings); })) {
        letterBox_ = settings.letterBoxEnabled;
    }
    return letterBox_;
}

// Must run in each submit before Draw, since the poses change from frame to frame. Both
// homographies are computed even when the setting is off.
void GarnetCompositor::UpdateShaderDependencies(const PoseSet& renderPoses, const ProjectionMatrixSet& projections) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "UpdateShaderDependencies");
    // The setting is loaded once per submit, so a change made through SetParam takes effect from
    // the next submit.
    drawParam_.homographyEnabled = homographySetting_.load();
    const auto& bounds = provider_.GetDeviceBodyBounds();
    // Index 1 serves the left eye and index 2 the right, in the poses and the projections alike;
    // entry 0 is not used here.
    drawParam_.leftHomography = ToRows(ComputeEyeHomography(renderPoses[1], projections[1], bounds));
    drawParam_.rightHomography = ToRows(ComputeEyeHomography(renderPoses[2], projections[2], bounds));
}

// Binds the parameters, then starts the renderer through whichever method it has. The choice is
// made at compile time, and the branch not taken is never instantiated, so a renderer needs only
// one of the two. Render wins if both exist.
template <class Renderer>
void GarnetCompositor::Draw(Renderer& renderer) {
    renderer.Bind(drawParam_);
    if constexpr (requires { renderer.Render(); }) {
        renderer.Render();
    } else {
        renderer.Draw();
    }
}

// Uses the second pose set, the render poses; the first is ignored. This is the only submit call
// here that receives a blend value.
void GarnetCompositor::Submit_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                                    platform::d3d11::Texture2D* renderTarget, const PoseSet&,
                                    const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                                    std::uint8_t submitOption, std::uint8_t blend) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "Submit_D3d11");
    UpdateShaderDependencies(renderPoses, projections);
    const D3d11OuterTextures record{device, texture, nullptr, nullptr, renderTarget, submitOption};
    auto& renderer = d3d11_.Recreate({texture, renderTarget}, [&] {
        return MakeRenderer(factory_.createD3d11, record, constantBuffer_);
    });
    drawParam_.letterBoxEnabled = LetterBoxEnabled();
    drawParam_.blend = blend;
    Draw(renderer);
}

void GarnetCompositor::Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                    platform::d3d12::Resource* texture, platform::d3d12::Resource* renderTarget,
                                    std::int32_t textureParam, const PoseSet&, const PoseSet& renderPoses,
                                    const ProjectionMatrixSet& projections, std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "Submit_D3d12");
    UpdateShaderDependencies(renderPoses, projections);
    // The renderer is looked up by texture and render target only. The queue, node mask and
    // texture parameter matter just when the lambda builds a new one.
    auto& renderer = d3d12_.Recreate({texture, renderTarget}, [&] {
        const D3d12OuterTextures record =
            MakeD3d12OuterTextures(commandQueue, nodeMask, texture, renderTarget, textureParam, submitOption);
        return MakeRenderer(factory_.createD3d12, record, constantBuffer_);
    });
    drawParam_.letterBoxEnabled = LetterBoxEnabled();
    Draw(renderer);
}

void GarnetCompositor::Submit_Opengl(std::uint32_t texture, std::uint32_t renderTarget, const PoseSet&,
                                     const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                                     std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "Submit_Opengl");
    UpdateShaderDependencies(renderPoses, projections);
    // The zeros are the left and right texture names, unused when one texture holds both eyes.
    const OpenglOuterTextures record{texture, 0, 0, renderTarget, submitOption};
    auto& renderer = opengl_.Recreate({texture, renderTarget}, [&] {
        return MakeRenderer(factory_.createOpengl, record, constantBuffer_);
    });
    drawParam_.letterBoxEnabled = LetterBoxEnabled();
    // A single texture: never ask the renderer for the second texture it was not given.
    drawParam_.twoTextureInput = 0;
    Draw(renderer);
}

// Mirrors Submit_Opengl with one texture per eye: the single texture name is 0 and the left and
// right names are set. It has its own renderer slot, keyed by three names.
void GarnetCompositor::SubmitMultiPass_Opengl(std::uint32_t leftTexture, std::uint32_t rightTexture,
                                              std::uint32_t renderTarget, const PoseSet&, const PoseSet& renderPoses,
                                              const ProjectionMatrixSet& projections, std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope("GarnetCompositor::", "SubmitMultiPass_Opengl");
    UpdateShaderDependencies(renderPoses, projections);
    const OpenglOuterTextures record{0, leftTexture, rightTexture, renderTarget, submitOption};
    auto& renderer = openglMultiPass_.Recreate({leftTexture, rightTexture, renderTarget}, [&] {
        return MakeRenderer(factory_.createOpengl, record, constantBuffer_);
    });
    drawParam_.letterBoxEnabled = LetterBoxEnabled();
    // Set on each call because drawParam_ is shared with Submit_Opengl, which clears the same
    // flag.
    drawParam_.twoTextureInput = 1;
    Draw(renderer);
}

}  // namespace vaxo::zorq::garnet_compositor
