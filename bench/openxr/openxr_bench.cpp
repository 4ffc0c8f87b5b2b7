// What an OpenGL application pays per OpenXR call on a running Deviceless session: locating
// the views, ending a frame with one projection layer (copy to the runtime's textures and the
// compositor's submit into the 3840 x 2160 panel target), and a whole hello_xr-like frame,
// headless and as an Xlib application whose frames the display window shows on a private
// Xvfb, beside the bare GL copy pass of the same size in the same run.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "gl_copy_pass.hpp"
#include "support/gl_application.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace {

using namespace openxr_test;

struct RunningSession {
    // `eyeSwapchains` 1: both views in one image, as the small cases; 2: one image per eye, as
    // hello_xr does.
    // `xDisplay` empty: a headless application, and no display window; otherwise an Xlib
    // application on that display, where the runtime opens its display window too.
    RunningSession(std::uint32_t width, std::uint32_t height, int eyeSwapchains = 1, const std::string& xDisplay = {})
        : width(width), height(height) {
        setenv("XR_RUNTIME_JSON", OPENXR_RUNTIME_MANIFEST, 1);
        if (xDisplay.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", xDisplay.c_str(), 1);
        }
        // Full-length waits: a loaded machine may take a while to bring trackd's data up.
        environment = std::make_unique<XrEnvironment>("Deviceless", 100);
        app = xDisplay.empty() ? std::make_unique<GlApplication>() : std::make_unique<GlApplication>(xDisplay);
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
    bool BeginAndEnd() { return Begin() && RenderEyes() && End(); }
    bool Begin() { return xrBeginFrame(app->session, nullptr) == XR_SUCCESS; }
    // Each eye: acquire, wait, render (a clear through a framebuffer, as a scene pass would
    // write it), release.
    bool RenderEyes() {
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
        return true;
    }
    bool End() {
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

// What hello_xr does per frame: wait, begin, render two eye images of half the panel's width
// (range 0: 3840 for the 3840 x 2160 panel, 1920 for 1080p), end with a projection layer.
// `xDisplay` as for RunningSession.
void HelloXrLikeFrames(benchmark::State& state, const std::string& xDisplay) {
    const auto width = static_cast<std::uint32_t>(state.range(0));
    RunningSession session(width / 2, width * 9 / 16, 2, xDisplay);
    if (!session.running) return state.SkipWithError("the session did not start running");
    // Where the frame goes, in ms per frame: the application's eye rendering is finished
    // before xrEndFrame, so that the end's share is the runtime's own (composition, weave,
    // display window).
    double stages[4] = {};
    const auto timed = [&](int stage, auto&& step) {
        const auto start = std::chrono::steady_clock::now();
        const bool ok = step();
        stages[stage] += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return ok;
    };
    for (auto _ : state) {
        if (!timed(0, [&] { return session.Wait(); }) || !timed(1, [&] { return session.Begin(); }) ||
            !timed(2, [&] { return session.RenderEyes() && (glFinish(), true); }) ||
            !timed(3, [&] { return session.End(); })) {
            return state.SkipWithError("a frame failed");
        }
    }
    state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    const char* names[4] = {"wait_ms", "begin_ms", "render_ms", "end_ms"};
    for (int stage = 0; stage < 4; ++stage) {
        state.counters[names[stage]] = benchmark::Counter(stages[stage], benchmark::Counter::kAvgIterations);
    }
}

void BM_HelloXrLikeFrame(benchmark::State& state) { HelloXrLikeFrames(state, {}); }
BENCHMARK(BM_HelloXrLikeFrame)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The same as an Xlib application, as hello_xr is: the display window shows each frame.
void BM_HelloXrLikeFrameOnX(benchmark::State& state) {
    const std::string display = vaxo::openxr::testing::VirtualDisplay::Shared().Name();
    if (display.empty()) return state.SkipWithError("Xvfb is not available");
    HelloXrLikeFrames(state, display);
}
BENCHMARK(BM_HelloXrLikeFrameOnX)->Arg(1920)->Arg(3840)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// The baselines: one plain GL copy of a texture of the panel's size (range 0 wide, 16:9) into
// another, finished; range 1: 0 as a copy of the image, 1 as a full-screen pass of a fragment
// program, as the runtime's own passes are.
void BM_BareGlCopyPass(benchmark::State& state) {
    const auto width = static_cast<GLsizei>(state.range(0)), height = width * 9 / 16;
    auto context = vaxo::platform::gl::GlContext::CreateSurfaceless();
    if (state.range(1) == 1) {
        vaxo::bench::GlCopyPass pass(width, height);
        for (auto _ : state) {
            pass.Run();
            glFinish();
        }
    } else {
        GLuint textures[2] = {};
        glGenTextures(2, textures);
        for (const GLuint texture : textures) {
            glBindTexture(GL_TEXTURE_2D, texture);
            glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
        }
        const std::uint8_t colour[4] = {10, 200, 30, 255};
        glClearTexImage(textures[0], 0, GL_RGBA, GL_UNSIGNED_BYTE, colour);
        for (auto _ : state) {
            glCopyImageSubData(textures[0], GL_TEXTURE_2D, 0, 0, 0, 0, textures[1], GL_TEXTURE_2D, 0, 0, 0, 0, width,
                               height, 1);
            glFinish();
        }
        glDeleteTextures(2, textures);
    }
    state.counters["copies_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BareGlCopyPass)->ArgsProduct({{1920, 3840}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
