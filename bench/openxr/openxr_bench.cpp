// What an OpenGL application pays per OpenXR call on a running Deviceless session: locating
// the views, and ending a frame with one projection layer (copy to the runtime's textures and
// the compositor's submit into the 3840 x 2160 panel target).
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "support/gl_application.hpp"
#include "support/xr_environment.hpp"

namespace {

using namespace openxr_test;

struct RunningSession {
    explicit RunningSession(std::uint32_t width, std::uint32_t height) : width(width), height(height) {
        setenv("XR_RUNTIME_JSON", OPENXR_RUNTIME_MANIFEST, 1);
        // Full-length waits: a loaded machine may take a while to bring trackd's data up.
        environment = std::make_unique<XrEnvironment>("Deviceless", 100);
        app = std::make_unique<GlApplication>();
        app->CreateSession();
        XrReferenceSpaceCreateInfo spaceInfo{XR_TYPE_REFERENCE_SPACE_CREATE_INFO};
        spaceInfo.referenceSpaceType = XR_REFERENCE_SPACE_TYPE_LOCAL;
        spaceInfo.poseInReferenceSpace.orientation.w = 1.0f;
        xrCreateReferenceSpace(app->session, &spaceInfo, &space);
        XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
        info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT;
        info.format = GL_RGBA8;
        info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
        info.width = width;
        info.height = height;
        xrCreateSwapchain(app->session, &info, &swapchain);
        std::uint32_t count = 0;
        xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
        images.assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
        xrEnumerateSwapchainImages(swapchain, count, &count, reinterpret_cast<XrSwapchainImageBaseHeader*>(images.data()));
        const XrSessionBeginInfo begin{XR_TYPE_SESSION_BEGIN_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO};
        xrBeginSession(app->session, &begin);
        running = waitUntil(std::chrono::seconds(30), [&] {
            XrViewState viewState{XR_TYPE_VIEW_STATE};
            XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
            return Wait() && Locate(viewState, views) && viewState.viewStateFlags != 0xFFFFFFFFFFFFFFFCull &&
                   BeginAndEnd();
        });
    }
    ~RunningSession() {
        xrRequestExitSession(app->session);
        xrEndSession(app->session);
    }
    bool Wait() {
        state = {XR_TYPE_FRAME_STATE};
        return xrWaitFrame(app->session, nullptr, &state) == XR_SUCCESS;
    }
    bool Locate(XrViewState& viewState, XrView* views) {
        const XrViewLocateInfo locate{XR_TYPE_VIEW_LOCATE_INFO, nullptr, XR_VIEW_CONFIGURATION_TYPE_PRIMARY_STEREO,
                                      state.predictedDisplayTime, space};
        std::uint32_t count = 0;
        return xrLocateViews(app->session, &locate, &viewState, 2, &count, views) == XR_SUCCESS;
    }
    bool BeginAndEnd() {
        if (xrBeginFrame(app->session, nullptr) != XR_SUCCESS) return false;
        std::uint32_t index = 0;
        xrAcquireSwapchainImage(swapchain, nullptr, &index);
        const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
        xrWaitSwapchainImage(swapchain, &wait);
        const std::uint8_t colour[4] = {10, 200, 30, 255};
        glClearTexImage(images[index].image, 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
        xrReleaseSwapchainImage(swapchain, nullptr);
        XrCompositionLayerProjectionView views[2];
        for (auto& view : views) {
            view = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            view.pose.orientation.w = 1.0f;
            view.subImage.swapchain = swapchain;
            view.subImage.imageRect = {{0, 0}, {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}};
        }
        XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
        layer.space = space;
        layer.viewCount = 2;
        layer.views = views;
        const XrCompositionLayerBaseHeader* layers[] = {reinterpret_cast<XrCompositionLayerBaseHeader*>(&layer)};
        XrFrameEndInfo end{XR_TYPE_FRAME_END_INFO};
        end.displayTime = state.predictedDisplayTime;
        end.environmentBlendMode = XR_ENVIRONMENT_BLEND_MODE_OPAQUE;
        end.layerCount = 1;
        end.layers = layers;
        return xrEndFrame(app->session, &end) == XR_SUCCESS;
    }

    std::uint32_t width, height;
    std::unique_ptr<XrEnvironment> environment;
    std::unique_ptr<GlApplication> app;
    XrSpace space = XR_NULL_HANDLE;
    XrSwapchain swapchain = XR_NULL_HANDLE;
    std::vector<XrSwapchainImageOpenGLKHR> images;
    XrFrameState state{XR_TYPE_FRAME_STATE};
    bool running = false;
};

void BM_LocateViews(benchmark::State& state) {
    RunningSession session(64, 64);
    if (!session.running) return state.SkipWithError("the session did not start running");
    XrViewState viewState{XR_TYPE_VIEW_STATE};
    XrView views[2] = {{XR_TYPE_VIEW}, {XR_TYPE_VIEW}};
    for (auto _ : state) benchmark::DoNotOptimize(session.Locate(viewState, views));
}
BENCHMARK(BM_LocateViews);

// The whole frame (paced to 60 Hz by xrWaitFrame) and, as manual time, begin to end alone.
void BM_FrameLoop(benchmark::State& state) {
    const auto size = static_cast<std::uint32_t>(state.range(0));
    RunningSession session(size, size * 9 / 16);
    if (!session.running) return state.SkipWithError("the session did not start running");
    for (auto _ : state) {
        session.Wait();
        const auto start = std::chrono::steady_clock::now();
        if (!session.BeginAndEnd()) return state.SkipWithError("a frame failed");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_FrameLoop)->Arg(64)->Arg(1920)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
