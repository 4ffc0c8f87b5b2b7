/*
 * Draws small frames with the Wren renderers for Direct3D 11, Direct3D 12 and OpenGL and compares
 * the pixels read back with an independent reference image. A typical test builds parameters and
 * an input of eye images plus target, creates a renderer from them, lets Drive set the block,
 * level and stereo mode and draw once, then passes the read-back, the same block and a WrenLayout
 * with hand-worked fit numbers to WovenTargetMatches. Other tests cover swapped textures, a null
 * target, refused inputs and the API state left behind. The fixtures own the device or context
 * and, on Direct3D 11 and OpenGL, the textures that the inputs name only by pointer or id.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "others/wren_renderers.hpp"
#include "platform/gl/gl_context.hpp"
#include "support/api_textures.hpp"
#include "support/wren_cases.hpp"

namespace vaxo::zorq::wren_renderer {
namespace {

using platform::RefPtr;
using renderer_testing::EyeSource;
using renderer_testing::Image;
using renderer_testing::PatternImage;
using renderer_testing::WovenTargetMatches;
using renderer_testing::WrenHomography;
using renderer_testing::WrenLayout;
using renderer_testing::WrenScene;
using renderer_testing::WrenTestBlock;
namespace d3d11 = platform::d3d11;
namespace d3d12 = platform::d3d12;

// Small panels with the display's situations: a wider, a narrower and an equal eye image, a
// target lower and one taller than the output. The sizes keep every nearest-texel read off a
// texel edge, so that single and double precision pick the same texel.
struct FitCase {
    const char* name;
    // Size of the whole image, both eyes together: an 18 x 12 image gives each eye 9 x 12, and the
    // fit in the layout is worked out from that half.
    int sideBySideWidth, sideBySideHeight;
    WrenLayout layout;
};
const FitCase kSideBySideCases[] = {
    {"wide eye image centred in a wider target", 18, 12, {18, 36, 64, 36, 23, 0, true, {1, 2.0 / 3, 0, 1.0 / 6}}},
    {"narrow eye image in a target of the output size", 16, 18,
     {18, 36, 18, 36, 0, 0, false, {8.0 / 9, 1, 1.0 / 18, 0}}},
    {"equal aspects", 18, 18, {18, 36, 18, 36, 0, 0, false, {1, 1, 0, 0}}},
    {"target lower than the output", 34, 13, {27, 54, 64, 36, 18, 0, true, {1, 39.0 / 68, 0, 29.0 / 136}}},
    {"target one row taller than the output", 16, 18, {18, 36, 18, 37, 0, 0, true, {8.0 / 9, 1, 1.0 / 18, 0}}},
};

// Uniform eye images, a dark and a bright one, so that the dark-region passes lift the dark eye
// and the levels 2, 3 and 4 differ; a strong crosstalk, so that the table moves levels far
// beyond rounding.
constexpr renderer_testing::Rgba8 kDark{6, 12, 3, 255}, kBright{250, 236, 244, 255};
constexpr double kStrongCrosstalk = 0.9;
// The blur level each zone bin reads the other eye at. The test lens shows the left eye in bins 1,
// 5 or 6 (on their edge) and 10, the right eye in bins 3 and 8: the two tables read each eye at
// every level.
using ZoneLevels = std::array<std::int32_t, 12>;
// Bins 5 and 6 hold equal levels within a table (2 and 2, then 0 and 0), because the lens phase
// can fall on the edge between them and the choice of bin must not change the blur level read.
// Keep them equal when editing the tables.
constexpr ZoneLevels kZoneLevels[] = {{0, 1, 0, 4, 0, 2, 2, 0, 3, 0, 3, 0}, {0, 4, 0, 1, 0, 0, 0, 0, 2, 0, 2, 0}};

// Every level the table names, and levels outside it.
constexpr int kLevels[] = {-1, 0, 1, 2, 3, 4, 5, 1000};

// Makes an image of one colour by repeating the four colour bytes at every fourth byte of the
// buffer.
Image Uniform(int width, int height, const renderer_testing::Rgba8& colour) {
    Image image{width, height, std::vector<std::uint8_t>(4u * width * height)};
    for (std::size_t i = 0; i < image.bytes.size(); i += 4) std::copy(colour.begin(), colour.end(), &image.bytes[i]);
    return image;
}
// Joins two eye images of the same size, the left one first. The size of the left image drives the
// loops, so the right one must be at least as wide and as high or At would be asked for texels
// beyond it.
Image SideBySideOf(const Image& left, const Image& right) {
    Image image{2 * left.width, left.height, std::vector<std::uint8_t>(8u * left.width * left.height)};
    for (int y = 0; y < left.height; ++y)
        for (int x = 0; x < 2 * left.width; ++x) {
            // With 18 pixel wide eyes, x = 17 is the last column of the left image and x = 18
            // reads column 0 of the right one.
            const auto texel = x < left.width ? left.At(x, y) : right.At(x - left.width, y);
            std::copy(texel.begin(), texel.end(), &image.bytes[4 * (static_cast<std::size_t>(y) * image.width + x)]);
        }
    return image;
}

// Scales the first coordinate by 0.5 and shifts it by 0.25, so that 0 to 1 becomes 0.25 to 0.75.
// The two matrices differ so that a renderer that swaps the eyes' homographies cannot match the
// reference.
const WrenHomography kAffine{{{0.5f, 0, 0.25f, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
// Adds a tenth of the second coordinate to the first, and scales and shifts the second. As in the
// matrix above, the third row is 0, 0, 1, so there is no perspective.
const WrenHomography kShear{{{1, 0.1f, 0, 0}, {0, 0.75f, 0.11f, 0}, {0, 0, 1, 0}}};

// Width and height are the output area, not the target: the block and the draw settings must agree
// on them, so both are filled from the same arguments.
xr_compositor_if::WrenXglRendererParameters Parameters(int width, int height) {
    xr_compositor_if::WrenXglRendererParameters parameters;
    parameters.drawSettings.width = width;
    parameters.drawSettings.height = height;
    parameters.constants = WrenTestBlock(width, height);
    return parameters;
}

// The settings of the correction tests: colour management on and a strong crosstalk.
xr_compositor_if::WrenXglRendererParameters CorrectionParameters(int width, int height) {
    auto parameters = Parameters(width, height);
    // Replaces the plain block that Parameters has put in. The correction works on colour-managed
    // levels, and the channel-swapping matrix makes a skipped or repeated colour pass visible.
    parameters.constants = renderer_testing::WrenColourManagedBlock(width, height);
    parameters.drawSettings.ratio = kStrongCrosstalk;
    return parameters;
}

// A frame of each level against the reference of that level; `frame` draws one level and reads
// the target back. The levels that correct differently must give different frames, or the
// fixture would not tell them apart.
template <class Frame>
void ExpectEveryLevel(const Frame& frame, const xr_compositor_if::WrenXglRendererParameters& parameters,
                      const WrenLayout& layout, WrenScene scene) {
    // Keeps the read-back of each level so that the frames can be compared with one another after
    // the loop.
    std::map<int, std::vector<std::uint8_t>> frames;
    for (int level : kLevels) {
        SCOPED_TRACE("level " + std::to_string(level));
        const auto correction = renderer_testing::WrenLevelReference(level, parameters.drawSettings);
        // Levels without a correction (-1, 0, 1, 5 and 1000) get a null pointer, which means plain
        // weaving. The pointer refers to this iteration's optional, so it must be used before the
        // iteration ends; scene is a by-value copy, so the caller's scene is untouched.
        scene.correction = correction ? &*correction : nullptr;
        frames[level] = frame(level);
        EXPECT_TRUE(WovenTargetMatches(frames[level], parameters.constants, layout, scene));
    }
    // The levels 1 to 4 must stay in kLevels: operator[] would insert an empty frame for a level
    // that was not drawn, and the comparison with it would pass without proving anything.
    EXPECT_NE(frames[1], frames[2]);
    EXPECT_NE(frames[2], frames[3]);
    EXPECT_NE(frames[3], frames[4]);
}

// Copies the matrix row by row, so the renderer gets the same numbers as the reference, which
// takes the WrenHomography itself.
xr_compositor_if::Homography ToHomography(const WrenHomography& rows) {
    xr_compositor_if::Homography h;
    for (std::size_t r = 0; r < 3; ++r) h[r] = {rows[r][0], rows[r][1], rows[r][2], rows[r][3]};
    return h;
}

// Applies the block, the correction level and the stereo mode, in that order, and then draws one
// frame. The renderers have different method names, so the template picks the names at compile
// time by whether the type has Render(). The homography is not touched here: a test that needs one
// sets it before calling.
template <class Renderer>
void Drive(Renderer& renderer, const xr_compositor_if::WrenXglShaderConstants& block, bool stereo, int level = 0) {
    renderer.SetXgl(block);
    // The test for Render() also decides the name of the level setter; a renderer type that has
    // Render() but not SetCrosstalkCorrectionLevel would fail to compile here.
    if constexpr (requires { renderer.Render(); }) {
        renderer.SetCrosstalkCorrectionLevel(level);
    } else {
        renderer.SetCrosstalkCompensationParams(level);
    }
    // Set on every call, so a renderer that is driven again does not depend on the mode of the
    // frame before.
    stereo ? renderer.EnableStereo() : renderer.DisableStereo();
    if constexpr (requires { renderer.Render(); }) {
        renderer.Render();
    } else {
        renderer.Draw();
    }
}

// Owns the device and every texture a test makes through Texture or Target. The renderer inputs
// carry raw pointers, so the textures have to live until the test is over, which kept_ ensures.
class WrenD3d11Test : public ::testing::Test {
protected:
    // The vector holds a reference of its own, so the returned pointer stays valid after the
    // parameter is gone. Growth of the vector moves only the references, not the textures.
    d3d11::Texture2D* Keep(RefPtr<d3d11::Texture2D> texture) {
        kept_.push_back(texture);
        return texture.get();
    }
    d3d11::Texture2D* Texture(const Image& image) { return Keep(renderer_testing::D3d11Texture(*device, image)); }
    d3d11::Texture2D* Target(int width, int height) {
        return Keep(renderer_testing::D3d11Target(*device, width, height));
    }
    // Input for one texture with both eyes: the two separate eye slots stay null and the flag in
    // the middle of the last three numbers is 0, while inputs with separate eye images set it to
    // 1. A null image or target is passed on as it is, which the refusal and null-target tests
    // use.
    xr_compositor_if::D3d11RendererInput SideBySide(d3d11::Texture2D* image, d3d11::Texture2D* target) {
        return {device.get(), image, nullptr, nullptr, target, 0, 0, 0};
    }

    RefPtr<d3d11::Device> device = d3d11::CreateDevice();
    // Declared after the device, so that the references are released before the fixture's
    // reference to the device.
    std::vector<RefPtr<d3d11::Texture2D>> kept_;
};

TEST_F(WrenD3d11Test, EachLevelRunsItsChainForSeparateAndSideBySideImages) {
    const auto parameters = CorrectionParameters(18, 36);
    const Image dark = Uniform(18, 12, kDark), bright = Uniform(18, 12, kBright);
    {
        SCOPED_TRACE("separate images centred in a wider target");
        // The area covers columns 23 to 40 of the target, and the reference expects columns 0 to
        // 22 and 41 to 63 black. The fit (1, 1, 0, 0) fills the whole area although the eye images
        // are 18 x 12.
        const WrenLayout layout{18, 36, 64, 36, 23, 0, true, {1, 1, 0, 0}};
        d3d11::Texture2D* left = Texture(dark);
        d3d11::Texture2D* right = Texture(bright);
        ExpectEveryLevel(
            [&](int level) {
                // A new target for every level, so no pixel of an earlier level can make a later
                // frame look right.
                d3d11::Texture2D* target = Target(64, 36);
                auto renderer = CreateWrenRendererD3d11({device.get(), nullptr, left, right, target, 0, 1, 0},
                                                        parameters);
                renderer->SetHomography({});
                Drive(*renderer, parameters.constants, true, level);
                return renderer_testing::D3d11Bytes(*target);
            },
            parameters, layout, {nullptr, &dark, &bright, EyeSource::SeparateImages});
    }
    {
        SCOPED_TRACE("a wide side-by-side image in a band of the output area");
        const FitCase& c = kSideBySideCases[0];
        // Two 9 x 12 halves give the 18 x 12 image that the fit of this case was worked out for.
        const Image image = SideBySideOf(Uniform(9, 12, kDark), Uniform(9, 12, kBright));
        d3d11::Texture2D* texture = Texture(image);
        ExpectEveryLevel(
            [&](int level) {
                d3d11::Texture2D* target = Target(c.layout.targetWidth, c.layout.targetHeight);
                auto renderer = CreateWrenRendererD3d11(SideBySide(texture, target), parameters);
                renderer->SetHomography({});
                Drive(*renderer, parameters.constants, true, level);
                return renderer_testing::D3d11Bytes(*target);
            },
            parameters, c.layout, {&image, nullptr, nullptr, EyeSource::SplitSideBySide});
    }
    // The message is streamed only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

// Patterned images: each corrected subpixel depends on its own texel and on the other eye at the
// blur level of its zone bin.
TEST_F(WrenD3d11Test, CorrectedFramesAreFittedCentredAndCorrectedSubpixelBySubpixel) {
    for (const FitCase& c : kSideBySideCases) {
        for (const ZoneLevels& zones : kZoneLevels) {
            // zones is a reference into the array, so the address difference is the index of the
            // table.
            SCOPED_TRACE(std::string(c.name) + ", zone table " + std::to_string(&zones - kZoneLevels));
            const WrenLayout& l = c.layout;
            auto parameters = CorrectionParameters(l.outputWidth, l.outputHeight);
            // Only the first 12 entries are replaced. This must happen before the renderer is
            // created and the reference settings are copied, so that both see the same table.
            std::copy(zones.begin(), zones.end(), parameters.drawSettings.rendererTable.begin());
            const Image image = PatternImage(c.sideBySideWidth, c.sideBySideHeight, 3);
            d3d11::Texture2D* target = Target(l.targetWidth, l.targetHeight);
            auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(image), target), parameters);
            renderer->SetHomography({});
            // Level 2 corrects without the dark-region lift (mode 2). The images are patterned and
            // the reference can work out the lift only for uniform ones, so levels 3 and 4 cannot
            // be checked here.
            Drive(*renderer, parameters.constants, true, 2);
            const renderer_testing::WrenCorrection correction{2, parameters.drawSettings};
            WrenScene scene{&image, nullptr, nullptr, EyeSource::SplitSideBySide};
            scene.correction = &correction;
            EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, l, scene));
        }
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

// The single-texture submit with the homography switch on warps each eye in the colour pass.
TEST_F(WrenD3d11Test, CorrectedFramesWarpEachEyeThroughItsHomography) {
    // Each half of the 36 x 36 image is 18 x 36, exactly the output area, so the fit is the
    // identity and only the homographies move texels.
    const WrenLayout centred{18, 36, 64, 36, 23, 0, true, {1, 1, 0, 0}};
    const auto parameters = CorrectionParameters(18, 36);
    const Image image = PatternImage(36, 36, 4);
    d3d11::Texture2D* target = Target(64, 36);
    auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(image), target), parameters);
    // The closing 1 is the switch that turns the two matrices on; the tests that pass {} leave it
    // at zero and expect unwarped eyes.
    renderer->SetHomography({ToHomography(kAffine), ToHomography(kShear), 1});
    Drive(*renderer, parameters.constants, true, 2);
    const renderer_testing::WrenCorrection correction{2, parameters.drawSettings};
    WrenScene scene{&image, nullptr, nullptr, EyeSource::SplitSideBySide};
    scene.leftHomography = &kAffine;
    scene.rightHomography = &kShear;
    scene.correction = &correction;
    EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, centred, scene));
}

TEST_F(WrenD3d11Test, SideBySideFramesAreFittedCentredAndWovenWithoutCorrection) {
    for (const FitCase& c : kSideBySideCases) {
        // Both levels draw the plain weave, so they share one reference without a correction.
        for (int level : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const WrenLayout& l = c.layout;
            const Image image = PatternImage(c.sideBySideWidth, c.sideBySideHeight, 3);
            d3d11::Texture2D* target = Target(l.targetWidth, l.targetHeight);
            const auto parameters = Parameters(l.outputWidth, l.outputHeight);
            auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(image), target), parameters);
            renderer->SetHomography({});
            Drive(*renderer, parameters.constants, true, level);
            EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, l,
                                           {&image, nullptr, nullptr, EyeSource::SplitSideBySide}));
        }
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(WrenD3d11Test, MonoHomographyAndSeparateImages) {
    const WrenLayout centred{18, 36, 64, 36, 23, 0, true, {1, 1, 0, 0}};
    const auto parameters = Parameters(18, 36);
    // The side-by-side image has halves of the output's aspect, while the separate images, at 30 x
    // 20, are much wider than the 18 x 36 area, so a fit applied to them by mistake would show.
    const Image image = PatternImage(36, 36, 4), left = PatternImage(30, 20, 5), right = PatternImage(30, 20, 6);
    {
        SCOPED_TRACE("stereo off weaves the left eye only, uncorrected at every level");
        d3d11::Texture2D* target = Target(64, 36);
        auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(image), target), parameters);
        renderer->SetHomography({ToHomography(kAffine), ToHomography(kShear), 1});  // ignored in mono
        // Level 4 would lift and correct in stereo; the scene has no correction, so a mono frame
        // that is corrected all the same fails.
        Drive(*renderer, parameters.constants, false, 4);
        // The homography pointers stay null although the renderer was given both matrices with the
        // switch on: the expected mono frame is unwarped.
        WrenScene scene{&image, nullptr, nullptr, EyeSource::SplitSideBySide};
        scene.mono = true;
        EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, centred, scene));
    }
    {
        SCOPED_TRACE("each eye through its homography");
        d3d11::Texture2D* target = Target(64, 36);
        auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(image), target), parameters);
        renderer->SetHomography({ToHomography(kAffine), ToHomography(kShear), 1});
        Drive(*renderer, parameters.constants, true);
        WrenScene scene{&image, nullptr, nullptr, EyeSource::SplitSideBySide};
        scene.leftHomography = &kAffine;
        scene.rightHomography = &kShear;
        EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, centred, scene));
    }
    {
        SCOPED_TRACE("an OpenGL application's side-by-side image is read upside down");
        d3d11::Texture2D* target = Target(64, 36);
        auto input = SideBySide(Texture(image), target);
        // Marks the image as stored bottom row first, so the renderer has to flip it when reading.
        input.submitOption = 1;
        auto renderer = CreateWrenRendererD3d11(input, parameters);
        renderer->SetHomography({});
        Drive(*renderer, parameters.constants, true);
        Image upright = image;
        // Builds the image the viewer should see: row y comes from row height - 1 - y, so with 36
        // rows row 0 is taken from row 35. Each row is 4 * 36 = 144 bytes.
        for (int y = 0; y < image.height; ++y)
            std::copy_n(&image.bytes[4u * image.width * (image.height - 1 - y)], 4u * image.width,
                        &upright.bytes[4u * image.width * y]);
        EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, centred,
                                       {&upright, nullptr, nullptr, EyeSource::SplitSideBySide}));
    }
    {
        SCOPED_TRACE("separate eye images keep the fit (1, 1, 0, 0)");
        d3d11::Texture2D* target = Target(64, 36);
        // Aspect 3/2 in an area of aspect 1/2 would give a height scale of 1/3 if fitted, as the
        // Direct3D 12 and OpenGL tests expect for separate images; on Direct3D 11 the images fill
        // the area.
        auto renderer = CreateWrenRendererD3d11(
            {device.get(), nullptr, Texture(left), Texture(right), target, 0, 1, 0}, parameters);
        renderer->SetHomography({});
        Drive(*renderer, parameters.constants, true, 1);
        EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*target), parameters.constants, centred,
                                       {nullptr, &left, &right, EyeSource::SeparateImages}));
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

// One renderer draws twice with different inputs. Both cases have the 18 x 36 output the
// parameters were made for, so only the eye image, the target size, the origin and the fit change.
TEST_F(WrenD3d11Test, NewTexturesAreBoundAndTheTargetSizeIsReadAgain) {
    const auto parameters = Parameters(18, 36);
    const FitCase& before = kSideBySideCases[1];
    const FitCase& after = kSideBySideCases[0];
    const Image first = PatternImage(before.sideBySideWidth, before.sideBySideHeight, 1);
    const Image second = PatternImage(after.sideBySideWidth, after.sideBySideHeight, 2);
    d3d11::Texture2D* small = Target(before.layout.targetWidth, before.layout.targetHeight);
    auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(first), small), parameters);
    Drive(*renderer, parameters.constants, true);
    EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*small), parameters.constants, before.layout,
                                   {&first, nullptr, nullptr, EyeSource::SplitSideBySide}));

    d3d11::Texture2D* wide = Target(after.layout.targetWidth, after.layout.targetHeight);
    // The second image is wide and its target larger than the output. A renderer that kept the old
    // target size would draw at column 0 instead of 23, and one that kept the old fit would leave
    // black columns instead of black bands.
    renderer->UpdateOuterView(SideBySide(Texture(second), wide));
    Drive(*renderer, parameters.constants, true);
    EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d11Bytes(*wide), parameters.constants, after.layout,
                                   {&second, nullptr, nullptr, EyeSource::SplitSideBySide}));
}

TEST_F(WrenD3d11Test, NullTargetDrawsNothingAndRestoresTheApplicationState) {
    RefPtr<d3d11::DeviceContext> context;
    device->GetImmediateContext(context);
    // Distinct values, so that a viewport left behind by the renderer cannot be mistaken for the
    // application's.
    const d3d11::Viewport appViewport{1, 2, 3, 4, 0, 1};
    context->RSSetViewports(1, &appViewport);
    const auto parameters = Parameters(18, 36);
    auto renderer = CreateWrenRendererD3d11(SideBySide(Texture(PatternImage(36, 36, 1)), nullptr), parameters);
    Drive(*renderer, parameters.constants, true);
    // An assertion rather than an expectation, because the lines below dereference the result.
    ASSERT_TRUE(context->ViewportBound());
    EXPECT_EQ(context->ViewportBound()->topLeftX, 1.0f);
    EXPECT_EQ(context->ViewportBound()->width, 3.0f);
    // The application bound no texture, so the slot must be empty again after the frame.
    EXPECT_EQ(context->PixelResourceBound(0), nullptr);
}

TEST_F(WrenD3d11Test, MissingEyeImageIsRefused) {
    const auto parameters = Parameters(18, 36);
    d3d11::Texture2D* target = Target(18, 36);
    d3d11::Texture2D* eye = Texture(PatternImage(9, 36, 1));
    // The first input has no image at all; the second is a separate-image input with only the left
    // eye. Both are expected to be refused when the renderer is created, before anything is drawn.
    const xr_compositor_if::D3d11RendererInput missing[] = {
        SideBySide(nullptr, target),
        {device.get(), nullptr, eye, nullptr, target, 0, 1, 0},
    };
    for (const auto& input : missing) {
        try {
            CreateWrenRendererD3d11(input, parameters);
            // Reached only when the creation returns normally. The exception is caught by hand
            // because its text is checked too; an exception of another type leaves the test body
            // and fails the test.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Texture settings must have D3D11_BIND_SHADER_RESOURCE.");
        }
    }
}

class WrenD3d12Test : public ::testing::Test {
protected:
    // The member initialisers run before this body, so the device already exists when the queue is
    // created on it.
    WrenD3d12Test() { device->CreateCommandQueue(queue); }

    // Width and height are the output area, which may differ from the size of the target. The lens
    // block is not part of this input; it reaches the renderer through SetXgl in Drive.
    xr_compositor_if::D3d12RendererInput Input(d3d12::Resource* image, d3d12::Resource* target, int width,
                                               int height) {
        xr_compositor_if::D3d12RendererInput input;
        input.texture = image;
        input.renderTarget = target;
        input.width = width;
        input.height = height;
        input.commandQueue = queue.get();
        return input;
    }

    RefPtr<d3d12::Device> device = d3d12::CreateDevice();
    RefPtr<d3d12::CommandQueue> queue;
};

// The compositor submits one side-by-side image, which takes plan A at every level.
TEST_F(WrenD3d12Test, SideBySideFramesAreFittedCentredAndWovenAtEveryLevel) {
    for (const FitCase& c : kSideBySideCases) {
        // Correcting levels, a level outside the table and mono are all expected to give the plain
        // weave, so no scene here has a correction.
        for (const auto& [stereo, level] : {std::pair{true, 0}, std::pair{true, 2}, std::pair{true, 4},
                                            std::pair{true, 1000}, std::pair{false, 4}}) {
            SCOPED_TRACE(std::string(c.name) + (stereo ? ", stereo" : ", mono") + ", level " +
                         std::to_string(level));
            WrenLayout l = c.layout;
            l.cleared = true;  // this renderer clears the whole target every frame
            const Image image = PatternImage(c.sideBySideWidth, c.sideBySideHeight, 3);
            auto texture = renderer_testing::D3d12Texture(*device, image);
            auto target = renderer_testing::D3d12Target(*device, l.targetWidth, l.targetHeight);
            auto renderer = CreateWrenRendererD3d12(Input(texture.get(), target.get(), l.outputWidth, l.outputHeight));
            const auto block = WrenTestBlock(l.outputWidth, l.outputHeight);
            renderer->SetHomography({});
            Drive(*renderer, block, stereo, level);
            // The weaving pass reads the halves of the image itself, without output-sized copies
            // in between, so the reference has to sample it the same way.
            WrenScene scene{&image, nullptr, nullptr, EyeSource::DirectSideBySide};
            scene.mono = !stereo;
            EXPECT_TRUE(WovenTargetMatches(renderer_testing::D3d12Bytes(*target), block, l, scene));
            // The image and the target belong to the application, so the frame must hand both back
            // in the common state.
            EXPECT_EQ(target->State(), d3d12::kStateCommon);
            EXPECT_EQ(texture->State(), d3d12::kStateCommon);
        }
    }
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(WrenD3d12Test, SeparateImagesRunTheChainOfEachLevel) {
    const auto parameters = CorrectionParameters(18, 36);
    const Image dark = Uniform(18, 12, kDark), bright = Uniform(18, 12, kBright);
    // Aspect 18 / 12 = 3/2 against 1/2 gives a height scale of 1/3: 12 rows of image between 12
    // black rows above and 12 below.
    const WrenLayout layout{18, 36, 64, 36, 23, 0, true, {1, 1.0 / 3, 0, 1.0 / 3}};
    auto left = renderer_testing::D3d12Texture(*device, dark);
    auto right = renderer_testing::D3d12Texture(*device, bright);
    ExpectEveryLevel(
        [&](int level) {
            auto target = renderer_testing::D3d12Target(*device, 64, 36);
            auto input = Input(nullptr, target.get(), 18, 36);
            input.leftTexture = left.get();
            input.rightTexture = right.get();
            input.multiPass = 1;
            // This factory takes no separate parameters, so the crosstalk ratio and the table have
            // to travel in the input; without them the frames would not match a reference made
            // from CorrectionParameters.
            input.drawSettings = parameters.drawSettings;
            auto renderer = CreateWrenRendererD3d12(input);
            renderer->SetHomography({});
            Drive(*renderer, parameters.constants, true, level);
            EXPECT_EQ(target->State(), d3d12::kStateCommon);
            return renderer_testing::D3d12Bytes(*target);
        },
        parameters, layout, {nullptr, &dark, &bright, EyeSource::SeparateImages});
    EXPECT_TRUE(device->DebugMessages().empty()) << device->DebugMessages().front();
}

TEST_F(WrenD3d12Test, MissingApplicationObjectIsRefused) {
    auto target = renderer_testing::D3d12Target(*device, 18, 36);
    // The target stands in as the image, so that the queue is the only object missing and the
    // refusal can come from nothing else.
    auto noQueue = Input(target.get(), target.get(), 18, 36);
    noQueue.commandQueue = nullptr;
    for (const auto& input : {noQueue, Input(nullptr, target.get(), 18, 36)}) {
        try {
            CreateWrenRendererD3d12(input);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error");
        }
    }
}

// Holds the context the OpenGL calls need. The textures are declared after it and are therefore
// destroyed first, while the context still exists.
class WrenOpenglTest : public ::testing::Test {
protected:
    std::unique_ptr<platform::gl::GlContext> context_ = platform::gl::GlContext::CreateSurfaceless(4, 5);
    renderer_testing::GlTextures textures_;
};

// On OpenGL the fit compares the first eye image the pass reads: the output-sized split image
// of a side-by-side input, or the application's left image.
TEST_F(WrenOpenglTest, FramesAreFittedCentredAndWoven) {
    struct Case {
        const char* name;
        bool separate;
        // The size of the whole side-by-side image, or of each eye image when separate is set.
        int imageWidth, imageHeight;
        WrenLayout layout;
    };
    // The side-by-side cases have the identity fit because the split copies already have the
    // output's size. The separate 16 x 33 images are slightly narrow: (16 / 33) / (1/2) = 32/33 of
    // the width, with 1/66 on each side. The 12 x 24 target has the aspect of the output, so its
    // fit is that of the larger target, 1/3.
    const Case cases[] = {
        {"side by side in a wider target", false, 18, 12, {18, 36, 64, 36, 23, 0, true, {1, 1, 0, 0}}},
        {"side by side in a target of the output size", false, 18, 12, {18, 36, 18, 36, 0, 0, false, {1, 1, 0, 0}}},
        {"wide separate images", true, 18, 12, {18, 36, 64, 36, 23, 0, true, {1, 1.0 / 3, 0, 1.0 / 3}}},
        {"narrow separate images", true, 16, 33, {18, 36, 18, 36, 0, 0, false, {32.0 / 33, 1, 1.0 / 66, 0}}},
        {"target smaller than the output", true, 18, 12, {18, 36, 12, 24, 0, 0, false, {1, 1.0 / 3, 0, 1.0 / 3}}},
    };
    for (const Case& c : cases) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (stereo ? ", stereo" : ", mono"));
            const WrenLayout& l = c.layout;
            const Image image = PatternImage(c.imageWidth, c.imageHeight, 1);
            const Image other = PatternImage(c.imageWidth, c.imageHeight, 2);
            const GLuint target = textures_.Target(l.targetWidth, l.targetHeight);
            // Side-by-side input fills the first texture slot, separate input the second and third
            // with the last flag set to 1; the unused slots are 0, which names no texture in
            // OpenGL.
            const xr_compositor_if::OpenglRendererInput input =
                c.separate ? xr_compositor_if::OpenglRendererInput{0, textures_.Texture(image),
                                                                   textures_.Texture(other), target, 0, 1}
                           : xr_compositor_if::OpenglRendererInput{textures_.Texture(image), 0, 0, target, 0, 0};
            const auto parameters = Parameters(l.outputWidth, l.outputHeight);
            auto renderer = CreateWrenRendererOpengl(input, parameters);
            Drive(*renderer, parameters.constants, stereo, 1);
            WrenScene scene = c.separate ? WrenScene{nullptr, &image, &other, EyeSource::SeparateImages}
                                         : WrenScene{&image, nullptr, nullptr, EyeSource::SplitSideBySide};
            scene.mono = !stereo;
            EXPECT_TRUE(WovenTargetMatches(renderer_testing::GlTextures::ReadPixels(target, l.targetWidth,
                                                                                    l.targetHeight),
                                           parameters.constants, l, scene));
        }
    }
    // Start at -1, so that a query that writes nothing cannot pass as the expected 0. By now the
    // renderers of the loop are destroyed, so this checks what they leave bound after their whole
    // life.
    GLint framebuffer = -1, pipeline = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_PROGRAM_PIPELINE_BINDING, &pipeline);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(pipeline, 0);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WrenOpenglTest, EachLevelRunsItsChainForSeparateAndSideBySideImages) {
    const auto parameters = CorrectionParameters(18, 36);
    const Image dark = Uniform(18, 12, kDark), bright = Uniform(18, 12, kBright);
    // Draws one level with a renderer of its own. The pixels are read before the renderer is
    // destroyed at the end of the lambda.
    const auto frame = [&](const xr_compositor_if::OpenglRendererInput& input, const WrenLayout& l, int level) {
        auto renderer = CreateWrenRendererOpengl(input, parameters);
        Drive(*renderer, parameters.constants, true, level);
        return renderer_testing::GlTextures::ReadPixels(input.renderTarget, l.targetWidth, l.targetHeight);
    };
    {
        SCOPED_TRACE("wide separate images in a band, centred in a wider target");
        // The same uniform images as on Direct3D 11, but here the separate images are fitted: 12
        // rows of image in the middle of the 36.
        const WrenLayout layout{18, 36, 64, 36, 23, 0, true, {1, 1.0 / 3, 0, 1.0 / 3}};
        const GLuint left = textures_.Texture(dark), right = textures_.Texture(bright);
        ExpectEveryLevel(
            [&](int level) {
                return frame({0, left, right, textures_.Target(64, 36), 0, 1}, layout, level);
            },
            parameters, layout, {nullptr, &dark, &bright, EyeSource::SeparateImages});
    }
    {
        SCOPED_TRACE("side by side in a target of the output size");
        const WrenLayout layout{18, 36, 18, 36, 0, 0, false, {1, 1, 0, 0}};
        const Image image = SideBySideOf(dark, bright);
        const GLuint texture = textures_.Texture(image);
        ExpectEveryLevel(
            [&](int level) {
                // Only the target is new for each level; the source texture is shared, so a pass
                // that wrote to it would spoil the levels that follow.
                return frame({texture, 0, 0, textures_.Target(18, 36), 0, 0}, layout, level);
            },
            parameters, layout, {&image, nullptr, nullptr, EyeSource::SplitSideBySide});
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WrenOpenglTest, CorrectedFramesAreFittedCentredAndCorrectedSubpixelBySubpixel) {
    // The second target is smaller than the 18 x 36 output in both directions, so the corrected
    // passes are also checked where their output-sized area does not fit into the target.
    const WrenLayout layouts[] = {
        {18, 36, 64, 36, 23, 0, true, {1, 1.0 / 3, 0, 1.0 / 3}},
        {18, 36, 12, 24, 0, 0, false, {1, 1.0 / 3, 0, 1.0 / 3}},
    };
    for (const WrenLayout& l : layouts) {
        for (const ZoneLevels& zones : kZoneLevels) {
            SCOPED_TRACE("target " + std::to_string(l.targetWidth) + " x " + std::to_string(l.targetHeight));
            // Made anew for each zone table, since the copy below changes the settings.
            auto parameters = CorrectionParameters(l.outputWidth, l.outputHeight);
            std::copy(zones.begin(), zones.end(), parameters.drawSettings.rendererTable.begin());
            const Image left = PatternImage(18, 12, 1), right = PatternImage(18, 12, 2);
            const GLuint target = textures_.Target(l.targetWidth, l.targetHeight);
            auto renderer = CreateWrenRendererOpengl(
                {0, textures_.Texture(left), textures_.Texture(right), target, 0, 1}, parameters);
            // Level 2 again, the one correcting level without the lift, as the reference requires
            // for patterned images.
            Drive(*renderer, parameters.constants, true, 2);
            const renderer_testing::WrenCorrection correction{2, parameters.drawSettings};
            WrenScene scene{nullptr, &left, &right, EyeSource::SeparateImages};
            scene.correction = &correction;
            const auto read = renderer_testing::GlTextures::ReadPixels(target, l.targetWidth, l.targetHeight);
            EXPECT_TRUE(WovenTargetMatches(read, parameters.constants, l, scene));
        }
    }
}

}  // namespace
}  // namespace vaxo::zorq::wren_renderer
