// What an OpenGL application pays per OpenXR call on a running Deviceless session: locating
// the views, ending a frame with one projection layer (copy to the runtime's textures and the
// compositor's submit into the 3840 x 2160 panel target), and a whole hello_xr-like frame
// beside the bare GL copy pass of the panel's size in the same run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "support/gl_application.hpp"
#include "support/xr_environment.hpp"

namespace {

using namespace openxr_test;

struct RunningSession {
    // `eyeSwapchains` 1: both views in one image, as the small cases; 2: one image per eye, as
    // hello_xr does.
    RunningSession(std::uint32_t width, std::uint32_t height, int eyeSwapchains = 1) : width(width), height(height) {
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
        for (int eye = 0; eye < eyeSwapchains; ++eye) {
            XrSwapchain swapchain = XR_NULL_HANDLE;
            xrCreateSwapchain(app->session, &info, &swapchain);
            std::uint32_t count = 0;
            xrEnumerateSwapchainImages(swapchain, 0, &count, nullptr);
            std::vector<XrSwapchainImageOpenGLKHR> eyeImages(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
            xrEnumerateSwapchainImages(swapchain, count, &count,
                                       reinterpret_cast<XrSwapchainImageBaseHeader*>(eyeImages.data()));
            swapchains.push_back(swapchain);
            images.push_back(std::move(eyeImages));
        }
        glGenFramebuffers(1, &framebuffer);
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
        glDeleteFramebuffers(1, &framebuffer);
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
        // Each eye: acquire, wait, render (a clear through a framebuffer, as a scene pass
        // would write it), release.
        for (std::size_t eye = 0; eye < swapchains.size(); ++eye) {
            std::uint32_t index = 0;
            xrAcquireSwapchainImage(swapchains[eye], nullptr, &index);
            const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
            xrWaitSwapchainImage(swapchains[eye], &wait);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, images[eye][index].image, 0);
            glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
            glClearColor(0.04f, 0.8f, 0.12f + 0.5f * static_cast<float>(eye), 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            xrReleaseSwapchainImage(swapchains[eye], nullptr);
        }
        XrCompositionLayerProjectionView views[2];
        for (std::size_t eye = 0; eye < 2; ++eye) {
            views[eye] = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            views[eye].pose.orientation.w = 1.0f;
            views[eye].subImage.swapchain = swapchains[std::min(eye, swapchains.size() - 1)];
            views[eye].subImage.imageRect = {{0, 0},
                                             {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)}};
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
    std::vector<XrSwapchain> swapchains;
    std::vector<std::vector<XrSwapchainImageOpenGLKHR>> images;
    GLuint framebuffer = 0;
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

constexpr std::uint32_t kPanelWidth = 3840;
constexpr std::uint32_t kPanelHeight = 2160;

// What hello_xr does per frame at the panel's size: wait, begin, render two 1920 x 2160 eye
// images, end with a projection layer (the runtime presents its display window in it).
void BM_HelloXrLikeFrame(benchmark::State& state) {
    RunningSession session(kPanelWidth / 2, kPanelHeight, 2);
    if (!session.running) return state.SkipWithError("the session did not start running");
    for (auto _ : state) {
        session.Wait();
        if (!session.BeginAndEnd()) return state.SkipWithError("a frame failed");
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HelloXrLikeFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The baseline: one plain GL copy of a panel-size RGBA8 texture into another, finished.
void BM_BareGlCopyPass(benchmark::State& state) {
    auto context = vaxo::platform::gl::GlContext::CreateSurfaceless();
    GLuint textures[2] = {};
    glGenTextures(2, textures);
    for (const GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, kPanelWidth, kPanelHeight);
    }
    const std::uint8_t colour[4] = {10, 200, 30, 255};
    glClearTexImage(textures[0], 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
    for (auto _ : state) {
        glCopyImageSubData(textures[0], GL_TEXTURE_2D, 0, 0, 0, 0, textures[1], GL_TEXTURE_2D, 0, 0, 0, 0, kPanelWidth,
                           kPanelHeight, 1);
        glFinish();
    }
    glDeleteTextures(2, textures);
    state.counters["copies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGlCopyPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
