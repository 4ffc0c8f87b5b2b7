// xrEndFrame: the released eye images are assembled into one side-by-side texture on the
// runtime's Direct3D 11 device and submitted to the native session's compositor, which writes
// the panel image into the panel-size target.
#include <cmath>
#include <map>

#include "application_image_lease.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/space_math.hpp"
#include "session/session_query.hpp"
#include "session/vaxo_zorq_api.hpp"
#include "swapchain_formats.hpp"

namespace vaxo::openxr {
namespace {

namespace native = zorq::viewcore;
using zorq::chrome_tracing_profiler::TraceScope;
constexpr std::uint32_t kMaxLayers = 16;
constexpr const char* kForce90AlsoPoseKey = "ga-force-90degree-also-pose";


// Whether a layer's image rectangle lies inside its swapchain's images and is not empty.
bool RectInside(const XrRect2Di& rect, const XrSwapchainCreateInfo& info) {
    const std::int64_t right = std::int64_t{rect.offset.x} + rect.extent.width;
    const std::int64_t bottom = std::int64_t{rect.offset.y} + rect.extent.height;
    return rect.offset.x >= 0 && rect.offset.y >= 0 && rect.extent.width > 0 && rect.extent.height > 0 &&
           right <= std::int64_t{info.width} && bottom <= std::int64_t{info.height};
}

// The checks a layer's sub-image shares: a live swapchain with a released image, a slice it
// has and a rectangle inside it.
XrResult SubImageCheck(const std::map<std::int32_t, SwapchainRecord>& swapchains, const XrSwapchainSubImage& image) {
    const auto it = swapchains.find(SwapchainId(image.swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    if (it->second.releasedIndex == -1) return XR_ERROR_LAYER_INVALID;
    if (image.imageArrayIndex >= it->second.createInfo.arraySize) return XR_ERROR_VALIDATION_FAILURE;
    if (!RectInside(image.imageRect, it->second.createInfo)) return XR_ERROR_SWAPCHAIN_RECT_INVALID;
    return XR_SUCCESS;
}

// Copies `source` into `target` with its left edge at column `x`; what lies beyond either end is cut.
void CopyAt(d3d11::Device& device, d3d11::Texture2D& target, std::uint32_t x, d3d11::Texture2D& source) {
    // The pair is the typed member of the images' family.
    if (platform::dxgi::TypedFormat(source.GetDesc().format) != target.GetDesc().format ||
        x >= target.GetDesc().width) {
        return;
    }
    RefPtr<d3d11::DeviceContext> context;
    device.GetImmediateContext(context);
    context->CopySubresourceRegion(&target, 0, x, 0, 0, &source, 0, nullptr);
}

// Clears `frameEndInProgress` on every early way out of xrEndFrame and wakes an xrBeginFrame
// of another thread that waits for the end.
class FrameEndGuard {
public:
    FrameEndGuard(std::mutex& mutex, std::condition_variable& ended, bool& flag)
        : mutex_(mutex), ended_(ended), flag_(flag) {}
    ~FrameEndGuard() {
        if (!armed_) return;
        {
            std::lock_guard lock(mutex_);
            flag_ = false;
        }
        ended_.notify_all();
    }
    void Disarm() { armed_ = false; }

private:
    std::mutex& mutex_;
    std::condition_variable& ended_;
    bool& flag_;
    bool armed_ = true;
};

}  // namespace

XrResult OpenXrRuntime::QuadLayerCheck(const XrCompositionLayerQuad& layer) {
    if (layer.type != XR_TYPE_COMPOSITION_LAYER_QUAD) return XR_ERROR_LAYER_INVALID;
    if (layer.next != nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (ValidateSpace(layer.space) != XR_SUCCESS) return XR_ERROR_HANDLE_INVALID;
    if (const XrResult r = SubImageCheck(swapchains, layer.subImage); r != XR_SUCCESS) return r;
    if (!IsUnitQuaternion(layer.pose.orientation)) return XR_ERROR_POSE_INVALID;
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::ProjectionLayerCheck(XrViewConfigurationType type, const XrCompositionLayerProjection& layer) {
    if (layer.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION) return XR_ERROR_LAYER_INVALID;
    if (layer.next != nullptr) return XR_ERROR_VALIDATION_FAILURE;
    if (ValidateSpace(layer.space) != XR_SUCCESS) return XR_ERROR_HANDLE_INVALID;
    if (layer.views == nullptr || GetViewConfigurationViews(type).size() != layer.viewCount) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    for (std::uint32_t i = 0; i < layer.viewCount; ++i) {
        const XrCompositionLayerProjectionView& view = layer.views[i];
        if (view.type != XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW) return XR_ERROR_VALIDATION_FAILURE;
        if (const XrResult r = SubImageCheck(swapchains, view.subImage); r != XR_SUCCESS) return r;
        if (!IsUnitQuaternion(view.pose.orientation)) return XR_ERROR_POSE_INVALID;
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::CreatePanelTextures(const d3d11::Texture2DDesc& desc, std::int64_t) {
    // Typed, whatever family the swapchain's images were made in.
    d3d11::Texture2DDesc panel = desc;
    panel.format = platform::dxgi::TypedFormat(desc.format);
    panel.arraySize = 1;
    panel.width = ProductContains("B1") ? 1080 : 3840;
    panel.height = kPanelHeight;
    panel.bindFlags = d3d11::kBindShaderResource | d3d11::kBindRenderTarget;
    d3d11::Texture2DDesc pair = desc;
    pair.format = panel.format;
    pair.arraySize = 1;
    if (frameTextures.eyeLayout != 1) pair.width *= 2;
    pair.bindFlags = d3d11::kBindShaderResource | d3d11::kBindRenderTarget;
    FrameTextures created;
    created.eyeLayout = frameTextures.eyeLayout;
    if (platform::dxgi::Failed(graphics.d3d11Device->CreateTexture2D(panel, nullptr, created.panelTexture)) ||
        platform::dxgi::Failed(graphics.d3d11Device->CreateTexture2D(pair, nullptr, created.eyePairTexture)) ||
        platform::dxgi::Failed(graphics.d3d11Device->CreateShaderResourceView(created.panelTexture.get(), nullptr,
                                                                              created.panelTextureView))) {
        frameTextures = {};
        return XR_ERROR_RUNTIME_FAILURE;
    }
    created.ready = true;
    frameTextures = std::move(created);
    return XR_SUCCESS;
}

void OpenXrRuntime::FillEyePairTexture(d3d11::Texture2D& image0, d3d11::Texture2D& image1) {
    TraceScope scope("OpenXrRuntime::", "FillEyePairTexture");
    d3d11::Texture2D& pair = *frameTextures.eyePairTexture;
    CopyAt(*graphics.d3d11Device, pair, 0, image0);
    if (frameTextures.eyeLayout != 1) CopyAt(*graphics.d3d11Device, pair, image0.GetDesc().width, image1);
}

XrResult OpenXrRuntime::SubmitProjectionLayer(const XrCompositionLayerProjection& layer,
                                              std::unique_lock<std::mutex>& swapchainLock, bool& endedEarly) {
    if (const XrResult r = ProjectionLayerCheck(static_cast<XrViewConfigurationType>(primaryViewConfigurationType.load()),
                                                layer);
        r != XR_SUCCESS) {
        return r;
    }
    const auto first = swapchains.find(SwapchainId(layer.views[0].subImage.swapchain));
    const auto second = swapchains.find(SwapchainId(layer.views[1].subImage.swapchain));
    if (first == swapchains.end() || second == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    const std::uint32_t a0 = layer.views[0].subImage.imageArrayIndex, a1 = layer.views[1].subImage.imageArrayIndex;
    const bool oneSwapchain = first == second;
    std::vector<std::uint32_t> glNames;
    if (graphicsApi == kGraphicsOpenGL) {
        for (const auto& it : {first, second}) {
            const SwapchainRecord& record = it->second;
            if (static_cast<std::size_t>(record.releasedIndex) < record.glImages.size()) {
                glNames.push_back(record.glImages[static_cast<std::size_t>(record.releasedIndex)]);
            }
        }
    }
    d3d11::Texture2D* image0 = first->second.ReleasedSlice(a0);
    d3d11::Texture2D* image1 = second->second.ReleasedSlice(a1);
    // An image without a Direct3D 11 texture (an OpenGL depth or fallback image) is skipped.
    if (image0 == nullptr || image1 == nullptr) return XR_SUCCESS;
    const ApplicationImageLease lease(graphics, std::move(glNames));
    if (!frameTextures.ready) {
        frameTextures.eyeLayout = oneSwapchain && a0 == a1 ? 1 : 2;
        if (const XrResult r = CreatePanelTextures(image0->GetDesc(), first->second.createInfo.format); r != XR_SUCCESS) {
            return r;
        }
    }
    // Two eye images go to the deviceless compositor as they are: it draws them exactly as it
    // draws the pair, so copying them side by side first would be work for nothing. The other
    // compositors draw two images otherwise than a pair, or not at all, and the blend submit
    // takes one image only.
    const bool blend = (layer.layerFlags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT) != 0;
    const bool separateEyes = frameTextures.eyeLayout != 1 && !blend && DevicelessCompositing();
    if (!separateEyes) FillEyePairTexture(*image0, *image1);
    std::int32_t nativeState = 0;
    if (native::vaxo_zorqGetSessionState(nativeSession, &nativeState) != 0) return XR_ERROR_RUNTIME_FAILURE;
    if (nativeState != native::kSessionRunning) {
        endedEarly = true;
        return XR_SUCCESS;
    }
    const RefPtr<d3d11::Device> device = graphics.d3d11Device;
    const RefPtr<d3d11::Texture2D> eyes = frameTextures.eyePairTexture, target = frameTextures.panelTexture;
    // Held while the swapchains are open to other threads, which may destroy them meanwhile.
    const auto left = RefPtr<d3d11::Texture2D>::Share(image0), right = RefPtr<d3d11::Texture2D>::Share(image1);
    const std::uint8_t openglFlag = graphicsApi == kGraphicsOpenGL ? 1 : 0;
    swapchainLock.unlock();
    {
        TraceScope submit("OpenXrRuntime::", "SubmitEyes");
        if (separateEyes) {
            native::vaxo_zorqSubmitMultiPassD3d11(nativeSession, device.get(), left.get(), right.get(), openglFlag,
                                                  target.get());
        } else if (blend) {
            native::vaxo_zorqBlendSubmitD3d11(nativeSession, device.get(), eyes.get(), openglFlag, target.get());
        } else {
            native::vaxo_zorqSubmitD3d11(nativeSession, device.get(), eyes.get(), openglFlag, target.get());
        }
    }
    swapchainLock.lock();
    if (displayWindow) {
        TraceScope draw("DisplayWindow::", "DrawToWindow");
        try {
            displayWindow->DrawToWindow(frameTextures.panelTextureView.get(), layer.layerFlags, false, DrawMode::Fit,
                                        RowMatrix::Identity());
        } catch (const std::exception&) {
            // A window that cannot draw shows the cleared frame.
        }
    }
    return XR_SUCCESS;
}

// A wall-mounted display smooths the pose depth as the control panel says; the setting goes
// to the nodes only when it changes. It counts as sent only once the graph took it: a frame can
// end while the graph is not running (a server slower to start than the session's wait), and a
// value refused then would never arrive.
void OpenXrRuntime::SendDepthSmoothing() {
    if (!controlPanel) return;
    ControlPanelSettings settings;
    controlPanel->GetSettings(settings);
    if (!settings.isWallmount || settings.isDepthSmoothing == lastForce90Value) return;
    const std::uint8_t value = settings.isDepthSmoothing ? 1 : 0;
    if (native::SendSessionSetQuery(nativeSession, kForce90AlsoPoseKey, sizeof value, &value) == 0) {
        lastForce90Value = settings.isDepthSmoothing;
    }
}

XrResult OpenXrRuntime::xrEndFrame(XrSession, const XrFrameEndInfo* info) {
    TraceScope scope("OpenXrRuntime::", "xrEndFrame");
    if (info == nullptr || info->type != XR_TYPE_FRAME_END_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (info->layerCount > kMaxLayers) return XR_ERROR_LAYER_LIMIT_EXCEEDED;
    std::unique_lock frameLock(frameMutex);
    std::unique_lock swapchainLock(swapchainMutex);
    if (framesBegun == framesEnded) return XR_ERROR_CALL_ORDER_INVALID;
    {
        std::lock_guard lock(stateMutex);
        if (!sessionRunning || NotRunningState(sessionState)) return XR_ERROR_SESSION_NOT_RUNNING;
    }
    if (info->environmentBlendMode != blendModes[0]) return XR_ERROR_ENVIRONMENT_BLEND_MODE_UNSUPPORTED;
    if (ValidateTime(info->displayTime) != XR_SUCCESS) return XR_ERROR_TIME_INVALID;
    frameEndInProgress = true;
    FrameEndGuard guard(frameMutex, frameCondition, frameEndInProgress);
    frameLock.unlock();
    if (graphicsApi == kGraphicsD3D12) {
        graphics.WaitForApplicationQueue();
        for (const auto& [id, record] : swapchains) record.ShareReleasedD3D12Image();
    }
    if (displayWindow) displayWindow->ClearBackBuffer();
    SendDepthSmoothing();
    for (std::uint32_t i = 0; i < info->layerCount; ++i) {
        const XrCompositionLayerBaseHeader* layer = info->layers == nullptr ? nullptr : info->layers[i];
        if (layer == nullptr) return XR_ERROR_LAYER_INVALID;
        if (layer->type == XR_TYPE_COMPOSITION_LAYER_QUAD) {
            const auto& quad = *reinterpret_cast<const XrCompositionLayerQuad*>(layer);
            if (const XrResult r = SubmitQuadLayer(quad, info->displayTime); r != XR_SUCCESS) return r;
        } else if (layer->type == XR_TYPE_COMPOSITION_LAYER_PROJECTION) {
            bool endedEarly = false;
            const XrResult r = SubmitProjectionLayer(*reinterpret_cast<const XrCompositionLayerProjection*>(layer),
                                                     swapchainLock, endedEarly);
            if (r != XR_SUCCESS) return r;
            if (endedEarly) {
                swapchainLock.unlock();
                frameLock.lock();
                guard.Disarm();
                framesEnded = framesBegun.load();
                frameEndInProgress = false;
                frameCondition.notify_all();
                return XR_SUCCESS;
            }
        } else {
            // A layer type this runtime does not compose (no extension of it is offered).
            return XR_ERROR_LAYER_INVALID;
        }
    }
    swapchainLock.unlock();
    if (displayWindow) {
        TraceScope present("DisplayWindow::", "Present");
        displayWindow->Present();
    }
    frameLock.lock();
    guard.Disarm();
    framesEnded = framesBegun.load();
    frameEndInProgress = false;
    {
        std::lock_guard lock(stateMutex);
        UpdateSessionState(false);
    }
    frameFocused = true;
    frameVisible = true;
    frameCondition.notify_all();
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
