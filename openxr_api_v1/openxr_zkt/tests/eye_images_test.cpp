// A projection layer of two eye swapchains on the deviceless compositor: the eyes reach the
// compositor as they are (the opaque frame) or copied side by side first (the blended frame, whose
// submit takes one image), and the display window shows the same woven panel either way.
#include <epoxy/gl.h>
#include <openxr/openxr.h>

#include <array>
#include <cstdlib>
#include <cstdint>
#include <vector>

#include "platform/window/window_swap_chain.hpp"
#include "support/action_helpers.hpp"
#include "support/gl_application.hpp"
#include "support/green_panel.hpp"
#include "support/painted_frame.hpp"
#include "support/xr_environment.hpp"
#include "virtual_display.hpp"

namespace openxr_test {
namespace {

namespace win = vaxo::platform::window;

// Eyes of half the panel's width: one texel per panel pixel, so that every column counts.
constexpr std::int32_t kEyeWidth = 1920, kEyeHeight = 1080;
constexpr int kBands = 4;

// Band colours, left eye first, each channel well apart from the others and from black.
constexpr std::array<std::array<float, 4>, 2 * kBands> kBandColours{{{1.0f, 0.0f, 0.0f, 1.0f},
                                                                     {0.0f, 1.0f, 0.0f, 1.0f},
                                                                     {0.0f, 0.0f, 1.0f, 1.0f},
                                                                     {1.0f, 1.0f, 0.0f, 1.0f},
                                                                     {0.0f, 1.0f, 1.0f, 1.0f},
                                                                     {1.0f, 0.0f, 1.0f, 1.0f},
                                                                     {1.0f, 1.0f, 1.0f, 1.0f},
                                                                     {1.0f, 0.5f, 0.0f, 1.0f}}};

class TwoEyeSession {
public:
    TwoEyeSession(const std::string& display, std::int64_t format) : app(display) {
        if (app.CreateSession() != XR_SUCCESS) return;
        space = LocalSpace(app.session);
        XrSwapchainCreateInfo info{XR_TYPE_SWAPCHAIN_CREATE_INFO};
        info.usageFlags = XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT | XR_SWAPCHAIN_USAGE_SAMPLED_BIT;
        info.format = format;
        info.sampleCount = info.faceCount = info.arraySize = info.mipCount = 1;
        info.width = kEyeWidth;
        info.height = kEyeHeight;
        for (int eye = 0; eye < 2; ++eye) {
            EXPECT_EQ(xrCreateSwapchain(app.session, &info, &swapchains[eye]), XR_SUCCESS);
            std::uint32_t count = 0;
            xrEnumerateSwapchainImages(swapchains[eye], 0, &count, nullptr);
            images[eye].assign(count, {XR_TYPE_SWAPCHAIN_IMAGE_OPENGL_KHR});
            xrEnumerateSwapchainImages(swapchains[eye], count, &count,
                                       reinterpret_cast<XrSwapchainImageBaseHeader*>(images[eye].data()));
            views[eye] = {XR_TYPE_COMPOSITION_LAYER_PROJECTION_VIEW};
            views[eye].pose.orientation.w = 1.0f;
            views[eye].subImage.swapchain = swapchains[eye];
            views[eye].subImage.imageRect = {{0, 0}, {kEyeWidth, kEyeHeight}};
        }
        glGenFramebuffers(1, &framebuffer);
        BeginFocused(app.session);
        ready = true;
    }
    ~TwoEyeSession() { glDeleteFramebuffers(1, &framebuffer); }

    // One frame whose eyes show their bands, ended opaque or blended; then the window's pixels.
    std::vector<std::byte> Frame(bool blended, const std::string& display, std::uintptr_t window) {
        XrFrameState state{XR_TYPE_FRAME_STATE};
        if (xrWaitFrame(app.session, nullptr, &state) != XR_SUCCESS || xrBeginFrame(app.session, nullptr) != XR_SUCCESS)
            return {};
        for (int eye = 0; eye < 2; ++eye) PaintBands(eye);
        XrCompositionLayerProjection layer{XR_TYPE_COMPOSITION_LAYER_PROJECTION};
        layer.layerFlags = blended ? XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT : 0;
        layer.space = space;
        layer.viewCount = 2;
        layer.views = views;
        if (EndFrame(app.session, state.predictedDisplayTime,
                     {reinterpret_cast<const XrCompositionLayerBaseHeader*>(&layer)}) != XR_SUCCESS) {
            return {};
        }
        return win::CaptureWindow(display, window, windowWidth, windowHeight);
    }

    GlApplication app;
    bool ready = false;
    XrSpace space = XR_NULL_HANDLE;
    XrSwapchain swapchains[2] = {};
    std::vector<XrSwapchainImageOpenGLKHR> images[2];
    XrCompositionLayerProjectionView views[2];
    GLuint framebuffer = 0;
    std::uint32_t windowWidth = 0, windowHeight = 0;

private:
    void PaintBands(int eye) {
        std::uint32_t index = 0;
        xrAcquireSwapchainImage(swapchains[eye], nullptr, &index);
        const XrSwapchainImageWaitInfo wait{XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO, nullptr, XR_INFINITE_DURATION};
        xrWaitSwapchainImage(swapchains[eye], &wait);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, images[eye][index].image, 0);
        glEnable(GL_SCISSOR_TEST);
        for (int band = 0; band < kBands; ++band) {
            glScissor(band * kEyeWidth / kBands, 0, kEyeWidth / kBands, kEyeHeight);
            glClearBufferfv(GL_COLOR, 0, kBandColours[std::size_t(eye * kBands + band)].data());
        }
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glFinish();
        xrReleaseSwapchainImage(swapchains[eye], nullptr);
    }
};

// The pixel (BGRA) of the window at (x, y).
std::array<int, 3> PixelAt(const std::vector<std::byte>& pixels, std::uint32_t width, std::uint32_t x, std::uint32_t y) {
    const std::size_t i = (std::size_t(y) * width + x) * 4;
    return {int(pixels[i + 2]), int(pixels[i + 1]), int(pixels[i])};
}

class EyeImages : public ::testing::TestWithParam<std::int64_t> {};

TEST_P(EyeImages, TwoSwapchainsShowTheSamePanelAsTheirSideBySideCopy) {
    REQUIRE_VIRTUAL_DISPLAY(display);
    setenv("DISPLAY", display.c_str(), 1);  // where the runtime opens its display window
    // Full-length waits between the runtime and trackd: a loaded machine may be slow to start it.
    XrEnvironment environment("Deviceless", 100);
    TwoEyeSession session(display, GetParam());
    ASSERT_TRUE(session.ready);
    const std::optional<std::uintptr_t> window = win::FindWindowByTitle(display, kWindowTitle);
    ASSERT_TRUE(window.has_value());
    // The compositor draws once trackd's data are there: until then the window stays black.
    std::vector<std::byte> copied;
    const bool drawn = waitUntil(std::chrono::seconds(90), [&] {
        copied = session.Frame(true, display, *window);
        return !copied.empty() && PixelAt(copied, session.windowWidth, 0, session.windowHeight / 2)[0] > 200;
    });
    ASSERT_TRUE(drawn);
    const std::vector<std::byte> direct = session.Frame(false, display, *window);
    ASSERT_EQ(direct.size(), copied.size());
    // Every band in its place: the left eye over the window's left half, the right eye over the right.
    const std::uint32_t w = session.windowWidth, y = session.windowHeight / 2;
    for (int band = 0; band < 2 * kBands; ++band) {
        const std::uint32_t x = (2 * std::uint32_t(band) + 1) * w / (4 * kBands);
        const auto& colour = kBandColours[std::size_t(band)];
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(PixelAt(direct, w, x, y)[std::size_t(c)] > 100, colour[std::size_t(c)] > 0.2f)
                << "band " << band << " channel " << c;
        }
    }
    std::size_t differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i) differing += direct[i] != copied[i];
    EXPECT_EQ(differing, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, EyeImages, ::testing::Values(GL_RGBA8, GL_SRGB8_ALPHA8),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                             return info.param == GL_RGBA8 ? std::string("Unorm") : std::string("Srgb");
                         });

}  // namespace
}  // namespace openxr_test
