/*
 * Drives DisplayWindow on a virtual X display and checks it from two sides: texels read from its
 * back buffer, and the attributes and pixels the X server reports. A typical test builds a window
 * with MakeWindow, opens it through StartAsSwapchain, clears, draws SolidTexture views and
 * compares texels with ExpectColour; PresentAndCapture goes on to the shown pixels. FakePanel
 * stands behind the hooks as the control panel, and PressAltS sends the shortcut. Mapping and key
 * handling are asynchronous, so tests wait before they look. The last two tests need no window and
 * cover CheckHResult and the projection matrix.
 */
#include "openxr_zkt/display_window.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d11/d3d11.hpp"
#include "glx_application.hpp"
#include "platform/os/process.hpp"
#include "platform/window/native_window.hpp"
#include "platform/window/window_swap_chain.hpp"
#include "virtual_display.hpp"

namespace vaxo::openxr {
namespace {

using platform::dxgi::Format;
using testing::WaitFor;
namespace win = platform::window;

// Goes into readyPollInterval of the configurations built here, so that waiting for a window to
// become ready costs the tests little time.
constexpr std::chrono::milliseconds kFastPoll{5};

// Channels are ints in the range 0 to 255 rather than bytes, so that -1 can mean "no colour given"
// in SolidTexture and differences in ExpectColour cannot wrap.
struct Rgba {
    int r, g, b, a;
};

// A negative red in bottomRowsColour, the default, means one colour throughout. Otherwise the rows
// from height / 2 down take the second colour: with height 64, rows 0 to 31 get `colour` and rows
// 32 to 63 the other. A failed creation is recorded as a test failure but does not stop the
// caller.
RefPtr<d3d::ShaderResourceView> SolidTexture(d3d::Device* device, std::uint32_t width, std::uint32_t height,
                                             Rgba colour, Rgba bottomRowsColour = {-1, 0, 0, 0}) {
    // Widened before multiplying, so the byte count is not computed in 32 bits.
    std::vector<std::uint8_t> texels(std::size_t(width) * height * 4);
    for (std::uint32_t y = 0; y < height; ++y) {
        const Rgba c = (bottomRowsColour.r >= 0 && y >= height / 2) ? bottomRowsColour : colour;
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* t = &texels[(std::size_t(y) * width + x) * 4];
            t[0] = std::uint8_t(c.r);
            t[1] = std::uint8_t(c.g);
            t[2] = std::uint8_t(c.b);
            t[3] = std::uint8_t(c.a);
        }
    }
    d3d::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = Format::R8G8B8A8Unorm;
    desc.bindFlags = d3d::kBindShaderResource;
    // The row pitch is width * 4 because the texels are packed without padding between rows.
    d3d::SubresourceData data{texels.data(), width * 4};
    RefPtr<d3d::Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(desc, &data, texture), 0);
    RefPtr<d3d::ShaderResourceView> view;
    EXPECT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, view), 0);
    return view;
}

// B, G, R, A of a B8G8R8A8 texel.
Rgba TexelAt(d3d::Texture2D* texture, std::uint32_t x, std::uint32_t y) {
    // The index assumes rows of exactly width * 4 bytes and checks no bounds, so x and y must lie
    // inside the texture. Bytes 2 and 0 are swapped on return, which lets callers compare in R, G,
    // B, A order whatever the storage order.
    const std::byte* t = texture->Bytes().data() + (std::size_t(y) * texture->GetDesc().width + x) * 4;
    return {int(t[2]), int(t[1]), int(t[0]), int(t[3])};
}
// The same addressing for textures stored as R8G8B8A8, such as the canvas of the quad test; using
// TexelAt there would exchange red and blue.
Rgba RgbaTexelAt(d3d::Texture2D* texture, std::uint32_t x, std::uint32_t y) {
    const std::byte* t = texture->Bytes().data() + (std::size_t(y) * texture->GetDesc().width + x) * 4;
    return {int(t[0]), int(t[1]), int(t[2]), int(t[3])};
}

// Allows a difference of 2 per channel for rounding in sampling and blending. The checks are
// non-fatal, so one wrong texel reports all of its wrong channels, with `where` telling the probes
// apart.
void ExpectColour(const Rgba& actual, const Rgba& expected, const char* where) {
    EXPECT_NEAR(actual.r, expected.r, 2) << where;
    EXPECT_NEAR(actual.g, expected.g, 2) << where;
    EXPECT_NEAR(actual.b, expected.b, 2) << where;
    EXPECT_NEAR(actual.a, expected.a, 2) << where;
}

// Supplies the display name and a device made anew for each test, so debug messages left on one
// test's device cannot show up in another's.
class DisplayWindowTest : public ::testing::Test {
protected:
    // An empty name means there is no X server to test against. GTEST_SKIP returns from here at
    // once, so device_ stays null, and the test body is then not run.
    void SetUp() override {
        display_ = testing::VirtualDisplay::Shared().Name();
        if (display_.empty()) GTEST_SKIP() << "Xvfb (" << testing::kXvfbPath << ") is not installed or did not start";
        device_ = d3d::CreateDevice();
    }

    // The rectangle holds edges, not a size: {100, 50, 740, 410} is 640 wide and 360 high. Hooks
    // left empty suit tests that send no keys. The callers open the window afterwards with
    // StartAsSwapchain.
    std::unique_ptr<DisplayWindow> MakeWindow(DesktopRect rect, DisplayWindowHooks hooks = {},
                                              std::filesystem::path libraryFolder = {}) {
        DisplayWindowConfig config;
        config.displayRect = rect;
        config.displayName = display_;
        config.libraryFolder = std::move(libraryFolder);
        config.readyPollInterval = kFastPoll;
        return std::make_unique<DisplayWindow>(config, std::move(hooks));
    }

    // As xrCreateSwapchain does for a Direct3D 11 session; `device` null: the fixture's.
    void StartAsSwapchain(DisplayWindow& window, bool opengl = false, d3d::Device* device = nullptr) {
        if (device == nullptr) device = device_.get();
        window.StartForSwapchain(device);
        // The two guards make the helper repeatable: a second swapchain on the same window keeps
        // the buffers it finds.
        if (!window.HasGammaBuffers()) window.CreateGammaBuffers(device);
        // `opengl` counts only when the flip buffer is created here. A call on a window that
        // already has one leaves the earlier orientation in place, so a test of both orientations
        // needs a window for each.
        if (!window.HasFlipBuffer()) window.CreateFlipBuffer(device, opengl);
    }

    // One frame of `view` fitted into the mapped window, and what the window shows then.
    std::vector<std::byte> PresentAndCapture(DisplayWindow& window, d3d::ShaderResourceView* view,
                                             std::uint32_t& width, std::uint32_t& height) {
        // X refuses to read the image of an unmapped window, so the capture has to wait for the
        // mapping. EXPECT is used because the fatal ASSERT form cannot stand in a function that
        // returns a value.
        EXPECT_TRUE(WaitFor([&] {
            const auto a = win::QueryWindow(display_, window.WindowHandle());
            return a && a->mapped;
        }));
        // Clearing comes first because a fitted texture smaller than the window leaves the texels
        // around it untouched, and the previous frame would remain there.
        window.ClearBackBuffer();
        window.DrawToWindow(view, 0, false, DrawMode::Fit, RowMatrix::Identity());
        window.Present();
        // Width and height are filled in by the capture, so callers check them before they index
        // the returned bytes.
        return win::CaptureWindow(display_, window.WindowHandle(), width, height);
    }

    std::string display_;
    RefPtr<d3d::Device> device_;
};

// Takes one window through its whole life: 740 - 100 = 640 and 410 - 50 = 360 give the size, a
// second swapchain must find the same handle, and closing must remove the window from the server
// as well as from the object.
TEST_F(DisplayWindowTest, FirstSwapchainOpensOneBorderlessWindowOverTheDisplayRectangle) {
    auto window = MakeWindow({100, 50, 740, 410});
    StartAsSwapchain(*window);
    ASSERT_TRUE(window->Started());
    ASSERT_TRUE(window->Ready());
    // Kept aside because WindowHandle() is 0 after the close, while the last query has to ask the
    // server about this very window.
    const auto handle = window->WindowHandle();
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(window->Width(), 640);
    EXPECT_EQ(window->Height(), 360);
    ASSERT_TRUE(WaitFor([&] {
        const auto a = win::QueryWindow(display_, handle);
        return a && a->mapped;
    }));
    // Dereferenced without a check below, which holds because the wait above has just seen the
    // window exist and be mapped.
    const auto attributes = win::QueryWindow(display_, handle);
    EXPECT_EQ(attributes->title, "OpenXR for ZKT Display Window");
    EXPECT_EQ(attributes->className, "OpenXR for ZKT Display Window Class");
    EXPECT_EQ(attributes->x, 100);
    EXPECT_EQ(attributes->y, 50);
    EXPECT_EQ(attributes->width, 640);
    EXPECT_EQ(attributes->height, 360);
    EXPECT_TRUE(attributes->borderless);

    // Further swapchains of the session keep the window.
    StartAsSwapchain(*window);
    EXPECT_EQ(window->WindowHandle(), handle);

    window->CloseDisplayWindow();
    EXPECT_FALSE(window->Started());
    EXPECT_FALSE(window->ThreadRunning());
    EXPECT_EQ(window->WindowHandle(), 0u);
    EXPECT_FALSE(win::QueryWindow(display_, handle).has_value());
    EXPECT_EQ(window->BackBuffer(), nullptr);
}

// Contrasts the two ways a session ends. ClearStarted lowers the flag but leaves window and back
// buffer, so the next start finds the same handle; CloseDisplayWindow gives everything up, so the
// next start has to build thread, window and buffers again.
TEST_F(DisplayWindowTest, EndSessionKeepsTheWindowAndDestroySessionOpensANewOne) {
    auto window = MakeWindow({0, 0, 320, 200});
    StartAsSwapchain(*window);
    const auto first = window->WindowHandle();
    window->ClearStarted();
    EXPECT_FALSE(window->Started());
    StartAsSwapchain(*window);
    EXPECT_TRUE(window->Started());
    EXPECT_EQ(window->WindowHandle(), first);
    EXPECT_NE(window->BackBuffer(), nullptr);

    window->CloseDisplayWindow();
    StartAsSwapchain(*window);
    EXPECT_TRUE(window->ThreadRunning());
    // Compared with 0 rather than with `first`, since the server may hand out the same number
    // again for a new window.
    EXPECT_NE(window->WindowHandle(), 0u);
    EXPECT_NE(window->BackBuffer(), nullptr);
    EXPECT_TRUE(window->HasGammaBuffers());
}

// A plain TEST without the fixture, so it runs even where no virtual display can be started. Both
// rectangles must end in the same state: marked as started, yet with no ready window, no thread
// and no back buffer, and still closable.
TEST(DisplayWindowWithoutDisplay, AWindowThatCannotBeCreatedDoesNotHoldUpTheSwapchain) {
    for (const DesktopRect rect : {DesktopRect{0, 0, 640, 360}, DesktopRect{0, 0, 0, 0}}) {
        DisplayWindowConfig config;
        config.displayRect = rect;
        // No X server listens on this display; an empty rectangle cannot make a window either.
        config.displayName = rect.right > 0 ? ":65000" : testing::VirtualDisplay::Shared().Name();
        config.readyPollInterval = kFastPoll;
        DisplayWindow window(config, {});
        auto device = d3d::CreateDevice();
        window.StartForSwapchain(device.get());
        // Started and Ready are separate: the start counts as done although no window came of it,
        // which is what lets the swapchain go on.
        EXPECT_TRUE(window.Started());
        EXPECT_FALSE(window.Ready());
        EXPECT_FALSE(window.ThreadRunning());
        EXPECT_EQ(window.BackBuffer(), nullptr);
        window.CloseDisplayWindow();
        EXPECT_FALSE(window.Started());
    }
}

TEST_F(DisplayWindowTest, OwnerWindowFromTheApplicationHoldsTheDisplayWindow) {
    win::WindowCreateInfo appInfo;
    appInfo.displayName = display_;
    appInfo.title = "application";
    appInfo.width = 100;
    appInfo.height = 100;
    // Declared before the display window and therefore destroyed after it, so the owner exists for
    // as long as the window that refers to it.
    auto app = win::NativeWindow::Create(appInfo);
    // Filled in by hand because MakeWindow has no parameter for the owner window.
    DisplayWindowConfig config;
    config.displayRect = {0, 0, 160, 90};
    config.displayName = display_;
    config.ownerWindow = app->Handle();
    config.readyPollInterval = kFastPoll;
    DisplayWindow window(config, {});
    window.StartForSwapchain(device_.get());
    // The relation is read back from the X server, where ownership appears as the transient-for
    // property of the owned window.
    const auto attributes = win::QueryWindow(display_, window.WindowHandle());
    ASSERT_TRUE(attributes.has_value());
    EXPECT_EQ(attributes->transientFor, app->Handle());
}

// The right and bottom edges are exclusive: the last covered texel is at right - 1, bottom - 1.
struct FitCase {
    std::uint32_t width, height;
    std::int32_t left, top, right, bottom;  // where the texture lands in a 400 x 200 window
};

// The offset is half the difference, rounded down. For 100 x 50 that is (400 - 100) / 2 = 150 and
// (200 - 50) / 2 = 75. For 101 x 51 the halves 149.5 and 74.5 become 149 and 74, so the far edges
// are 149 + 101 = 250 and 74 + 51 = 125.
TEST_F(DisplayWindowTest, FitModeCentresANarrowerTextureAtItsOwnSizeAndStretchesAWiderOne) {
    auto window = MakeWindow({0, 0, 400, 200});
    StartAsSwapchain(*window);
    // Fatal, because without shaders nothing is drawn and each case below would fail for that one
    // reason.
    ASSERT_TRUE(window->HasShaders());
    const FitCase cases[] = {
        {100, 50, 150, 75, 250, 125},  // centred, own size
        {101, 51, 149, 74, 250, 125},  // odd differences: whole-pixel offsets
        {400, 100, 0, 0, 400, 200},    // as wide as the window: the whole window
        {800, 400, 0, 0, 400, 200},
    };
    for (const FitCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        const auto view = SolidTexture(device_.get(), c.width, c.height, {255, 0, 0, 255});
        window->ClearBackBuffer();
        window->DrawToWindow(view.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
        auto* back = window->BackBuffer();
        // Two opposite corners of the expected rectangle fix its position and size together; the
        // probes just outside then show that it reaches no further.
        ExpectColour(TexelAt(back, std::uint32_t(c.left), std::uint32_t(c.top)), {255, 0, 0, 255}, "first texel");
        ExpectColour(TexelAt(back, std::uint32_t(c.right - 1), std::uint32_t(c.bottom - 1)), {255, 0, 0, 255},
                     "last texel");
        // Textures that fill the window have no outside to probe: left - 1 would be -1, which
        // turns into a huge unsigned coordinate beyond the buffer.
        if (c.left > 0) {
            ExpectColour(TexelAt(back, std::uint32_t(c.left - 1), std::uint32_t(c.top)), {0, 0, 0, 0}, "left of it");
            ExpectColour(TexelAt(back, std::uint32_t(c.right), std::uint32_t(c.bottom - 1)), {0, 0, 0, 0},
                         "right of it");
        }
    }
}

// The 200 texel wide window splits between x = 99 and x = 100, so probes on both sides catch a
// boundary that is off by one. Rows 0 and 99 are probed in the filled half to show that the 50 x
// 50 texture is stretched over the full height.
TEST_F(DisplayWindowTest, HalfModesDrawIntoOneHalfOfTheWindow) {
    auto window = MakeWindow({0, 0, 200, 100});
    StartAsSwapchain(*window);
    const auto view = SolidTexture(device_.get(), 50, 50, {0, 255, 0, 255});
    window->ClearBackBuffer();
    window->DrawToWindow(view.get(), 0, false, DrawMode::RightHalf, RowMatrix::Identity());
    ExpectColour(TexelAt(window->BackBuffer(), 99, 50), {0, 0, 0, 0}, "left half");
    ExpectColour(TexelAt(window->BackBuffer(), 100, 0), {0, 255, 0, 255}, "right half");
    // Without this clear the right half drawn before would still be green.
    window->ClearBackBuffer();
    window->DrawToWindow(view.get(), 0, false, DrawMode::LeftHalf, RowMatrix::Identity());
    ExpectColour(TexelAt(window->BackBuffer(), 0, 99), {0, 255, 0, 255}, "left half");
    ExpectColour(TexelAt(window->BackBuffer(), 100, 50), {0, 0, 0, 0}, "right half");
}

TEST_F(DisplayWindowTest, TheTransformPlacesTheQuadThroughTheWindowsViewProjection) {
    auto window = MakeWindow({0, 0, 400, 200});
    StartAsSwapchain(*window);
    const auto view = SolidTexture(device_.get(), 400, 200, {255, 255, 0, 255});
    // Pushed back until the unit quad spans the full height: cot(0.275) - 0.1 in front of the
    // eye; it is then 1.7777778 times narrower than the window's aspect allows (56.25 %).
    RowMatrix model = RowMatrix::Identity();
    // The translation sits in row 3 because points are row vectors. The eye is at z = -0.1, so the
    // quad ends up cot(0.275), about 3.54, away and its top edge lands at exactly 1 in clip space
    // after the division.
    model.m[3][2] = 1.0f / std::tan(0.275f) - 0.1f;
    window->ClearBackBuffer();
    window->DrawToWindow(view.get(), 0, true, DrawMode::Fit, model);
    ExpectColour(TexelAt(window->BackBuffer(), 200, 100), {255, 255, 0, 255}, "centre");
    // Half the width is 0.5625 of 200 texels, or 112.5, so the quad covers about 87.5 to 312.5.
    // The probes at 90 and 85 enclose the left edge, and 314 lies just past the right one.
    ExpectColour(TexelAt(window->BackBuffer(), 90, 100), {255, 255, 0, 255}, "inside the left edge");
    ExpectColour(TexelAt(window->BackBuffer(), 85, 100), {0, 0, 0, 0}, "outside the left edge");
    ExpectColour(TexelAt(window->BackBuffer(), 314, 100), {0, 0, 0, 0}, "outside the right edge");
    // Without the transform flag the same matrix is not applied.
    window->ClearBackBuffer();
    window->DrawToWindow(view.get(), 0, false, DrawMode::Fit, model);
    // At x = 5 the transformed quad would have left black; the texture as large as the window
    // covers it when the matrix is ignored.
    ExpectColour(TexelAt(window->BackBuffer(), 5, 100), {255, 255, 0, 255}, "whole window");
}

struct BlendCase {
    std::uint64_t flags;
    Rgba expected;  // half-transparent red drawn over opaque blue
};

// Red has alpha 128, so blue keeps 255 * 127 / 255 = 127 wherever blending takes place.
// Premultiplied adds red as it is, 255; straight alpha scales it first to 255 * 128 / 255 = 128.
// Without the source alpha flag red replaces blue and brings its own alpha of 128, and the
// unpremultiplied flag alone changes nothing about that.
TEST_F(DisplayWindowTest, LayerFlagsChooseOpaquePremultipliedOrStraightAlphaBlending) {
    auto window = MakeWindow({0, 0, 64, 64});
    StartAsSwapchain(*window);
    const auto blue = SolidTexture(device_.get(), 64, 64, {0, 0, 255, 255});
    const auto red = SolidTexture(device_.get(), 64, 64, {255, 0, 0, 128});
    const BlendCase cases[] = {
        {0, {255, 0, 0, 128}},
        {kLayerUnpremultipliedAlpha, {255, 0, 0, 128}},
        {kLayerBlendTextureSourceAlpha, {255, 0, 127, 255}},
        {kLayerBlendTextureSourceAlpha | kLayerUnpremultipliedAlpha, {128, 0, 127, 255}},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << c.flags);
        window->ClearBackBuffer();
        // Drawn with flags 0, which overwrites, so each case blends over the same opaque blue.
        window->DrawToWindow(blue.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
        window->DrawToWindow(red.get(), c.flags, false, DrawMode::Fit, RowMatrix::Identity());
        ExpectColour(TexelAt(window->BackBuffer(), 32, 32), c.expected, "centre");
    }
}

TEST_F(DisplayWindowTest, OpenGlSessionsFlipTheTextureVertically) {
    for (const bool opengl : {false, true}) {
        SCOPED_TRACE(opengl ? "OpenGL" : "Direct3D");
        // A new window for each pass, because the flip buffer keeps the orientation it was created
        // with.
        auto window = MakeWindow({0, 0, 64, 64});
        StartAsSwapchain(*window, opengl);
        // Red fills rows 0 to 31 and green rows 32 to 63. A vertical flip therefore exchanges the
        // colours at rows 2 and 61, both well away from the boundary.
        const auto view = SolidTexture(device_.get(), 64, 64, {255, 0, 0, 255}, {0, 255, 0, 255});
        window->ClearBackBuffer();
        window->DrawToWindow(view.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
        const Rgba red{255, 0, 0, 255}, green{0, 255, 0, 255};
        ExpectColour(TexelAt(window->BackBuffer(), 10, 2), opengl ? green : red, "top");
        ExpectColour(TexelAt(window->BackBuffer(), 10, 61), opengl ? red : green, "bottom");
    }
}

TEST_F(DisplayWindowTest, MissingShaderFilesLeaveClearedFramesWithoutAnError) {
    // The process id keeps test runs side by side from sharing the folder, and it holds nothing,
    // so the window finds no shader files there.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("xrwin-noshaders-" + std::to_string(platform::currentProcessId())) / "lib";
    std::filesystem::create_directories(folder);
    auto window = MakeWindow({0, 0, 64, 64}, {}, folder);
    StartAsSwapchain(*window);
    EXPECT_TRUE(window->Started());
    EXPECT_FALSE(window->HasShaders());
    ASSERT_NE(window->BackBuffer(), nullptr);
    const auto view = SolidTexture(device_.get(), 64, 64, {255, 255, 255, 255});
    window->ClearBackBuffer();
    // Drawing without shaders has to do nothing quietly: the back buffer exists and stays as
    // cleared, and the device must not have logged a message either.
    EXPECT_NO_THROW(window->DrawToWindow(view.get(), 0, false, DrawMode::Fit, RowMatrix::Identity()));
    EXPECT_NO_THROW(window->Present());
    ExpectColour(TexelAt(window->BackBuffer(), 32, 32), {0, 0, 0, 0}, "centre");
    EXPECT_TRUE(device_->DebugMessages().empty());
    // Removes the parent, since create_directories made both levels.
    std::filesystem::remove_all(folder.parent_path());
}

TEST_F(DisplayWindowTest, PresentShowsTheBackBufferInTheWindow) {
    auto window = MakeWindow({0, 0, 96, 48});
    StartAsSwapchain(*window);
    const auto view = SolidTexture(device_.get(), 96, 48, {10, 200, 30, 255});
    std::uint32_t width = 0, height = 0;
    const auto pixels = PresentAndCapture(*window, view.get(), width, height);
    ASSERT_EQ(width, 96u);
    ASSERT_EQ(height, 48u);
    // The centre of 96 x 48 is column 48 of row 24, so the offset is (24 * 96 + 48) * 4 = 9408
    // bytes. The three channels follow as blue, green, red, and they are compared exactly because
    // no blending is involved.
    const std::byte* centre = pixels.data() + (std::size_t(24) * 96 + 48) * 4;
    EXPECT_EQ(int(centre[2]), 10);
    EXPECT_EQ(int(centre[1]), 200);
    EXPECT_EQ(int(centre[0]), 30);
}

struct PresentCase {
    const char* name;
    bool applicationShareGroup;  // false: the device's own surfaceless context
};

TEST_F(DisplayWindowTest, PresentShowsEveryTexelDrawnInTheApplicationsShareGroupOrElseFromACpuCopy) {
    for (const PresentCase& c : {PresentCase{"own surfaceless context", false},
                                 PresentCase{"Xlib application's share group", true}}) {
        SCOPED_TRACE(c.name);
        // Declared ahead of the device, view and window, so it is destroyed after them and its
        // share group outlasts the objects made in it.
        std::unique_ptr<testing::GlxApplication> application;
        RefPtr<d3d::Device> device = device_;
        if (c.applicationShareGroup) {
            application = std::make_unique<testing::GlxApplication>(display_);
            device = application->SharedDevice();
        }
        auto window = MakeWindow({0, 0, 96, 48});
        StartAsSwapchain(*window, false, device.get());
        // Makes sure the pass takes the intended path; the pixels alone could not tell, as both
        // paths must show the same image.
        EXPECT_EQ(window->PresentsThroughGl(), c.applicationShareGroup);
        // Two colours, top and bottom: a present that turns the image over shows them swapped.
        const auto view = SolidTexture(device.get(), 96, 48, {10, 200, 30, 255}, {220, 40, 90, 255});
        std::uint32_t width = 0, height = 0;
        const auto pixels = PresentAndCapture(*window, view.get(), width, height);
        ASSERT_EQ(width, 96u);
        ASSERT_EQ(height, 48u);
        // The window shows B, G, R words; a texture drawn into it is in rows of the image either way.
        std::size_t differing = 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            // The split at height / 2 = 24 matches the one SolidTexture uses.
            const Rgba expected = y < height / 2 ? Rgba{10, 200, 30, 255} : Rgba{220, 40, 90, 255};
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::byte* p = pixels.data() + (std::size_t(y) * width + x) * 4;
                // Counted instead of checked one by one, so a turned image gives one failure with
                // a number rather than thousands of messages.
                if (int(p[2]) != expected.r || int(p[1]) != expected.g || int(p[0]) != expected.b) ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << "texels shown otherwise than the image holds them";
        // A second frame replaces the first: the window is cleared and drawn anew each frame.
        const auto second = SolidTexture(device.get(), 48, 24, {0, 0, 255, 255});
        // The 48 x 24 texture is centred over columns 24 to 71 and rows 12 to 35. The corner must
        // therefore be black and the centre blue; a leftover first frame would show in the corner.
        const auto again = PresentAndCapture(*window, second.get(), width, height);
        const std::byte* corner = again.data();
        const std::byte* centre = again.data() + (std::size_t(24) * 96 + 48) * 4;
        EXPECT_EQ(int(corner[0]) + int(corner[1]) + int(corner[2]), 0) << "the first frame shows through";
        EXPECT_EQ(int(centre[0]), 255) << "the second frame is not shown";
        // The window and its objects go before the application whose share group holds them.
        window->CloseDisplayWindow();
        window.reset();
    }
}

// As an Xlib application that opens and destroys one session after another: each session's
// device lives in the application's share group, and its window's GL objects are released by
// the closing thread on the application's connection.
TEST_F(DisplayWindowTest, SessionsOneAfterAnotherInAnApplicationsShareGroupEachShowTheirFrame) {
    testing::GlxApplication application(display_);
    // One DisplayWindow serves all the sessions, so anything that a close left behind would be
    // carried into the next start.
    auto window = MakeWindow({0, 0, 64, 32});
    for (int session = 0; session < 12; ++session) {
        SCOPED_TRACE(session);
        RefPtr<d3d::Device> device = application.SharedDevice();
        StartAsSwapchain(*window, false, device.get());
        ASSERT_TRUE(window->PresentsThroughGl());
        // Runs from 10 to 230 in steps of 20, which fits a byte and gives each session its own
        // colour, so a frame left from an earlier session is recognised.
        const std::uint8_t level = std::uint8_t(20 * session + 10);
        const auto view = SolidTexture(device.get(), 64, 32, {level, 0, 255 - level, 255});
        std::uint32_t width = 0, height = 0;
        const auto pixels = PresentAndCapture(*window, view.get(), width, height);
        // Fatal, because the centre is then read at a fixed offset that a smaller capture would
        // not contain.
        ASSERT_EQ(pixels.size(), std::size_t(64) * 32 * 4);
        const std::byte* centre = pixels.data() + (std::size_t(16) * 64 + 32) * 4;
        EXPECT_EQ(int(centre[2]), level);
        EXPECT_EQ(int(centre[0]), 255 - level);
        window->CloseDisplayWindow();
        EXPECT_EQ(window->BackBuffer(), nullptr);
        // A frame after the close draws nothing and touches no released object.
        window->ClearBackBuffer();
        window->DrawToWindow(view.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
        window->Present();
        EXPECT_TRUE(device->DebugMessages().empty());
    }
}

// Says in which halves of the canvas the quad must appear for one visibility setting.
struct CanvasCase {
    EyeVisibility eyes;
    bool leftDrawn, rightDrawn;
};

// The 200 x 100 canvas holds the two eyes side by side, split at x = 100, so x = 50 and x = 150
// are the middles of the left and right halves.
TEST_F(DisplayWindowTest, QuadToCanvasDrawsTheVisibleEyesWithOpaqueAlphaUnlessSourceAlphaIsSet) {
    auto window = MakeWindow({0, 0, 64, 64});
    StartAsSwapchain(*window);
    d3d::Texture2DDesc desc;
    desc.width = 200;
    desc.height = 100;
    desc.format = Format::R8G8B8A8Unorm;
    desc.bindFlags = d3d::kBindRenderTarget | d3d::kBindShaderResource;
    RefPtr<d3d::Texture2D> canvas;
    ASSERT_EQ(device_->CreateTexture2D(desc, nullptr, canvas), 0);
    RefPtr<d3d::RenderTargetView> canvasView;
    ASSERT_EQ(device_->CreateRenderTargetView(canvas.get(), nullptr, canvasView), 0);
    RefPtr<d3d::DeviceContext> context;
    device_->GetImmediateContext(context);
    const auto quad = SolidTexture(device_.get(), 8, 8, {0, 0, 255, 64});
    const CanvasCase cases[] = {
        {EyeVisibility::Both, true, true}, {EyeVisibility::Left, true, false}, {EyeVisibility::Right, false, true}};
    // The quad's own alpha is 64, so an expected 255 shows that it is replaced when the source
    // alpha flag is absent.
    const Rgba none{0, 0, 0, 0}, opaqueBlue{0, 0, 255, 255};
    for (const CanvasCase& c : cases) {
        SCOPED_TRACE(int(c.eyes));
        const float clear[4] = {0, 0, 0, 0};
        // A half drawn by the case before would otherwise pass for one drawn by this case.
        context->ClearRenderTargetView(canvasView.get(), clear);
        window->DrawQuadToCanvas(quad.get(), 0, RowMatrix::Identity(), canvasView.get(), 200, 100, c.eyes);
        ExpectColour(RgbaTexelAt(canvas.get(), 50, 50), c.leftDrawn ? opaqueBlue : none, "left eye");
        ExpectColour(RgbaTexelAt(canvas.get(), 150, 50), c.rightDrawn ? opaqueBlue : none, "right eye");
    }
    // With source alpha the quad is blended (premultiplied) and keeps its alpha.
    const float clear[4] = {0, 0, 0, 0};
    context->ClearRenderTargetView(canvasView.get(), clear);
    window->DrawQuadToCanvas(quad.get(), kLayerBlendTextureSourceAlpha, RowMatrix::Identity(), canvasView.get(),
                             200, 100, EyeVisibility::Both);
    // Over a canvas of zeros, premultiplied blending leaves the source as it is: blue stays 255
    // and alpha 64. Straight alpha would give a blue of only 64.
    ExpectColour(RgbaTexelAt(canvas.get(), 50, 50), {0, 0, 255, 64}, "blended");
    // The quad's texture must not stay bound after the draw, since Direct3D does not let a texture
    // be read by a shader and rendered to at once.
    EXPECT_EQ(context->PixelResourceBound(0), nullptr);
}

// The control panel as the window sees it.
struct FakePanel {
    // Atomic so that a hook can run on a different thread from the test that polls or changes it.
    std::atomic<bool> visible{false};
    std::atomic<int> shows{0};
    std::mutex mutex;
    // Guarded by `mutex`; it records the enableStereo calls in order, so tests can check the
    // sequence and not just the last state.
    std::vector<bool> stereo;

    // The hooks capture `this`, so the panel must outlive the window that holds them; the tests
    // declare it before the window for that reason.
    DisplayWindowHooks Hooks(bool exists) {
        DisplayWindowHooks hooks;
        hooks.hasControlPanel = [exists] { return exists; };
        hooks.showControlPanel = [this] {
            // The count rises before `visible` is set, so having seen shows == 1 does not yet mean
            // the panel is visible.
            ++shows;
            visible = true;
        };
        hooks.isControlPanelVisible = [this] { return visible.load(); };
        hooks.enableStereo = [this](bool on) {
            std::lock_guard lock(mutex);
            stereo.push_back(on);
        };
        return hooks;
    }
    // Returns a copy made under the lock, so the caller can compare it while further calls arrive.
    std::vector<bool> Stereo() {
        std::lock_guard lock(mutex);
        return stereo;
    }
};

// Sends the keys in the order a user would, with Alt held around S. The further `true` on the two
// S events is what the plain 'S' of the second monitor test leaves out. A failed ASSERT returns
// from this helper but not from the calling test.
void PressAltS(const std::string& display, std::uintptr_t window) {
    ASSERT_TRUE(win::SendKey(display, window, win::kKeyMenu, true));
    ASSERT_TRUE(win::SendKey(display, window, 'S', true, true));
    ASSERT_TRUE(win::SendKey(display, window, 'S', false, true));
    ASSERT_TRUE(win::SendKey(display, window, win::kKeyMenu, false));
}

TEST_F(DisplayWindowTest, AltSOpensThePanelAndOnThePrimaryMonitorPausesStereoUntilItCloses) {
    FakePanel panel;
    auto window = MakeWindow({0, 0, 160, 90}, panel.Hooks(true));
    StartAsSwapchain(*window);
    PressAltS(display_, window->WindowHandle());
    ASSERT_TRUE(WaitFor([&] { return panel.shows == 1; }));
    // The stereo call can come later than the show call, so it needs a wait of its own before the
    // contents are compared.
    ASSERT_TRUE(WaitFor([&] { return panel.Stereo().size() == 1; }));
    EXPECT_EQ(panel.Stereo(), std::vector<bool>{false});
    EXPECT_TRUE(window->PanelShown());

    // Stands for the user closing the panel. The window is not told; it has to notice through
    // isControlPanelVisible and then switch stereo back on.
    panel.visible = false;
    ASSERT_TRUE(WaitFor([&] { return panel.Stereo().size() == 2; }));
    EXPECT_EQ(panel.Stereo(), (std::vector<bool>{false, true}));
    EXPECT_FALSE(window->PanelShown());
}

TEST_F(DisplayWindowTest, AltSOnASecondMonitorOnlyResumesStereoAfterThePanelAndWithoutAPanelDoesNothing) {
    for (const bool panelExists : {true, false}) {
        SCOPED_TRACE(panelExists ? "panel" : "no panel");
        FakePanel panel;
        // Starts at x = 200 rather than 0, which places it off the primary monitor, so the panel
        // does not cover it and stereo may stay on.
        auto window = MakeWindow({200, 0, 360, 90}, panel.Hooks(panelExists));
        StartAsSwapchain(*window);
        // 's' without Alt is no shortcut.
        ASSERT_TRUE(win::SendKey(display_, window->WindowHandle(), 'S', true));
        PressAltS(display_, window->WindowHandle());
        // A later marker message shows that the window has handled the keys before it.
        win::SendKey(display_, window->WindowHandle(), 'Z', true);
        // That something does not happen cannot be waited for, so the test allows a fixed time in
        // which a wrong call would arrive.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Exactly 1 also covers the plain 'S' sent first, which would have raised the count to 2.
        EXPECT_EQ(panel.shows, panelExists ? 1 : 0);
        EXPECT_TRUE(panel.Stereo().empty());
        panel.visible = false;
        if (panelExists) {
            ASSERT_TRUE(WaitFor([&] { return !panel.Stereo().empty(); }));
            // A single true, without the false before it that the primary monitor test expects.
            EXPECT_EQ(panel.Stereo(), std::vector<bool>{true});
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            EXPECT_TRUE(panel.Stereo().empty());
        }
    }
}

TEST(HResultErrors, CarryTheCodeTheFailingExpressionAndTheSourcePosition) {
    try {
        // As a signed 32-bit value the code is negative, which marks a failure; the message shows
        // the same bits as eight hexadecimal digits.
        CheckHResult(static_cast<std::int32_t>(0x80004005u), "device->CreateBuffer(desc)", "window.cpp(12)");
        FAIL() << "no throw";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(),
                     "HRESULT failure [80004005]\n    Origin: device->CreateBuffer(desc)\n    Source: window.cpp(12)");
    }
    // S_FALSE is 1: not zero, but not negative either, so it counts as success.
    EXPECT_NO_THROW(CheckHResult(1, "S_FALSE", "here"));
}

TEST(WindowViewProjection, MatchesTheLeftHandedLookAtAndPerspective) {
    const RowMatrix m = WindowViewProjection(1.7777778f);
    // The point (1, 1, 0) seen from z = -0.1 through a 0.55 rad vertical field of view.
    const float point[4] = {1, 1, 0, 1};
    float clip[4] = {};
    for (int c = 0; c < 4; ++c) {
        // Multiplies the point as a row vector from the left, the convention RowMatrix follows
        // throughout.
        for (int k = 0; k < 4; ++k) clip[c] += point[k] * m.m[k][c];
    }
    // The cotangent of half the 0.55 field of view, about 3.54; x is further divided by the aspect
    // ratio, giving about 1.99.
    const float height = 1.0f / std::tan(0.275f);
    EXPECT_NEAR(clip[0], height / 1.7777778f, 1e-4);
    EXPECT_NEAR(clip[1], height, 1e-4);
    EXPECT_NEAR(clip[3], 0.1f, 1e-6);
    // The point lies 0.1 from the eye, on the near plane, so the two equal terms cancel and its
    // depth is 0. The factor 1000 / 999.9 is far / (far - near).
    EXPECT_NEAR(clip[2], 0.1f * 1000.0f / 999.9f - 0.1f * 1000.0f / 999.9f, 1e-5);
    EXPECT_EQ(RowMatrix::Identity() * m, m);
    EXPECT_EQ(m.Transposed().Transposed(), m);
}

}  // namespace
}  // namespace vaxo::openxr
