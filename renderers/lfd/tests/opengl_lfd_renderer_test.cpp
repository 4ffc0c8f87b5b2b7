/*
 * Draws small frames through the OpenGL light-field renderer on a context without a window, reads
 * the resulting textures back and compares them with levels worked out on the CPU by the reference
 * header. The fixture owns the context, the input and target textures and the two patterned views.
 * A frame sets the lens constants, correction level and stereo switch before it draws. Later tests
 * go below the renderer, to its texture lists, its pass programs and single chains of passes. Many
 * tests end by checking that no GL error was left behind.
 */
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/hlsl_sources.hpp"
#include "d3d12_opengl_weave_reference.hpp"
#include "compositor/compositor_environment.hpp"
#include "lfd/install_lfd_renderers.hpp"
#include "lfd/opengl_lfd_renderer.hpp"
#include "middleware/trace/trace_profiler.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/os/process.hpp"
#include "support/gl_application_state.hpp"
#include "support/wide_formats.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {
namespace {

using namespace lfd_testing;

// OpenGL images run bottom-up: memory row 0 is the bottom row of the panel.
constexpr Rows kRows = Rows::BottomUp;

// The context is the first member, so it is destroyed last. Renderers made inside a test body are
// gone before the fixture is torn down, so they too release their GL objects while the context
// exists.
class OpenglLfdRendererTest : public ::testing::Test {
protected:
    // The body runs before any member is destroyed, so the context still exists when the textures
    // are deleted.
    ~OpenglLfdRendererTest() override {
        glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
    }

    // Uploads the image into a texture with one immutable level, so it needs no mipmaps to be
    // complete. Image row 0 becomes texture row 0, which OpenGL takes as the bottom. The name goes
    // into textures_ and the fixture deletes it; a test must not delete it as well, since GL may
    // already have given the name to another texture.
    GLuint Texture(const Image& image) {
        GLuint texture = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        glTextureStorage2D(texture, 1, GL_RGBA8, image.width, image.height);
        glTextureSubImage2D(texture, 0, 0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.bytes.data());
        textures_.push_back(texture);
        return texture;
    }
    // Starts black with alpha 255, so a frame that draws nothing reads back as black and does not
    // match the patterned views.
    GLuint Target() { return Texture(Uniform(kPanelWidth, kPanelHeight, {0, 0, 0})); }

    // Reads a texture through a framebuffer of its own, row 0 first.
    static std::vector<std::uint8_t> Read(GLuint texture, int width = kPanelWidth, int height = kPanelHeight) {
        // Changes the read framebuffer binding and the pack alignment and does not restore them,
        // so keep calls out of any span in which GL state is compared.
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<std::uint8_t> out(4u * width * height);
        // Alignment 1 makes the rows tightly packed for every width, which the size of the output
        // vector assumes.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return out;
    }
    static std::vector<float> ReadFloats(GLuint texture, int width, int height) {
        // Floats come back unclamped, so negative values and values above 1 survive, which a byte
        // read-back would lose. Width and height must be those of level 0, because GL rejects a
        // buffer smaller than the image.
        std::vector<float> out(4u * width * height);
        glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(out.size() * sizeof(float)), out.data());
        return out;
    }

    static XglRendererParameters Parameters() { return {PanelSettings(), {}}; }

    // One frame as the compositor drives it.
    static void Frame(LfdRendererOpengl& renderer, std::int32_t level, bool stereo) {
        // All settings are given again for each frame, so one renderer can change its level and
        // its stereo switch between frames, as several tests do.
        renderer.SetXgl(PanelConstants());
        renderer.SetCrosstalkCompensationParams(level);
        if (stereo)
            renderer.EnableStereo();
        else
            renderer.DisableStereo();
        renderer.Draw();
    }

    // Version 4.5 is where the calls that take a texture name without binding it, such as
    // glCreateTextures and glTextureStorage2D, became core.
    std::unique_ptr<platform::gl::GlContext> context_ = platform::gl::GlContext::CreateSurfaceless(4, 5);
    std::vector<GLuint> textures_;
    // The seeds shift each colour channel by 101 modulo 251, so the views differ in every colour
    // channel of every texel. At (0, 0) red is 101 on the left and 202 on the right, green 184 and
    // 34. A subpixel taken from the wrong eye therefore shows.
    const Image left_ = Pattern(kPanelWidth, kPanelHeight, 1);
    const Image right_ = Pattern(kPanelWidth, kPanelHeight, 2);
};

TEST_F(OpenglLfdRendererTest, SeparateViewsWithoutCorrectionAreWovenOrShownMono) {
    struct Case {
        const char* name;
        std::int32_t level;
        bool stereo;
        bool woven;
    };
    // Levels 7 and -1 lie beyond the two ends of the correcting levels and must weave just as
    // level 0 does. With stereo off, even level 4 must show the plain left view.
    const Case cases[] = {
        {"level 0", 0, true, true},          {"level 1", 1, true, true},
        {"level out of range", 7, true, true}, {"negative level", -1, true, true},
        {"stereo off, level 0", 0, false, false}, {"stereo off, level 4", 4, false, false},
    };
    const GLuint l = Texture(left_), r = Texture(right_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint target = Target();
        // The first field takes a side-by-side texture and is 0 here; the next two are the
        // separate views, and the final 1 selects them. A new target and renderer for each case
        // keep one result from passing for the next.
        LfdRendererOpengl renderer({0, l, r, target, 0, 1}, Parameters());
        Frame(renderer, c.level, c.stereo);
        EXPECT_TRUE(PanelMatches(Read(target), c.woven ? Woven(left_, right_, kRows) : Mono(left_), kRows, 1));
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Plan A reads the halves of a side-by-side image in place; only the chain splits it.
TEST_F(OpenglLfdRendererTest, SideBySideInputIsReadInPlaceByPlanAAndSplitForTheChain) {
    const GLuint sbs = Texture(SideBySide(left_, right_));
    const GLuint target = Target();
    LfdRendererOpengl renderer({sbs, 0, 0, target, 0, 0}, Parameters());
    // The reference stays good because the same renderer draws all three frames; its textures are
    // read between them.
    const auto& list1 = renderer.Core().TextureList(1);
    // Every texel of the patterns has alpha 255, so a split that had run could not leave all bytes
    // zero.
    const std::vector<std::uint8_t> unwritten(right_.bytes.size(), 0);
    Frame(renderer, 0, true);
    EXPECT_TRUE(PanelMatches(Read(target), Woven(left_, right_, kRows), kRows, 1));
    // Level 2 would run the chain in stereo, but with stereo off the left half is shown directly.
    // The check for an unwritten split texture has to come before the stereo frame below, which
    // fills it.
    Frame(renderer, 2, false);
    EXPECT_TRUE(PanelMatches(Read(target), Mono(left_), kRows, 1));
    EXPECT_EQ(Read(list1.GetConnector(MainTag::split_right).output), unwritten);
    Frame(renderer, 2, true);
    // Exact equality, with no tolerance: the split must hand on each half byte for byte, alpha
    // included.
    EXPECT_EQ(Read(list1.GetConnector(MainTag::split_left).output), left_.bytes);
    EXPECT_EQ(Read(list1.GetConnector(MainTag::split_right).output), right_.bytes);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Reads the trace file that a profiler wrote while `run` ran.
std::string Traced(const std::function<void()>& run) {
    // The process id keeps test processes that run at the same time from writing to one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("lfd_opengl_trace_" + std::to_string(platform::currentProcessId()) + ".json");
    {
        // The inner scope destroys the profiler before the file is opened, so whatever it writes
        // when it ends is there to be read.
        chrome_tracing_profiler::TraceProfiler profiler(path.string());
        run();
    }
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

TEST_F(OpenglLfdRendererTest, CorrectionLevelsRunTheirChainOnTheirTextureList) {
    struct Case {
        std::int32_t level;
        int mode;
        int textureList;
        bool drChain;
    };
    // Level 2 corrects without any lift (mode 2), level 3 lifts each view by its own amount (mode
    // 1), and level 4 lifts both by the larger amount (mode 0) and works on the second texture
    // list.
    const Case cases[] = {{2, 2, 1, false}, {3, 1, 1, true}, {4, 0, 2, true}};
    // A dark left view needs a lift; the bright right view does not.
    const Rgb leftColour{4, 10, 6}, rightColour{220, 200, 180};
    // The closed form in the reference holds for uniform views only, where neighbouring texels
    // cannot influence the result. By its gray weights these input colours come to about level 8
    // on the left and 204 on the right.
    const GLuint l = Texture(Uniform(kPanelWidth, kPanelHeight, leftColour));
    const GLuint r = Texture(Uniform(kPanelWidth, kPanelHeight, rightColour));
    for (const Case& c : cases) {
        SCOPED_TRACE("level " + std::to_string(c.level));
        const GLuint target = Target();
        LfdRendererOpengl renderer({0, l, r, target, 0, 1}, Parameters());
        // The renderer is made outside the traced call, so the trace covers the frame alone, and
        // the renderer is still there for the checks on its core below.
        const std::string trace = Traced([&] { Frame(renderer, c.level, true); });
        EXPECT_TRUE(
            PanelMatches(Read(target), CorrectedUniform(PanelSettings(), leftColour, rightColour, c.mode, kRows), kRows, 2));
        if (c.drChain) {  // the lift of the dark view shows
            // Mode 2 is the same correction with both lifts at zero. The frame must miss it by
            // more than the tolerance somewhere, or the match above would also hold for a chain
            // that never lifted anything.
            EXPECT_FALSE(PanelMatches(Read(target), CorrectedUniform(PanelSettings(), leftColour, rightColour, 2, kRows),
                                      kRows, 2));
        }
        EXPECT_EQ(renderer.Core().Dependencies().xglBlock.crosstalkMode, c.mode);
        // Compares addresses: the frame must have selected this very list, not one with equal
        // contents.
        EXPECT_EQ(renderer.Core().PassList().CurrentTextureList(), &renderer.Core().TextureList(c.textureList));
        // The stereo colour pass must appear at every level in the table, while the DR pass must
        // appear exactly when the level has a DR chain.
        EXPECT_NE(trace.find("XglDependentShaderList::DrawStereo_colgamma_CPU"), std::string::npos);
        EXPECT_EQ(trace.find("XglDependentShaderList::Draw_DR_base_up_CPU") != std::string::npos, c.drChain);
        // The DR textures of the list the frame used hold data only when the DR chain ran (red and
        // green; a read of two channels fills alpha with 1).
        const auto base = ReadFloats(renderer.Core().TextureList(c.textureList).GetConnector(MainTag::DR_base_up).output,
                                     kPanelWidth, kPanelHeight);
        // One texel with a red or green value other than zero is enough. Alpha cannot be used,
        // since the read fills it with 1 even for an untouched two-channel texture.
        bool written = false;
        for (std::size_t i = 0; i < base.size(); i += 4) written = written || base[i] != 0.0f || base[i + 1] != 0.0f;
        EXPECT_EQ(written, c.drChain);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// An application that draws on after a submit finds its framebuffer, program, bindings and
// switches as it left them, whichever chain the frame ran and whichever input it had.
TEST_F(OpenglLfdRendererTest, ConstructionFramesAndDestructionLeaveTheApplicationsState) {
    const GLuint l = Texture(left_), r = Texture(right_);
    const GLuint sideBySide = Texture(SideBySide(left_, right_));
    const GLuint target = Target();
    // Made before the first snapshot, so that the snapshot records the application's own settings
    // and a renderer that merely reset GL to its defaults would be noticed.
    const testing::GlApplicationState application;
    const testing::GlStateSnapshot before = testing::TakeGlStateSnapshot();
    auto expectUnchanged = [&](const char* step) {
        const testing::GlStateSnapshot now = testing::TakeGlStateSnapshot();
        EXPECT_EQ(now, before) << step << "\n" << testing::GlStateDifferences(before, now);
    };
    for (const OpenglRendererInput input : {OpenglRendererInput{0, l, r, target, 0, 1},
                                            OpenglRendererInput{sideBySide, 0, 0, target, 0, 0}}) {
        SCOPED_TRACE(input.multiPass ? "two views" : "side by side");
        {
            LfdRendererOpengl renderer(input, Parameters());
            expectUnchanged("construction");
            // One renderer runs plan A and then each correcting level, so state that leaks on a
            // change of chain is caught at the step that leaks it.
            for (const std::int32_t level : {0, 2, 3, 4}) {
                SCOPED_TRACE(level);
                Frame(renderer, level, true);
                expectUnchanged("stereo frame");
            }
            // This is the last frame drawn for either input, which is why the target is compared
            // with the mono image at the end.
            Frame(renderer, 4, false);
            expectUnchanged("mono frame");
        }
        // Deleting a bound GL object sets its binding back to 0, so the destructor can disturb the
        // application's state too.
        expectUnchanged("destruction");
    }
    // The application's blending, left on, did not reach the woven image.
    EXPECT_TRUE(PanelMatches(Read(target), Mono(left_), kRows, 1));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// Half-float and 10:10:10:2 eye textures and targets give every pixel of the frame that the same
// images give in 8 bits, on the plan-A pass and through the whole chain.
TEST_F(OpenglLfdRendererTest, HalfFloatAndTenBitImagesGiveTheEightBitFrame) {
    const GLuint l = Texture(left_), r = Texture(right_);
    for (const std::int32_t level : {0, 4}) {
        SCOPED_TRACE(level);
        const GLuint target = Target();
        {
            LfdRendererOpengl renderer({0, l, r, target, 0, 1}, Parameters());
            Frame(renderer, level, true);
        }
        // The expected frame comes from the renderer itself, not from the reference, so this test
        // checks only that the formats agree.
        const std::vector<std::uint8_t> eightBitFrame = Read(target);
        for (const auto& format : testing::kWideFormats) {
            // An entry whose gl value is 0 names no OpenGL format to create a texture with.
            if (format.gl == 0) continue;
            SCOPED_TRACE(format.name);
            // Left view, right view and a cleared target. They are not in the fixture's list, so
            // the test deletes them itself once the renderer in the inner scope is gone.
            const GLuint wide[3] = {
                testing::GlWideTexture(format.gl, kPanelWidth, kPanelHeight, left_.bytes),
                testing::GlWideTexture(format.gl, kPanelWidth, kPanelHeight, right_.bytes),
                testing::GlWideTexture(format.gl, kPanelWidth, kPanelHeight,
                                       std::vector<std::uint8_t>(eightBitFrame.size(), 0))};
            {
                LfdRendererOpengl renderer({0, wide[0], wide[1], wide[2], 0, 1}, Parameters());
                Frame(renderer, level, true);
            }
            // A 10:10:10:2 texel has two bits of alpha and so only four alpha values; the format's
            // own alpha step goes into the comparison.
            EXPECT_TRUE(testing::WidePixelsMatch(testing::GlFloats(wide[2], kPanelWidth, kPanelHeight), eightBitFrame,
                                                 kPanelWidth, format.alphaStep));
            glDeleteTextures(3, wide);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenglLfdRendererTest, ARendererMadeForNewTexturesDrawsThereAndTheOldOneLeavesNothing) {
    const GLuint l = Texture(left_), r = Texture(right_);
    const GLuint first = Target(), second = Target();
    std::vector<GLuint> oldTextures;
    {
        LfdRendererOpengl renderer({0, l, r, first, 0, 1}, Parameters());
        Frame(renderer, 4, true);
        // Level 4 draws with list 2, but the textures of both lists must go with the renderer. The
        // names are copied because the lists themselves end with this scope.
        for (int list : {1, 2}) {
            const auto& names = renderer.Core().TextureList(list).Textures().Names();
            oldTextures.insert(oldTextures.end(), names.begin(), names.end());
        }
    }
    // Must run before the next renderer is made: GL may hand out freed names again, and
    // glIsTexture would then be true for a new texture.
    for (GLuint name : oldTextures) EXPECT_FALSE(glIsTexture(name)) << name;
    // The views are swapped, so the expected image differs from what the first renderer was given.
    LfdRendererOpengl renderer({0, r, l, second, 0, 1}, Parameters());
    Frame(renderer, 0, true);
    EXPECT_TRUE(PanelMatches(Read(second), Woven(right_, left_, kRows), kRows, 1));
    // Views and targets belong to the caller, and destroying a renderer must leave them alive.
    EXPECT_TRUE(glIsTexture(l) && glIsTexture(r) && glIsTexture(first));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenglLfdRendererTest, InstalledFactoryMakesThisRenderer) {
    // Has to come before the environment is read, because the test works on a copy taken at that
    // moment.
    renderers::InstallLfdRenderers();
    const auto installed = xr_compositor_if::InstalledCompositorEnvironment();
    ASSERT_TRUE(installed.renderers.lfd.createOpengl);
    const GLuint l = Texture(left_), r = Texture(right_), target = Target();
    auto renderer = installed.renderers.lfd.createOpengl({0, l, r, target, 0, 1}, Parameters());
    // The factory returns the renderer through a more general type, so the calls below go through
    // that interface instead of Frame, which takes the concrete class.
    ASSERT_TRUE(dynamic_cast<LfdRendererOpengl*>(renderer.get()));
    renderer->SetXgl(PanelConstants());
    renderer->SetCrosstalkCompensationParams(0);
    renderer->EnableStereo();
    renderer->Draw();
    EXPECT_TRUE(PanelMatches(Read(target), Woven(left_, right_, kRows), kRows, 1));
}

TEST_F(OpenglLfdRendererTest, TextureListsDifferOnlyInTheirDrTextures) {
    const auto dependencies = lfd_renderer::MakeShaderDependencies(PanelSettings(), kPanelWidth, kPanelHeight);
    // Both lists get the same size and the same records, so the last argument alone accounts for
    // any difference: true gives two-channel DR textures, false four-channel ones.
    XglTextureList two(kPanelWidth, kPanelHeight, dependencies.boxBlurParameters, dependencies.pickMinParameters, true);
    XglTextureList four(kPanelWidth, kPanelHeight, dependencies.boxBlurParameters, dependencies.pickMinParameters, false);
    auto format = [](GLuint texture) {
        GLint f = 0;
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_INTERNAL_FORMAT, &f);
        return f;
    };
    auto size = [](GLuint texture) {
        GLint w = 0, h = 0;
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &h);
        return std::pair{w, h};
    };
    for (MainTag tag : {MainTag::DR_gray_minmax, MainTag::DR_base_up, MainTag::DR_boxblur_min}) {
        EXPECT_EQ(format(two.GetConnector(tag).output), GL_RG32F);
        EXPECT_EQ(format(four.GetConnector(tag).output), GL_RGBA32F);
    }
    const auto pick = DR_pick_min_Parameter::Tag::T3;
    EXPECT_EQ(format(two.GetConnector(pick).output), GL_RG32F);
    EXPECT_EQ(format(four.GetConnector(pick).output), GL_RGBA32F);
    // For the 32 by 16 panel a sixteenth is 2 by 1 texels, the smallest size checked here.
    EXPECT_EQ(size(four.GetConnector(pick).output), std::pair(kPanelWidth / 16, kPanelHeight / 16));
    EXPECT_EQ(size(two.GetConnector(MainTag::DR_boxblur_min).output), std::pair(kPanelWidth / 16, kPanelHeight / 16));
    // Taken from the four-channel list on purpose: the flag must not widen textures outside the DR
    // group.
    EXPECT_EQ(format(four.GetConnector(MainTag::Blend).output), GL_RG32F);
    EXPECT_EQ(format(four.GetConnector(ImageTag::DRpre_gaussian5x5).output), GL_RGBA8);
    EXPECT_EQ(size(two.GetConnector(1, BoxBlurParameter::Tag::T2).output), std::pair(kPanelWidth / 4, kPanelHeight / 4));
    // The sum is 33. Adding a texture to the list or dropping one changes it, so this line must
    // change too.
    EXPECT_EQ(two.Textures().Names().size(), 8u * 2 + 5 + 1 + 3 + 1 + 4 + 3);
    // A tag without a texture must throw instead of yielding name 0, which GL would silently
    // accept as no texture.
    try {
        (void)two.GetConnector(static_cast<MainTag>(11));
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
    }
}

// Every pass builds from its HLSL file in each colour step, and the blocks it reads sit where
// the passes upload them (1 + the catalogue's registers). Fragment passes read theirs in their
// own vertex program and get them as flat inputs, except the crosstalk pass, whose block is
// larger than the varyings.
TEST_F(OpenglLfdRendererTest, EveryPassBuildsFromItsHlslWithItsBlocksWhereTheyAreUploaded) {
    for (std::size_t i = 0; i < kPassProgramCount; ++i) {
        for (const ColourStep step : {ColourStep::PassThrough, ColourStep::Convert}) {
            const PassProgramObject object(static_cast<PassProgram>(i), step);
            const PassProgramSpec& spec = object.Spec();
            SCOPED_TRACE(std::string(spec.name) + " step " + std::to_string(int(step)));
            std::size_t blocks = 0;
            for (const GLuint program : {object.Program(), object.VertexProgram()}) {
                // A pass without a separate vertex program reports 0 for it, and there is nothing
                // to query.
                if (program == 0) continue;
                GLint count = 0;
                glGetProgramiv(program, GL_ACTIVE_UNIFORM_BLOCKS, &count);
                if (program == object.Program() && spec.stage == GL_FRAGMENT_SHADER && spec.pass != PassProgram::xgl) {
                    EXPECT_EQ(count, 0);
                }
                for (GLint b = 0; b < count; ++b) {
                    GLint binding = -1;
                    glGetActiveUniformBlockiv(program, GLuint(b), GL_UNIFORM_BLOCK_BINDING, &binding);
                    // The vertex program's own block, the screen size, is not the pass's.
                    if (program == object.VertexProgram() && binding == 0) continue;
                    ++blocks;
                    // Only the first blockCount registers belong to the pass. A block in register
                    // 2 must sit at binding 3. A block left at binding 0 outside the vertex
                    // program wraps to a huge unsigned number and matches no register.
                    const auto registers = std::span(spec.registers).first(spec.blockCount);
                    EXPECT_NE(std::find(registers.begin(), registers.end(), GLuint(binding) - kFirstBlockBinding),
                              registers.end())
                        << "binding " << binding;
                }
            }
            // Fewer blocks than the catalogue lists are accepted, for a program that needs only
            // some of them.
            EXPECT_LE(blocks, spec.blockCount);
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenglLfdRendererTest, APassThatDoesNotCompileFailsConstructionWithTheCompilersText) {
    const GLuint l = Texture(left_), r = Texture(right_), target = Target();
    {
        // Replaces the source of this one pass until the scope ends; the unclosed parameter list
        // cannot compile. The renderer after the scope is built from the real source again and
        // shows that a failed construction does not hinder the next.
        const lfd_renderer::PassSourceOverride broken("xgl_plan_a", "float4 main( : SV_Target { return 0; }");
        try {
            LfdRendererOpengl renderer({0, l, r, target, 0, 1}, Parameters());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("error"), std::string::npos) << e.what();
        }
    }
    LfdRendererOpengl renderer({0, l, r, target, 0, 1}, Parameters());
    Frame(renderer, 0, true);
    EXPECT_TRUE(PanelMatches(Read(target), Woven(left_, right_, kRows), kRows, 1));
}

// The colour step each frame's constants ask for, through plan A (stereo and mono) and the colour
// passes of the corrected chain, against the reference conversion of a uniform view.
TEST_F(OpenglLfdRendererTest, ColourIsConvertedExactlyWhenTheConstantsAskForIt) {
    // Both eyes get this same texture, so each subpixel shows one known colour whichever eye the
    // weave picks, and only the colour step can change it.
    const GLuint view = Texture(Uniform(kPanelWidth, kPanelHeight, kColourCaseView));
    for (const ColourCase& c : kColourCases) {
        SCOPED_TRACE(c.name);
        const auto constants = ColourCaseConstants(c);
        EXPECT_EQ(lfd_renderer::ColourStepOf(constants) == ColourStep::Convert, c.converted);
        const Rgb want = ColourCaseShown(constants);
        if (c.converted) {
            // Guards the test itself: if the reference left the colour as it was, a renderer that
            // skipped the conversion would pass as well.
            EXPECT_NE(want, kColourCaseView);
        }
        const Expectation uniform = [&](int, int) { return want; };
        for (const auto& [level, stereo] : {std::pair{0, true}, std::pair{0, false}, std::pair{2, true}}) {
            SCOPED_TRACE("level " + std::to_string(level) + (stereo ? " stereo" : " mono"));
            const GLuint target = Target();
            LfdRendererOpengl renderer({0, view, view, target, 0, 1}, Parameters());
            renderer.SetXgl(constants);
            renderer.SetCrosstalkCompensationParams(level);
            stereo ? renderer.EnableStereo() : renderer.DisableStereo();
            renderer.Draw();
            // At level 2 the target also carries the crosstalk correction, which would hide the
            // colour step. The output of the colour pass is read instead, from list 1, the list
            // that level 2 uses.
            const GLuint shown = level == 0 ? target
                                            : renderer.Core().TextureList(1).GetConnector(MainTag::colgamma_right).output;
            EXPECT_TRUE(PanelMatches(Read(shown), uniform, kRows, 1));
        }
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// The box-blur pyramid's first level against a direct box filter of the input.
TEST_F(OpenglLfdRendererTest, BoxBlurHalvesItsInputWithAClampedBox) {
    const auto dependencies = lfd_renderer::MakeShaderDependencies(PanelSettings(), kPanelWidth, kPanelHeight);
    XglTextureList textures(kPanelWidth, kPanelHeight, dependencies.boxBlurParameters, dependencies.pickMinParameters,
                            true);
    // The passes keep a pointer to the texture list, so the list is declared first and outlives
    // them.
    XglDependentShaderList passes(&textures);
    gl_util::ProgramPipeline pipeline;
    gl_util::QuadIndexBuffer indices;
    gl_util::QuadVertexArray quad;
    passes.Bind(dependencies, {quad.GetVertexBuffer(), indices.Name(), quad.GetVertexArray(), kPanelWidth, kPanelHeight,
                               6, &pipeline});
    const GLuint output = passes.DispatchBoxBlur(1, BoxBlurParameter::Tag::T0, Texture(left_));
    const int w = kPanelWidth / 2, h = kPanelHeight / 2;
    const auto got = Read(output, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each output texel averages the 3 by 3 input texels that start at twice its
                // position, with the edge repeated. For x = 15 the columns are 30, 31 and 31
                // again, and for y = 7 the rows are 14, 15 and 15, so the corner texel (31, 15)
                // counts four times.
                int sum = 0;
                for (int j = 0; j < 3; ++j)
                    for (int i = 0; i < 3; ++i)
                        sum += left_.At(std::min(2 * x + i, kPanelWidth - 1), std::min(2 * y + j, kPanelHeight - 1))[c];
                // The mean is not rounded but the read-back is a whole level, so a difference of
                // up to one level is allowed.
                EXPECT_NEAR(got[4 * (std::size_t(y) * w + x) + c], sum / 9.0, 1.0) << x << ", " << y;
            }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(OpenglLfdRendererTest, ARecordWithoutATagStopsTheChainAtThatPass) {
    auto dependencies = lfd_renderer::MakeShaderDependencies(PanelSettings(), kPanelWidth, kPanelHeight);
    XglTextureList textures(kPanelWidth, kPanelHeight, dependencies.boxBlurParameters, dependencies.pickMinParameters,
                            true);
    XglDependentShaderList passes(&textures);
    gl_util::ProgramPipeline pipeline;
    // The texture list was built from the full records, so its textures are complete. Only the
    // records handed to Bind lack a tag, one in each chain.
    dependencies.boxBlurParameters.erase(BoxBlurParameter::Tag::T5);
    dependencies.pickMinParameters.erase(DR_pick_min_Parameter::Tag::T2);
    passes.Bind(dependencies, {0, 0, 0, kPanelWidth, kPanelHeight, 6, &pipeline});
    const GLuint input = Texture(left_);
    // Each chain runs in its own try block, so the exception from the blur does not keep the
    // pick-min chain from being tested.
    for (const auto& pass : std::vector<std::function<void()>>{[&] { passes.DispatchBoxBlurAll(0, input); },
                                                               [&] { passes.DrawAll_DR_pick_min(input); }}) {
        try {
            pass();
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), "invalid unordered_map<K, T> key");
        }
    }
}

}  // namespace
}  // namespace vaxo::zorq::lfd_renderer_opengl
