/*
 * Keeps a block of shader constants current and uses it to drive renderers for Direct3D 11,
 * Direct3D 12 and OpenGL. LoadConstantBuffer fills the block and the panel bounds from session
 * records, so it belongs before the first submission. Each submit method then refreshes the
 * pose-dependent values, copies them into renderer parameters, gets a renderer from its own slot
 * and hands it to DriveRenderer. SetParam and GetParam share the crosstalk settings with
 * MapPluginToRenderer under mutex_, so a change takes effect at a later submission. Derived
 * classes supply the bounds, lens constants and crosstalk choice.
 */
#include "compositor/weaving_compositor.hpp"

#include "compositor/panel_bounds_provider.hpp"

#include <array>
#include <cstring>
#include <string_view>

#include "crosstalk_store.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::xr_compositor_if {

namespace {

struct LevelEntry {
    std::int32_t from, to;
};
constexpr std::array<LevelEntry, 4> kDrawInfoLevels{{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};
// The levels MapPluginToRenderer lets through. kDrawInfoLevels yields only 0 to 3, so 4 does not
// arise from it.
constexpr std::array<std::int32_t, 5> kRendererLevels{0, 1, 2, 3, 4};

// Copies bytes, so the caller's pointer needs no particular alignment. It must point to at least
// sizeof(T) readable bytes.
template <class T>
T ReadValue(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

template <class T>
void WriteValue(void* destination, T v) {
    std::memcpy(destination, &v, sizeof v);
}

}  // namespace

// Disabled correction and levels missing from the table both give 0, so an enabled level of 7 acts
// as off.
std::int32_t ToDrawInfoCrosstalkCorrectionLevels(std::uint8_t enabled, std::int32_t level) {
    if (!enabled) return 0;
    for (const auto& entry : kDrawInfoLevels) {
        if (entry.from == level) return entry.to;
    }
    return 0;
}

// The initial bounds serve until LoadConstantBuffer calculates new ones. Without a crosstalk store
// in the environment, the settings file store is used.
template <class Constants>
WeavingCompositor<Constants>::WeavingCompositor(const char* traceClass, std::uint8_t clientKind, PanelSize panel,
                                                bool d3d11WatchesBlend, const DeviceBodyBounds& initialBounds,
                                                const Factory& factory, const CompositorEnvironment& environment)
    : traceClass_(traceClass),
      factory_(factory),
      crosstalkStore_(environment.crosstalkStore ? environment.crosstalkStore : SettingsFileCrosstalkStore()),
      retry_(RetryFromEnvironment(environment)),
      panel_(panel),
      d3d11WatchesBlend_(d3d11WatchesBlend),
      clientKind_(clientKind),
      bounds_(initialBounds) {}

template <class Constants>
void WeavingCompositor<Constants>::LoadConstantBuffer(XrSessionDataAccess access) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "LoadConstantBuffer");
    // The accessors have to be set before CalcDeviceBodyBounds and the record reads below, which
    // go through them.
    displaySpecAccessor_.SetAccessor(access);
    lensSpecAccessor_.SetAccessor(access);
    xglParamAccessor_.SetAccessor(access);
    BindFurtherAccessors(access);
    bounds_ = CalcDeviceBodyBounds();

    crosstalkStore_->Load(crosstalk_);

    xgl_param::XglParam xgl{};
    // A failed read may have touched the record, so it is reset to zeros before use.
    if (!ReadWithRetry(xglParamAccessor_, xgl)) xgl = xgl_param::XglParam{};
    // The slots do not follow the parameter numbers: slot 3 takes param1, slot 4 param2 and slot 5
    // param0.
    constants_.SetFloat(3, xgl.param1);
    constants_.SetFloat(4, xgl.param2);
    constants_.SetFloat(5, xgl.param0);

    lenticular_lens_spec::LenticularLensSpec lens = lenticular_lens_spec::kFallbackLenticularLensSpec;
    // Falls back to a complete lens record, so ApplyLensSpec always has values to write.
    if (!ReadWithRetry(lensSpecAccessor_, lens)) lens = lenticular_lens_spec::kFallbackLenticularLensSpec;
    ApplyLensSpec(lens);
    // Runs after the lens constants are written, so a derived class can replace them from its own
    // records.
    LoadFurtherRecords();

    // Derived from bounds_, so it must follow CalcDeviceBodyBounds. UpdateShaderDependencies uses
    // it to place the viewer.
    inversePanelFrame_ = InversePanelFrame(bounds_);
}

// Counterpart of LoadConstantBuffer. It saves the crosstalk settings, including a mode changed
// through SetParam, and detaches the accessors. The constants and bounds keep their last values.
template <class Constants>
void WeavingCompositor<Constants>::UnloadConstantBuffer() {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "UnloadConstantBuffer");
    crosstalkStore_->Save(crosstalk_);
    displaySpecAccessor_.ClearAccessor();
    lensSpecAccessor_.ClearAccessor();
    xglParamAccessor_.ClearAccessor();
    ClearFurtherAccessors();
}

// Only stores the values. MakeRendererParameters writes them into the copy of the constants made
// for each submission, so existing renderers receive them through SetXgl.
template <class Constants>
void WeavingCompositor<Constants>::SetColorSpace(std::int32_t a, std::int32_t b, float gamma) {
    colorSpaceA_ = a;
    colorSpaceB_ = b;
    gamma_ = gamma;
}

// Copies constants_ by value, so it must run after UpdateShaderDependencies or the copy carries
// the previous viewer position. The colour space goes into the copy alone.
template <class Constants>
typename WeavingCompositor<Constants>::Parameters WeavingCompositor<Constants>::MakeRendererParameters() const {
    Parameters parameters{xgl::DefaultXglDrawSettings(), constants_};
    parameters.drawSettings.width = panel_.width;
    parameters.drawSettings.height = panel_.height;
    parameters.constants.SetInt(Constants::kColorSpace + 0, colorSpaceA_);
    parameters.constants.SetInt(Constants::kColorSpace + 1, colorSpaceB_);
    parameters.constants.SetFloat(Constants::kColorSpace + 2, gamma_);
    parameters.constants.SetInt(Constants::kColorSpace + 3, 0);
    return parameters;
}

// Index 0 of a pose set is the head, and 1 and 2 are the eyes. The homographies use the poses the
// images were rendered with, while the viewer position uses the current head pose.
template <class Constants>
void WeavingCompositor<Constants>::UpdateShaderDependencies(const PoseSet& currentPoses, const PoseSet& renderPoses,
                                                            const ProjectionMatrixSet& projections) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "UpdateShaderDependencies");
    // Runs first, so that changes made by this hook are picked up by the calculations below.
    RefreshPerFrame();
    chrome_tracing_profiler::TraceScope homographies(traceClass_, "GetHomographies");
    homography_.eye1 = ComputeEyeHomography(renderPoses[1], projections[1], bounds_);
    homography_.eye2 = ComputeEyeHomography(renderPoses[2], projections[2], bounds_);
    // Ended by hand so that the time spent on the viewer position is not counted under
    // GetHomographies.
    homographies.end();
    chrome_tracing_profiler::TraceScope pose(traceClass_, "GetXglPose");
    const Vector3& head = currentPoses[0].position;
    // The fourth component is 1 so that the translation of the panel frame applies to the head
    // position.
    const Vector4 viewer = Transform(inversePanelFrame_, {head.x, head.y, head.z, 1.0f});
    // Metres become millimetres: a head 0.6 m along an axis is stored as 600.
    constants_.SetFloat(Constants::kViewerPosition + 0, viewer.x * 1000.0f);
    constants_.SetFloat(Constants::kViewerPosition + 1, viewer.y * 1000.0f);
    constants_.SetFloat(Constants::kViewerPosition + 2, viewer.z * 1000.0f);
}

// Turns the crosstalk settings into the level a renderer is given. With LfdCompositor, mode 3
// yields {true, 2} and so level 2, whatever SetParam stored as enabled flag and level.
template <class Constants>
std::int32_t WeavingCompositor<Constants>::MapPluginToRenderer() {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "MapPluginToRenderer");
    // Held across ChooseCrosstalk, so the mode, flag and level come from one consistent state.
    std::lock_guard lock(mutex_);
    const CrosstalkChoice choice = ChooseCrosstalk(crosstalk_.mode, crosstalkEnabled_ != 0, crosstalkLevel_);
    const std::int32_t level = ToDrawInfoCrosstalkCorrectionLevels(choice.enabled ? 1 : 0, choice.level);
    for (std::int32_t entry : kRendererLevels) {
        if (entry == level) return entry;
    }
    // Reached only if the level table is extended with a value that kRendererLevels lacks.
    throw std::out_of_range("invalid map<K, T> key");
}

// Applies the per-frame state to a renderer and then draws, so each setter has to come before
// Render or Draw. Renderers come in two shapes, told apart at compile time: those with Render take
// SetCrosstalkCorrectionLevel, the others take SetCrosstalkCompensationParams and Draw.
template <class Constants>
template <class Renderer>
void WeavingCompositor<Constants>::DriveRenderer(Renderer& renderer, const Parameters& parameters,
                                                 const HomographyParam* homography) {
    // Needed on each submission, since a renderer kept from an earlier frame was built with older
    // constants.
    renderer.SetXgl(parameters.constants);
    // Skipped at compile time for renderers without SetHomography, and at run time when the caller
    // passes null.
    if constexpr (requires { renderer.SetHomography(*homography); }) {
        if (homography != nullptr) renderer.SetHomography(*homography);
    }
    const std::int32_t level = MapPluginToRenderer();
    if constexpr (requires { renderer.Render(); }) {
        renderer.SetCrosstalkCorrectionLevel(level);
    } else {
        renderer.SetCrosstalkCompensationParams(level);
    }
    if (stereoEnabled_) {
        renderer.EnableStereo();
    } else {
        renderer.DisableStereo();
    }
    if constexpr (requires { renderer.Render(); }) {
        renderer.Render();
    } else {
        renderer.Draw();
    }
}

// Draws from a single texture, so the left and right inputs are null and the multi-pass flag is 0.
template <class Constants>
void WeavingCompositor<Constants>::Submit_D3d11(platform::d3d11::Device* device, platform::d3d11::Texture2D* texture,
                                                platform::d3d11::Texture2D* renderTarget, const PoseSet& currentPoses,
                                                const PoseSet& renderPoses, const ProjectionMatrixSet& projections,
                                                std::uint8_t submitOption, std::uint8_t blend) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "Submit_D3d11");
    UpdateShaderDependencies(currentPoses, renderPoses, projections);
    const Parameters parameters = MakeRendererParameters();
    const D3d11RendererInput input{device, texture, nullptr, nullptr, renderTarget, submitOption, 0, blend};
    // With d3d11WatchesBlend_ off, as in LfdCompositor, the key holds 0 and a change of blend does
    // not alter it. The input still carries the real value.
    const std::uint8_t blendKey = d3d11WatchesBlend_ ? blend : 0;
    // The key decides which renderer is used; the second callback gives an existing one the
    // current input through UpdateOuterView.
    auto& renderer = d3d11_.CreateOrRebind(
        {texture, renderTarget, blendKey}, [&] { return MakeRenderer(factory_.createD3d11, input, parameters); },
        [&](auto& existing) { existing.UpdateOuterView(input); });
    // Works on a copy, so the enabled flag chosen for this call does not stay in homography_.
    HomographyParam homography = homography_;
    homography.enabled = homographyEnabled_;
    DriveRenderer(renderer, parameters, &homography);
}

// Takes one texture per eye, so the single texture is null and the multi-pass flag is 1. Its
// renderer lives in a slot separate from that of Submit_D3d11.
template <class Constants>
void WeavingCompositor<Constants>::SubmitMultiPass_D3d11(
    platform::d3d11::Device* device, platform::d3d11::Texture2D* leftTexture, platform::d3d11::Texture2D* rightTexture,
    platform::d3d11::Texture2D* renderTarget, const PoseSet& currentPoses, const PoseSet& renderPoses,
    const ProjectionMatrixSet& projections, std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "SubmitMultiPass_D3d11");
    UpdateShaderDependencies(currentPoses, renderPoses, projections);
    const Parameters parameters = MakeRendererParameters();
    const D3d11RendererInput input{device, nullptr, leftTexture, rightTexture, renderTarget, submitOption, 1, 0};
    auto& renderer = d3d11MultiPass_.Recreate({leftTexture, rightTexture, renderTarget}, [&] {
        return MakeRenderer(factory_.createD3d11, input, parameters);
    });
    HomographyParam homography = homography_;
    // The matrices are still passed, but switched off for this path regardless of the homography
    // setting.
    homography.enabled = 0;
    DriveRenderer(renderer, parameters, &homography);
}

// The input carries the draw settings but not the shader constants, which reach the renderer
// through SetXgl in DriveRenderer.
template <class Constants>
void WeavingCompositor<Constants>::Submit_D3d12(platform::d3d12::CommandQueue* commandQueue, std::uint32_t nodeMask,
                                                platform::d3d12::Resource* texture,
                                                platform::d3d12::Resource* renderTarget, std::int32_t textureParam,
                                                const PoseSet& currentPoses, const PoseSet& renderPoses,
                                                const ProjectionMatrixSet& projections, std::uint8_t submitOption) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "Submit_D3d12");
    UpdateShaderDependencies(currentPoses, renderPoses, projections);
    const Parameters parameters = MakeRendererParameters();
    D3d12RendererInput input;
    input.texture = texture;
    input.textureParam = textureParam;
    input.renderTarget = renderTarget;
    // The source and the render target share one parameter.
    input.renderTargetParam = textureParam;
    input.width = panel_.width;
    input.height = panel_.height;
    input.commandQueue = commandQueue;
    input.nodeMask = nodeMask;
    input.submitOption = submitOption;
    input.drawSettings = parameters.drawSettings;
    input.multiPass = 0;
    input.clientKind = clientKind_;
    auto& renderer = d3d12_.ReplaceAfterCreate({texture, renderTarget},
                                               [&] { return MakeRenderer(factory_.createD3d12, input); });
    HomographyParam homography = homography_;
    // As in the multi-pass D3D11 path, the homography setting has no effect here.
    homography.enabled = 0;
    DriveRenderer(renderer, parameters, &homography);
}

// Textures are GL names, with 0 standing for the left and right inputs that a single-texture
// submission does not have.
template <class Constants>
void WeavingCompositor<Constants>::Submit_Opengl(std::uint32_t texture, std::uint32_t renderTarget,
                                                 const PoseSet& currentPoses, const PoseSet& renderPoses,
                                                 const ProjectionMatrixSet& projections, std::uint8_t) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "Submit_Opengl");
    UpdateShaderDependencies(currentPoses, renderPoses, projections);
    const Parameters parameters = MakeRendererParameters();
    const OpenglRendererInput input{texture, 0, 0, renderTarget, 0, 0};
    auto& renderer = opengl_.Recreate({texture, renderTarget},
                                      [&] { return MakeRenderer(factory_.createOpengl, input, parameters); });
    // A null homography makes DriveRenderer skip SetHomography altogether, unlike the Direct3D
    // paths, which pass one with its enabled flag set.
    DriveRenderer(renderer, parameters, nullptr);
}

template <class Constants>
void WeavingCompositor<Constants>::SubmitMultiPass_Opengl(std::uint32_t leftTexture, std::uint32_t rightTexture,
                                                          std::uint32_t renderTarget, const PoseSet& currentPoses,
                                                          const PoseSet& renderPoses,
                                                          const ProjectionMatrixSet& projections, std::uint8_t) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "SubmitMultiPass_Opengl");
    UpdateShaderDependencies(currentPoses, renderPoses, projections);
    const Parameters parameters = MakeRendererParameters();
    // Names for both eyes with the multi-pass flag at 1; the single texture is 0.
    const OpenglRendererInput input{0, leftTexture, rightTexture, renderTarget, 0, 1};
    auto& renderer = openglMultiPass_.Recreate({leftTexture, rightTexture, renderTarget}, [&] {
        return MakeRenderer(factory_.createOpengl, input, parameters);
    });
    DriveRenderer(renderer, parameters, nullptr);
}

// The key selects how many bytes are read from value: one for the flags, four for levels and
// modes. An unknown key returns false without touching value or any setting. key must be a
// non-null, NUL-terminated string.
template <class Constants>
bool WeavingCompositor<Constants>::SetParam(const char* key, const void* value) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "SetParam");
    std::lock_guard lock(mutex_);
    const std::string_view k(key);
    if (k == kCrosstalkCorrectionEnabled) {
        crosstalkEnabled_ = ReadValue<std::uint8_t>(value);
    } else if (k == kCrosstalkCorrectionLevel) {
        crosstalkLevel_ = ReadValue<std::int32_t>(value);
    } else if (k == kCrosstalkCorrectionAppMode) {
        const auto mode = ReadValue<std::int32_t>(value);
        // Application modes 2 to 4 switch correction on at level mode - 1, so 4 gives level 3. Any
        // other mode only switches it off and keeps the stored level.
        if (mode >= 2 && mode <= 4) {
            crosstalkLevel_ = mode - 1;
            crosstalkEnabled_ = 1;
        } else {
            crosstalkEnabled_ = 0;
        }
    } else if (k == kCrosstalkCorrectionMode) {
        // Unlike the application mode, this is stored as given, saved by UnloadConstantBuffer and
        // interpreted by ChooseCrosstalk, where it can override the flag and level above.
        crosstalk_.mode = ReadValue<std::int32_t>(value);
    } else if (k == kEnableStereo) {
        stereoEnabled_ = ReadValue<std::uint8_t>(value);
    } else if (k == kHomographyEnabled) {
        homographyEnabled_ = ReadValue<std::uint8_t>(value);
    } else {
        return false;
    }
    return true;
}

// destination must have room for the type that belongs to the key: one byte for the flags, four
// for levels and modes. It is left untouched when the result is false.
template <class Constants>
bool WeavingCompositor<Constants>::GetParam(const char* key, void* destination) {
    chrome_tracing_profiler::TraceScope scope(traceClass_, "GetParam");
    // Locked as well, so that a read never races a write from another settings thread.
    std::lock_guard lock(mutex_);
    const std::string_view k(key);
    if (k == kCrosstalkCorrectionEnabled) {
        WriteValue<std::uint8_t>(destination, crosstalkEnabled_);
    } else if (k == kCrosstalkCorrectionLevel) {
        WriteValue<std::int32_t>(destination, crosstalkLevel_);
    } else if (k == kCrosstalkCorrectionAppMode) {
        std::int32_t mode = 0;
        // Reverses the application mode mapping of SetParam: off reads as 0, level 2 as 3 and
        // level 3 as 4. Any other enabled level reads as 2, so a level of 5 set directly does not
        // come back as 6.
        if (crosstalkEnabled_) mode = crosstalkLevel_ == 2 ? 3 : crosstalkLevel_ == 3 ? 4 : 2;
        WriteValue<std::int32_t>(destination, mode);
    } else if (k == kCrosstalkCorrectionMode) {
        WriteValue<std::int32_t>(destination, crosstalk_.mode);
    } else if (k == kEnableStereo) {
        WriteValue<std::uint8_t>(destination, stereoEnabled_.load());
    } else {
        return false;
    }
    return true;
}

// The member templates are defined in this source file, so each constants type needs an
// instantiation here. Using another type elsewhere without adding a line would fail at link time.
template class WeavingCompositor<XglShaderConstants>;
template class WeavingCompositor<WrenXglShaderConstants>;

}  // namespace vaxo::zorq::xr_compositor_if
