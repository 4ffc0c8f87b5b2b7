/*
 * Checks the Direct3D 12 weaving renderer by drawing frames and comparing the panel's bytes, the
 * device's command log and the resource states with reference results. The fixture owns a device
 * and a queue, turns images into textures, packs them into a renderer input and drives one frame
 * at a time. A frame returns only the commands it logged itself, so draws and dispatches can be
 * counted per frame. Later tests go below the frame and examine pass order, texture lists, bind
 * keys, shader descriptions and table uploads directly. Those that read texture lists by index
 * rely on list 0 serving level 4 and list 1 serving levels 2 and 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "d3d12_opengl_weave_reference.hpp"
#include "compositor/compositor_environment.hpp"
#include "lfd/d3d12_lfd_renderer.hpp"
#include "lfd/install_lfd_renderers.hpp"
#include "support/wide_formats.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {
namespace {

using namespace lfd_testing;

// Handed to the references and to the comparison alike, because both sides must agree on which end
// of the image the first byte row stands for.
constexpr Rows kRows = Rows::TopDown;

// GoogleTest builds a new fixture for each test, so the device's command log and debug messages
// start afresh and one test cannot spoil the counts of another.
class D3d12LfdRendererTest : public ::testing::Test {
protected:
    // The default member initialisers run before this body, so the device already exists here
    // although it is declared at the bottom of the class.
    D3d12LfdRendererTest() { device->CreateCommandQueue(queue); }

    // Makes an 8-bit RGBA texture in the common state and fills it by writing to its memory
    // directly, so no copy commands enter the log and no queue work has to finish first.
    RefPtr<d3d::Resource> Texture(const Image& image, std::uint32_t flags = d3d::kResourceFlagNone) {
        d3d::ResourceDesc desc;
        desc.dimension = d3d::ResourceDimension::Texture2D;
        desc.width = static_cast<std::uint64_t>(image.width);
        desc.height = static_cast<std::uint32_t>(image.height);
        desc.format = Format::R8G8B8A8Unorm;
        desc.flags = flags;
        RefPtr<d3d::Resource> resource;
        EXPECT_EQ(device->CreateCommittedResource({}, 0, desc, d3d::kStateCommon, nullptr, resource), platform::dxgi::kOk);
        // One copy covers all rows because there is no padding between them. The image must hold
        // four bytes per pixel and be no larger than the described texture.
        std::memcpy(resource->Bytes().data(), image.bytes.data(), image.bytes.size());
        return resource;
    }
    // The fill of 9 differs from the black of a clear, so a pixel that no pass touched can be told
    // from one that was only cleared.
    RefPtr<d3d::Resource> Target() {
        return Texture(Uniform(kPanelWidth, kPanelHeight, {9, 9, 9}), d3d::kAllowRenderTarget);
    }
    // Describes one of two layouts: a side-by-side image with null eye textures, or two eye
    // textures with a null side-by-side image. The input carries raw pointers, so the caller's
    // references must last at least until a renderer has been built from it.
    D3d12RendererInput Input(d3d::Resource* sideBySide, d3d::Resource* left, d3d::Resource* right,
                             d3d::Resource* target) {
        D3d12RendererInput input;
        // The format fields are plain integers, and all four get the 8-bit format. A test with
        // textures of another format has to overwrite the fields it uses.
        const auto format = static_cast<std::int32_t>(Format::R8G8B8A8Unorm);
        input.texture = sideBySide;
        input.textureParam = format;
        input.leftTexture = left;
        input.leftTextureParam = format;
        input.rightTexture = right;
        input.rightTextureParam = format;
        input.renderTarget = target;
        input.renderTargetParam = format;
        // This is the size of the panel in both layouts, not that of the side-by-side image.
        input.width = kPanelWidth;
        input.height = kPanelHeight;
        input.commandQueue = queue.get();
        input.drawSettings = PanelSettings();
        // The layout flag is derived from the null pointer, so it cannot disagree with the
        // textures passed in.
        input.multiPass = sideBySide == nullptr ? 1 : 0;
        return input;
    }
    // The commands of one frame as the compositor drives it, by name.
    std::vector<std::string> Frame(LfdRendererD3d12& renderer, std::int32_t level, bool stereo) {
        // The log grows for as long as the device lives and also holds what building the renderer
        // recorded. Remembering its length picks out this frame: with 40 entries before and 46
        // after, the last six are returned.
        const std::size_t before = device->CommandLog().size();
        renderer.SetXgl(PanelConstants());
        renderer.SetHomography({});
        renderer.SetCrosstalkCorrectionLevel(level);
        if (stereo)
            renderer.EnableStereo();
        else
            renderer.DisableStereo();
        // The constants, level and stereo state are all set before this call, so a frame does not
        // depend on what an earlier one left in those settings.
        renderer.Render();
        return {device->CommandLog().begin() + static_cast<std::ptrdiff_t>(before), device->CommandLog().end()};
    }
    // Matches by prefix because an entry may carry arguments after the command name. A longer
    // command name that starts with the same letters would be counted as well.
    static std::size_t Count(const std::vector<std::string>& commands, std::string_view prefix) {
        return static_cast<std::size_t>(std::count_if(commands.begin(), commands.end(),
                                                      [&](const std::string& c) { return c.starts_with(prefix); }));
    }
    // Texture rows as 8-bit channels (the software textures are tightly packed).
    static std::vector<std::uint8_t> Bytes(d3d::Resource& resource) {
        // Returns a copy, so a frame saved as a reference stays the same when the texture is drawn
        // to again.
        const auto* first = reinterpret_cast<const std::uint8_t*>(resource.Bytes().data());
        return {first, first + resource.Bytes().size()};
    }
    ::testing::AssertionResult Clean() const {
        // Passes on the first debug message as the failure text, so a failed check shows what the
        // device complained about.
        if (device->DebugMessages().empty()) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << device->DebugMessages().front();
    }

    // Declared before the queue, so it is created first and the fixture's reference to it is
    // released last.
    RefPtr<d3d::Device> device = d3d::CreateDevice();
    RefPtr<d3d::CommandQueue> queue;
    // The weave checks can only notice swapped eyes while these two images differ.
    const Image left_ = Pattern(kPanelWidth, kPanelHeight, 1);
    const Image right_ = Pattern(kPanelWidth, kPanelHeight, 2);
};

// One renderer draws all ten frames, five levels with stereo on and off, so anything a frame
// wrongly carries over to the next would show in the picture or the counts.
TEST_F(D3d12LfdRendererTest, SideBySideFramesArePlanAOverABlackClearWhateverTheLevel) {
    auto sbs = Texture(SideBySide(left_, right_));
    auto target = Target();
    LfdRendererD3d12 renderer(Input(sbs.get(), nullptr, nullptr, target.get()));
    for (std::int32_t level = 0; level <= 4; ++level) {
        for (bool stereo : {true, false}) {
            SCOPED_TRACE("level " + std::to_string(level) + (stereo ? ", stereo" : ", mono"));
            const auto commands = Frame(renderer, level, stereo);
            EXPECT_TRUE(PanelMatches(Bytes(*target), stereo ? Woven(left_, right_, kRows) : Mono(left_), kRows, 1));
            EXPECT_EQ(Count(commands, "ClearRenderTargetView"), 1u);
            EXPECT_EQ(Count(commands, "DrawInstanced"), 1u);
            EXPECT_EQ(Count(commands, "Dispatch"), 0u);
            // The textures arrive in the common state and must be back in it after every frame,
            // since the next frame and the application both start from there.
            EXPECT_EQ(target->State(), d3d::kStateCommon);
            EXPECT_EQ(sbs->State(), d3d::kStateCommon);
        }
    }
    EXPECT_TRUE(Clean());
}

// Half-float and 10:10:10:2 eye images and targets, the half-float typeless one included, give
// every pixel of the frame that the same images give in 8 bits, through plan A and the chain.
TEST_F(D3d12LfdRendererTest, HalfFloatAndTenBitImagesGiveTheEightBitFrame) {
    auto left = Texture(left_), right = Texture(right_);
    for (const std::int32_t level : {0, 4}) {
        SCOPED_TRACE(level);
        // A new target for each level keeps the level 0 frame out of the level 4 reference.
        auto target = Target();
        {
            // This renderer is gone before the target is read, and the saved bytes then serve as
            // the reference for every wide format at this level.
            LfdRendererD3d12 renderer(Input(nullptr, left.get(), right.get(), target.get()));
            Frame(renderer, level, true);
        }
        const std::vector<std::uint8_t> eightBitFrame = Bytes(*target);
        for (const auto& format : testing::kWideFormats) {
            SCOPED_TRACE(format.name);
            auto wide = [&](const Image& image, std::uint32_t flags) {
                // The format value named for Direct3D 11 fits here too, because both APIs use the
                // same DXGI format numbers.
                return testing::D3d12WideTexture(*device, format.d3d11, image.width, image.height, image.bytes, flags);
            };
            auto wideLeft = wide(left_, d3d::kResourceFlagNone), wideRight = wide(right_, d3d::kResourceFlagNone);
            auto wideTarget = wide(Uniform(kPanelWidth, kPanelHeight, {9, 9, 9}), d3d::kAllowRenderTarget);
            D3d12RendererInput input = Input(nullptr, wideLeft.get(), wideRight.get(), wideTarget.get());
            // Input() has filled in the 8-bit format, which would misdescribe these textures. The
            // side-by-side field can stay as it is because that texture is null here.
            input.leftTextureParam = input.rightTextureParam = input.renderTargetParam =
                static_cast<std::int32_t>(format.d3d11);
            {
                LfdRendererD3d12 renderer(input);
                Frame(renderer, level, true);
            }
            // Alpha gets a step of its own because 10:10:10:2 has only two alpha bits: its four
            // levels lie a third apart, far coarser than 8 bits.
            EXPECT_TRUE(testing::WidePixelsMatch(testing::D3d12Floats(*wideTarget), eightBitFrame, kPanelWidth,
                                                 format.alphaStep));
        }
    }
    EXPECT_TRUE(Clean());
}

TEST_F(D3d12LfdRendererTest, SeparateTexturesTakePlanAOrTheWholeChainByLevel) {
    // For one level and stereo state: whether the correction chain runs, whether the target is
    // cleared, and which crosstalk mode must end up in the constants.
    struct Case {
        std::int32_t level;
        bool stereo;
        bool chain;
        bool clear;
        int mode;
    };
    // Level 4 gives mode 0, level 3 gives mode 1 and the other levels here, out-of-range ones
    // included, give mode 2. The mode follows the level even when no chain runs: the mono case at
    // level 3 is a single draw over a clear, yet its mode is 1.
    const Case cases[] = {
        {0, true, false, false, 2}, {1, true, false, false, 2}, {7, true, false, false, 2},
        {-1, true, false, false, 2}, {3, false, false, true, 1}, {2, true, true, false, 2},
        {3, true, true, false, 1},  {4, true, true, false, 0},
    };
    // A dark left view needs a lift; the bright right view does not.
    const Rgb leftColour{4, 10, 6}, rightColour{220, 200, 180};
    auto patternLeft = Texture(left_), patternRight = Texture(right_);
    auto uniformLeft = Texture(Uniform(kPanelWidth, kPanelHeight, leftColour));
    auto uniformRight = Texture(Uniform(kPanelWidth, kPanelHeight, rightColour));
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level) + (c.stereo ? ", stereo" : ", mono"));
        auto target = Target();
        // The reference for the chain is worked out for uniform views only, so chain cases use
        // flat colours. Plan A cases use the patterns, where a misplaced pixel shows.
        d3d::Resource* l = c.chain ? uniformLeft.get() : patternLeft.get();
        d3d::Resource* r = c.chain ? uniformRight.get() : patternRight.get();
        LfdRendererD3d12 renderer(Input(nullptr, l, r, target.get()));
        const auto commands = Frame(renderer, c.level, c.stereo);
        const Expectation expected = c.chain    ? CorrectedUniform(PanelSettings(), leftColour, rightColour, c.mode, kRows)
                                     : c.stereo ? Woven(left_, right_, kRows)
                                                : Mono(left_);
        EXPECT_TRUE(PanelMatches(Bytes(*target), expected, kRows, c.chain ? 2 : 1));
        // Mode 2 is the correction without the dark-region lift. A frame that matched it as well
        // would mean the extra passes had no visible effect.
        if (c.chain && c.mode != 2) {  // the lift of the dark view shows
            EXPECT_FALSE(PanelMatches(Bytes(*target), CorrectedUniform(PanelSettings(), leftColour, rightColour, 2, kRows),
                                      kRows, 2));
        }
        EXPECT_EQ(renderer.Resource().Dependencies().xglBlock.crosstalkMode, c.mode);
        // With separate textures only the mono frame clears, whereas side-by-side input clears in
        // stereo too.
        EXPECT_EQ(Count(commands, "ClearRenderTargetView"), c.clear ? 1u : 0u);
        // The chain: 13 drawn and 18 dispatched passes, then the final pass, each on its own.
        EXPECT_EQ(Count(commands, "DrawInstanced"), c.chain ? 14u : 1u);
        // Sixteen of the 18 dispatches are the box blurs, eight for each eye.
        EXPECT_EQ(Count(commands, "Dispatch"), c.chain ? 18u : 0u);
        for (d3d::Resource* resource : {l, r, target.get()}) EXPECT_EQ(resource->State(), d3d::kStateCommon);
    }
    EXPECT_TRUE(Clean());
}

// The colour step each frame's constants ask for, through plan A (stereo and mono) and the colour
// passes of the corrected chain, against the reference conversion of a uniform view; one
// renderer runs every case, so a step chosen once and kept would show.
TEST_F(D3d12LfdRendererTest, ColourIsConvertedExactlyWhenTheConstantsAskForIt) {
    // Both eyes get the same uniform view, so the expected colour is the same at every subpixel
    // whichever eye it shows.
    auto view = Texture(Uniform(kPanelWidth, kPanelHeight, kColourCaseView));
    for (const auto& [level, stereo] : {std::pair{0, true}, std::pair{0, false}, std::pair{2, true}}) {
        SCOPED_TRACE("level " + std::to_string(level) + (stereo ? " stereo" : " mono"));
        auto target = Target();
        LfdRendererD3d12 renderer(Input(nullptr, view.get(), view.get(), target.get()));
        // Level and stereo are set once, outside the case loop, so that between two cases nothing
        // but the constants changes.
        renderer.SetCrosstalkCorrectionLevel(level);
        stereo ? renderer.EnableStereo() : renderer.DisableStereo();
        for (const ColourCase& c : kColourCases) {
            SCOPED_TRACE(c.name);
            const auto constants = ColourCaseConstants(c);
            const Rgb want = ColourCaseShown(constants);
            renderer.SetXgl(constants);
            renderer.Render();
            // Level 2 runs the chain on the two-channel list.
            d3d::Resource& shown =
                level == 0 ? *target
                           : *renderer.Resource().TextureList(1).GetConnector(MainTag::colgamma_right).first->resource;
            // At level 2 the converted colour is read from the colour pass's own output, because
            // the final pass applies the crosstalk correction on top and the panel would no longer
            // show the conversion alone.
            EXPECT_TRUE(PanelMatches(Bytes(shown), [&](int, int) { return want; }, kRows, 1));
        }
    }
    EXPECT_TRUE(Clean());
}

TEST_F(D3d12LfdRendererTest, ChainIsRecordedOnceInItsPassOrder) {
    auto l = Texture(left_), r = Texture(right_), target = Target();
    LfdRendererD3d12 renderer(Input(nullptr, l.get(), r.get(), target.get()));
    const XglDependentShaderList& passes = renderer.Resource().PassList(1);
    // Each pair is a pipeline key followed by a bind key. The two passes before the blurs, the 16
    // blurs and the 13 after them make 31 passes, with bind keys 0 to 30 used once each.
    std::vector<std::pair<std::uint8_t, std::uint8_t>> expected{{11, 29}, {11, 30}};
    for (std::uint8_t key = 0; key < 16; ++key) expected.emplace_back(0, key);
    for (const auto& pair : std::vector<std::pair<std::uint8_t, std::uint8_t>>{
             {1, 16}, {2, 17}, {4, 19}, {7, 25}, {6, 24}, {3, 18}, {8, 26}, {5, 20}, {5, 21}, {5, 22}, {5, 23},
             {9, 27}, {10, 28}})
        expected.push_back(pair);
    EXPECT_EQ(passes.PassOrder(), expected);
    EXPECT_EQ(renderer.Resource().PassList(0).PassOrder(), expected);
    // One compute pipeline serves all box-blur passes.
    EXPECT_EQ(passes.PipelineKeys().size(), 12u);
    // The pairs above contain 12 different first numbers, which is the pipeline count: the blurs
    // share pipeline 0 and the four pick-min passes share pipeline 5.
    const auto& blur = passes.Set(GetBoxBlurBindKey(1, BoxBlurParameter::Tag::T2));
    EXPECT_EQ(std::tuple(blur.groupsX, blur.groupsY, blur.groupsZ), std::tuple(1u, 1u, 1u));
    const auto& pick = passes.Set(GetPickMinBindKey(DR_pick_min_Parameter::Tag::T1));
    // The area is optional, so the test must stop here if it is empty, before the next line
    // dereferences it.
    ASSERT_TRUE(pick.renderArea);
    EXPECT_EQ(std::pair(pick.renderArea->width, pick.renderArea->height), std::pair(kPanelWidth / 4, kPanelHeight / 4));
    // Bind key 27 is the reduced blur, which draws at a sixteenth of the panel's width and height.
    const auto& boxMin = passes.Set(27);
    ASSERT_TRUE(boxMin.renderArea && boxMin.table0);
    EXPECT_EQ(std::pair(boxMin.renderArea->width, boxMin.renderArea->height),
              std::pair(kPanelWidth / 16, kPanelHeight / 16));
    // Frames replay the recording; they add nothing to it.
    Frame(renderer, 4, true);
    // Level 3 has to come last, because the check below expects list 1 to be the current one.
    Frame(renderer, 3, true);
    EXPECT_EQ(passes.PassOrder().size(), 31u);
    EXPECT_EQ(renderer.Resource().PassList(0).PassOrder().size(), 31u);
    EXPECT_EQ(renderer.Resource().PassList().CurrentTextureList(), &renderer.Resource().TextureList(1));
    EXPECT_TRUE(Clean());
}

// Levels 3 and 4 take different texture lists: one renderer alternating between them must write
// the DR textures of the list each level names and show that level's corrected panel each time.
TEST_F(D3d12LfdRendererTest, EachChainFrameRunsOnTheTextureListOfItsLevel) {
    const Rgb leftColour{4, 10, 6}, rightColour{220, 200, 180};
    auto l = Texture(Uniform(kPanelWidth, kPanelHeight, leftColour));
    auto r = Texture(Uniform(kPanelWidth, kPanelHeight, rightColour));
    auto target = Target();
    LfdRendererD3d12 renderer(Input(nullptr, l.get(), r.get(), target.get()));
    // Tells whether the list's base-up texture holds any nonzero byte. It reads the texture anew
    // on each call, and relies on a new texture starting out as zeros.
    const auto written = [&](int list) {
        const auto bytes =
            Bytes(*renderer.Resource().TextureList(list).GetConnector(MainTag::DR_base_up).first->resource);
        return std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; });
    };
    struct Step {
        std::int32_t level;
        int mode;
        bool list0Written, list1Written;
    };
    // The first step must leave list 0 untouched, and the second fills it while list 1 keeps its
    // earlier contents. In the third step both are already filled, so the panel and the
    // current-list check have to prove the switch back.
    for (const Step& step : {Step{3, 1, false, true}, Step{4, 0, true, true}, Step{3, 1, true, true}}) {
        SCOPED_TRACE("level " + std::to_string(step.level));
        Frame(renderer, step.level, true);
        EXPECT_TRUE(PanelMatches(Bytes(*target), CorrectedUniform(PanelSettings(), leftColour, rightColour, step.mode, kRows),
                                 kRows, 2));
        EXPECT_EQ(written(0), step.list0Written);
        EXPECT_EQ(written(1), step.list1Written);
        EXPECT_EQ(renderer.Resource().PassList().CurrentTextureList(),
                  &renderer.Resource().TextureList(step.level == 4 ? 0 : 1));
    }
    EXPECT_TRUE(Clean());
}

TEST_F(D3d12LfdRendererTest, TextureListsDifferOnlyInTheirDrTextures) {
    const auto dependencies = BindRequest::MakeShaderDependencies(PanelSettings(), kPanelWidth, kPanelHeight);
    // The last argument chooses the format of the dark-region textures: true gives two channels,
    // false gives four.
    XglTextureList two(device.get(), dependencies, dependencies.pickMinParameters, kPanelWidth, kPanelHeight, true);
    XglTextureList four(device.get(), dependencies, dependencies.pickMinParameters, kPanelWidth, kPanelHeight, false);
    for (MainTag tag : {MainTag::DR_gray_minmax, MainTag::DR_base_up, MainTag::DR_boxblur_min}) {
        EXPECT_EQ(two.GetConnector(tag).second->format, Format::R32G32Float);
        EXPECT_EQ(four.GetConnector(tag).second->format, Format::R32G32B32A32Float);
    }
    EXPECT_EQ(four.GetConnector(DR_pick_min_Parameter::Tag::T0).first->format, Format::R32G32B32A32Float);
    // Blend stays at two channels even in the four-channel list, as it is not one of the textures
    // the switch affects.
    EXPECT_EQ(four.GetConnector(MainTag::Blend).first->format, Format::R32G32Float);
    EXPECT_EQ(four.GetConnector(PairTag::DRpre_gaussian5x5).first->format, Format::R8G8B8A8Unorm);
    const auto boxMin = two.GetConnector(MainTag::DR_boxblur_min).first->resource->GetDesc();
    EXPECT_EQ(boxMin.width, std::uint64_t(kPanelWidth / 16));
    EXPECT_EQ(boxMin.height, std::uint32_t(kPanelHeight / 16));
    EXPECT_EQ(two.GetConnector(MainTag::colgamma_left).first->resource->GetName(), "colgamma_left");
    EXPECT_EQ(two.GetConnector(1, BoxBlurParameter::Tag::T5).first->resource->GetName(), "right_boxblurs");
    EXPECT_EQ(two.GetConnector(PairTag::DRpre_gaussian5x5).first->resource->GetName(), "");
    // Sides 1 and 2 lead to the same connector, so either number can be used for the right eye.
    EXPECT_EQ(two.GetConnector(2, BoxBlurParameter::Tag::T5), two.GetConnector(1, BoxBlurParameter::Tag::T5));
}

TEST_F(D3d12LfdRendererTest, AbsentTagsAndKeysAreRefused) {
    const auto dependencies = BindRequest::MakeShaderDependencies(PanelSettings(), kPanelWidth, kPanelHeight);
    // Built with an empty set of pick-min parameters, so the list has no texture for any pick-min
    // tag and the first lookup below must fail.
    XglTextureList list(device.get(), dependencies, {}, kPanelWidth, kPanelHeight, true);
    // Turns the expected exception into its text. Only out_of_range is caught, so an exception of
    // another type escapes and fails the test.
    auto message = [](const std::function<void()>& f) -> std::string {
        try {
            f();
        } catch (const std::out_of_range& e) {
            return e.what();
        }
        return "no exception";
    };
    EXPECT_EQ(message([&] { (void)list.GetConnector(DR_pick_min_Parameter::Tag::T0); }),
              "invalid unordered_map<K, T> key");
    EXPECT_EQ(message([&] { (void)list.GetConnector(static_cast<MainTag>(9)); }), "invalid unordered_map<K, T> key");
    // Box-blur tags run from 0 to 7, which makes 8 the first invalid one. For pick-min, with its
    // four tags, that is 4.
    EXPECT_EQ(message([] { (void)GetBoxBlurBindKey(0, static_cast<BoxBlurParameter::Tag>(8)); }),
              "invalid map<K, T> key");
    EXPECT_EQ(message([] { (void)GetPickMinBindKey(static_cast<DR_pick_min_Parameter::Tag>(4)); }),
              "invalid map<K, T> key");
    // A record with a tag the pass list made no buffer for is refused by Bind.
    util::CommandContext context(device.get(), queue.get());
    XglDependentShaderList passes(device.get(), context.List(), 0, &list, dependencies, dependencies.pickMinParameters,
                                  {kPanelWidth, kPanelHeight, 0, 0});
    // A copy with one tag more than the pass list was built with. Binding it has to fail rather
    // than skip the surplus record.
    auto extra = dependencies;
    extra.pickMinParameters.emplace(static_cast<DR_pick_min_Parameter::Tag>(4), DR_pick_min_Parameter{});
    EXPECT_EQ(message([&] { passes.Bind(extra, {kPanelWidth, kPanelHeight, 0, 0}); }), "invalid map<K, T> key");
    // The second eye's blurs follow the first eye's eight, so tag T3 gives 8 + 3 = 11 here and
    // plain 3 for side 0.
    EXPECT_EQ(GetBoxBlurBindKey(2, BoxBlurParameter::Tag::T3), 11);
    EXPECT_EQ(GetBoxBlurBindKey(0, BoxBlurParameter::Tag::T3), 3);
}

// The renderer holds the application's textures for its lifetime and gives them back.
TEST_F(D3d12LfdRendererTest, ApplicationObjectsAreHeldWhileTheRendererLives) {
    // Release returns the count that remains, so a matching AddRef and Release read it without
    // changing it: a count of 1 goes to 2 and back, and 1 is returned.
    auto references = [](d3d::Resource* r) {
        r->AddRef();
        return r->Release();
    };
    auto sbs = Texture(SideBySide(left_, right_));
    auto target = Target();
    // Serves as the baseline for both textures, since each was made by the same helper and has a
    // single holder at this point.
    const auto before = references(target.get());
    {
        LfdRendererD3d12 renderer(Input(sbs.get(), nullptr, nullptr, target.get()));
        // Checks only that the count rose, which leaves the renderer free to hold more than one
        // reference. After the scope ends the count must be back exactly.
        EXPECT_GT(references(target.get()), before);
        EXPECT_GT(references(sbs.get()), before);
    }
    EXPECT_EQ(references(target.get()), before);
    EXPECT_EQ(references(sbs.get()), before);
    auto noQueue = Input(sbs.get(), nullptr, nullptr, target.get());
    noQueue.commandQueue = nullptr;
    auto noTarget = Input(sbs.get(), nullptr, nullptr, nullptr);
    // A missing queue and a missing target must both be refused by the constructor, with the same
    // message.
    for (const auto& input : {noQueue, noTarget}) {
        try {
            LfdRendererD3d12 renderer(input);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Error");
        }
    }
}

TEST_F(D3d12LfdRendererTest, ShaderDescriptionsSizeTheirTables) {
    const std::pair<PassShader, std::uint32_t> counts[] = {
        {PassShader::xgl, 16},         {PassShader::xgl_plan_a, 4},         {PassShader::split_side_by_side, 2},
        {PassShader::Boxblur, 4},      {PassShader::colgamma, 4},           {PassShader::DR_base_up, 1},
        {PassShader::DR_boxblur_min, 3}, {PassShader::DR_gray_minmax, 5},   {PassShader::DR_pick_min, 3},
        {PassShader::DRpre_blend, 4},  {PassShader::DRpre_diff, 1},         {PassShader::DRpre_gaussian3x3, 3},
        {PassShader::DRpre_gaussian5x5, 4}, {PassShader::DRpre_gray_laplacian, 4}, {PassShader::DRpre_LUT_gray, 3},
    };
    // The ranges of a shader's table must add up to its descriptor count, or the table would be
    // sized wrongly. Every range may start at register 0 because constant buffers, shader
    // resources and unordered access views are numbered separately.
    for (const auto& [shader, count] : counts) {
        const auto desc = DescribePassShader(shader);
        SCOPED_TRACE(std::string(GetPassShaderSpec(shader).className));
        EXPECT_EQ(desc.descriptorCount, count);
        std::uint32_t covered = 0;
        for (const auto& range : desc.ranges) {
            EXPECT_EQ(range.baseShaderRegister, 0u);
            covered += range.numDescriptors;
        }
        EXPECT_EQ(covered, count);
        EXPECT_FALSE(desc.bytecode.empty());
    }
    const auto laplacian = DescribePassShader(PassShader::DRpre_gray_laplacian);
    // Must stop the test on a mismatch, as the lines below index three ranges. Three ranges
    // covering four descriptors also means that one of them holds two.
    ASSERT_EQ(laplacian.ranges.size(), 3u);
    EXPECT_EQ(laplacian.ranges[0].rangeType, d3d::DescriptorRangeType::Cbv);
    EXPECT_EQ(laplacian.ranges[1].rangeType, d3d::DescriptorRangeType::Srv);
    EXPECT_EQ(laplacian.ranges[2].rangeType, d3d::DescriptorRangeType::Uav);
}

TEST_F(D3d12LfdRendererTest, InstalledFactoryMakesThisRenderer) {
    renderers::InstallLfdRenderers();
    // Read after the installation, because the environment is kept here as a copy that later
    // changes would not reach.
    const auto installed = xr_compositor_if::InstalledCompositorEnvironment();
    ASSERT_TRUE(installed.renderers.lfd.createD3d12);
    auto sbs = Texture(SideBySide(left_, right_));
    auto target = Target();
    auto renderer = installed.renderers.lfd.createD3d12(Input(sbs.get(), nullptr, nullptr, target.get()));
    // The factory returns a base interface, so the cast is what proves which renderer was made.
    // The frame below then runs through that interface alone.
    ASSERT_TRUE(dynamic_cast<LfdRendererD3d12*>(renderer.get()));
    renderer->SetXgl(PanelConstants());
    renderer->EnableStereo();
    renderer->Render();
    EXPECT_TRUE(PanelMatches(Bytes(*target), Woven(left_, right_, kRows), kRows, 1));
}

TEST_F(D3d12LfdRendererTest, LookupTablesAreUploadedRowByRow) {
    util::CommandContext context(device.get(), queue.get());
    // Opens the command list for recording, which has to happen before the upload below adds its
    // copy.
    context.Reset(nullptr);
    std::vector<float> table(256 * 256);
    // The values repeat every 977 entries, which does not line up with rows of 256. Row 1 starts
    // at 256 and row 4 at 1024 - 977 = 47, so a shifted or swapped row changes the bytes.
    for (std::size_t i = 0; i < table.size(); ++i) table[i] = float(i % 977);
    // Held by the test until the queue has finished, since the copy reads from this buffer when it
    // is executed, not when it is recorded.
    RefPtr<d3d::Resource> upload;
    // A row is 256 floats of 4 bytes, hence the pitch of 1024.
    auto texture = CreateTexture(device.get(), context, Format::R32Float, 256, 256, 1024, table.data(), upload);
    context.ExecuteAndWait();
    ASSERT_TRUE(texture && upload);
    EXPECT_EQ(texture->resource->State(), d3d::kStateCommon);
    EXPECT_EQ(std::memcmp(texture->resource->Bytes().data(), table.data(), table.size() * sizeof(float)), 0);
    EXPECT_TRUE(Clean());
}

}  // namespace
}  // namespace vaxo::zorq::lfd_renderer_d3d12
