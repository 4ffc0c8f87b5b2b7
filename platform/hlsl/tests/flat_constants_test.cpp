/*
 * Tests MoveConstantsToFlatInputs, which rewrites a vertex and fragment pair so that constants
 * read per fragment arrive as flat inputs filled in by the vertex program. The FlatConstantsTest
 * cases compare the rewritten text and need no GL context. The FlatConstantsGlTest cases give the
 * text to the driver: one draws four pixels and compares their bits, the other links each stage as
 * a program of its own and counts its uniform blocks.
 */
#include "platform/hlsl/flat_constants.hpp"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include "hlsl_test_shaders.hpp"
#include "platform/gl/gl_context.hpp"
#include "platform/hlsl/gl_program_source.hpp"
#include "platform/hlsl/glsl_translation.hpp"
#include "platform/hlsl/hlsl_compiler.hpp"

namespace vaxo::platform::hlsl {
namespace {

// The two stages as the Direct3D layers' translation writes them: two varyings, two constant buffers.
constexpr std::string_view kVertex = R"(#version 450
uniform ivec4 orvane_vs_cb0[1];
layout(location = 0) in vec2 position;
layout(location = 0) out vec2 uv;
layout(location = 1) out vec2 panel;
void main()
{
    gl_Position = vec4(position, 0.0, float(orvane_vs_cb0[0].x));
}
)";
// The arrays take 14 vectors and 1 vector, so a limit can be chosen that admits both, either one
// alone, or neither.
constexpr std::string_view kFragment = R"(#version 450
uniform vec4 orvane_ps_cb0[14];
uniform ivec4 orvane_ps_cb1[1];
uniform sampler2D orvane_ps_t0_s0;
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
void main()
{
    colour = orvane_ps_cb0[3] * float(orvane_ps_cb1[0].y);
}
)";

bool Has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

TEST(FlatConstantsTest, UniformArraysMovePastBothStagesVaryingsWhileTheyFit) {
    struct Case {
        const char* name;
        int maxVectors;
        bool firstMoves, secondMoves;
    };
    // The vertex program's varyings already use 2 vectors. Both arrays need 2 + 14 + 1 = 17, which
    // fits in 32. A limit of 16 is just filled by 2 + 14. With 4 the first array is too big, but 2
    // + 1 = 3 fits. With 2 nothing is left.
    const Case cases[] = {
        {"room for both", 32, true, true},
        {"room for the first only", 16, true, false},
        {"the second fits where the first does not", 4, false, true},
        {"no room", 2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = MoveConstantsToFlatInputs(kVertex, kFragment, c.maxVectors);
        // The function returns a value only if at least one array moved, so callers can keep their
        // original programs otherwise.
        ASSERT_EQ(out.has_value(), c.firstMoves || c.secondMoves);
        if (!out) continue;
        // Locations 0 and 1 are the vertex program's varyings; the moved arrays follow in order.
        const std::string secondLocation = c.firstMoves ? "16" : "2";
        // The first array covers locations 2 to 15, so the second starts at 16, or at 2 if the
        // first stayed a uniform.
        EXPECT_EQ(Has(out->fragment, "layout(location = 2) flat in vec4 orvane_ps_cb0[14];"), c.firstMoves);
        EXPECT_EQ(Has(out->fragment, "uniform vec4 orvane_ps_cb0[14];"), !c.firstMoves);
        EXPECT_EQ(Has(out->fragment, "layout(location = " + secondLocation + ") flat in ivec4 orvane_ps_cb1[1];"),
                  c.secondMoves);
        // The uniform moves to the vertex program under its old name, so code that sets it by name
        // needs no change. The varying needs a name of its own there, hence the orvane_flat_
        // prefix.
        EXPECT_EQ(Has(out->vertex, "uniform vec4 orvane_ps_cb0[14];"), c.firstMoves);
        EXPECT_EQ(Has(out->vertex, "layout(location = 2) flat out vec4 orvane_flat_orvane_ps_cb0[14];"), c.firstMoves);
        EXPECT_EQ(Has(out->vertex, "orvane_flat_orvane_ps_cb1 = orvane_ps_cb1;"), c.secondMoves);
        // Samplers and the fragment program's code stay as they were.
        EXPECT_TRUE(Has(out->fragment, "uniform sampler2D orvane_ps_t0_s0;"));
        // The input keeps the uniform's name and type, so the expressions that read it compile
        // without being rewritten.
        EXPECT_TRUE(Has(out->fragment, "colour = orvane_ps_cb0[3] * float(orvane_ps_cb1[0].y);"));
        EXPECT_TRUE(Has(out->vertex, "gl_Position = vec4(position, 0.0, float(orvane_vs_cb0[0].x));"));
    }
}

TEST(FlatConstantsTest, BlocksOfVectorsMoveAndOtherBlocksStay) {
    // The only varying is at location 2, so moved blocks have to start at 3 even though 0 and 1
    // are free.
    constexpr std::string_view vertex = R"(#version 450 core
layout(std140, binding = 0) uniform Screen {
    int width;
};
layout(location = 2) out vec2 texcoord;
void main() {
    texcoord = vec2(float(width));
}
)";
    // One block for each outcome: Xgl has only vectors and scalars and can move, Colour holds a
    // matrix, and Taken uses binding 0, which the vertex program's Screen block already has.
    constexpr std::string_view fragment = R"(#version 450
layout(binding = 1, std140) uniform Xgl
{
    vec4 xgl[14];
    int mode;
} _390;
layout(binding = 2, std140) uniform Colour
{
    mat3 m;
} _12;
layout(binding = 0, std140) uniform Taken
{
    vec4 v;
} _13;
layout(location = 2) in vec2 i_uv;
void main()
{
}
)";
    const auto out = MoveConstantsToFlatInputs(vertex, fragment, 32);
    ASSERT_TRUE(out.has_value());
    // The instance name _390 has to survive, because the fragment code reads members through it.
    // The flat qualifier goes on each member.
    EXPECT_TRUE(Has(out->fragment, "layout(location = 3) in orvane_flat_Xgl\n{\n    flat vec4 xgl[14];\n    flat int mode;\n} _390;"))
        << out->fragment;
    // The vertex program holds the block twice, as uniform source and as output, so each gets its
    // own instance name for the member-by-member copy checked below.
    EXPECT_TRUE(Has(out->vertex, "layout(binding = 1, std140) uniform Xgl\n{\n    vec4 xgl[14];\n    int mode;\n} orvane_flat_source_0;"));
    EXPECT_TRUE(Has(out->vertex, "layout(location = 3) out orvane_flat_Xgl\n"));
    EXPECT_TRUE(Has(out->vertex, "    orvane_flat_0.xgl = orvane_flat_source_0.xgl;\n    orvane_flat_0.mode = orvane_flat_source_0.mode;\n"));
    // A matrix member, and a binding the vertex program reads itself, keep their blocks uniform.
    EXPECT_TRUE(Has(out->fragment, "layout(binding = 2, std140) uniform Colour"));
    EXPECT_TRUE(Has(out->fragment, "layout(binding = 0, std140) uniform Taken"));
}

TEST(FlatConstantsTest, NothingMovesWithoutConstantsOrAVertexMain) {
    constexpr std::string_view noConstants = "#version 450\nlayout(location = 0) out vec4 c;\nvoid main()\n{\n}\n";
    EXPECT_FALSE(MoveConstantsToFlatInputs(kVertex, noConstants, 32));
    // Without a main in the vertex program there is nowhere to put the copies.
    EXPECT_FALSE(MoveConstantsToFlatInputs("#version 450\n", kFragment, 32));
    // A name the vertex program already declares would meet its own uniform.
    constexpr std::string_view sameName =
        "#version 450\nuniform vec4 orvane_ps_cb0[14];\nuniform ivec4 orvane_ps_cb1[1];\nvoid main()\n{\n}\n";
    EXPECT_FALSE(MoveConstantsToFlatInputs(sameName, kFragment, 32));
}

// The moved programs are real GLSL: the driver compiles and links them, and a constant's bits
// (integers stored in float rows, NaN payloads, negative zero) reach the fragment unchanged.
class FlatConstantsGlTest : public ::testing::Test {
protected:
    // Compile status is not checked separately: a shader that fails to compile also fails the
    // link, and the message then prints both sources. The caller has to delete the returned
    // program.
    static GLuint Link(const std::string& vertex, const std::string& fragment) {
        const GLuint program = glCreateProgram();
        for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, vertex}, std::pair{GL_FRAGMENT_SHADER, fragment}}) {
            const GLuint shader = glCreateShader(type);
            const char* text = source.c_str();
            glShaderSource(shader, 1, &text, nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            // Deleting an attached shader only marks it, so it lives on until the program is
            // deleted.
            glDeleteShader(shader);
        }
        glLinkProgram(program);
        GLint linked = GL_FALSE;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE) << vertex << "\n" << fragment;
        return program;
    }

    // Created with the fixture, so each test has its own context before its body makes any GL
    // call. Version 4.5 is needed for the glCreate and glNamed calls used below.
    std::unique_ptr<gl::GlContext> context_ = gl::GlContext::CreateSurfaceless(4, 5);
};

TEST_F(FlatConstantsGlTest, MovedConstantsKeepTheirBitsAndTheirArrayIndexing) {
    const auto vertexCode = test::CompileHlsl(test::kQuadVertexShader, "vs_5_0");
    const auto pixelCode = test::CompileHlsl(test::kConstantBitsPixelShader, "ps_5_0");
    const auto vertex = TranslateToGlsl(vertexCode), fragment = TranslateToGlsl(pixelCode);
    // Both pointers are dereferenced next, so a failed translation has to end the test here, with
    // its message.
    ASSERT_TRUE(vertex.shader && fragment.shader) << vertex.errors << fragment.errors;
    // The limit comes from the running driver, so this call needs the fixture's context.
    const auto flat = MoveConstantsToFlatInputs(vertex.shader->source, fragment.shader->source,
                                                MaxVaryingVectorsOfCurrentContext());
    ASSERT_TRUE(flat.has_value());
    const GLuint program = Link(flat->vertex, flat->fragment);
    glUseProgram(program);

    const auto rows = test::ConstantBitRows();
    // The four rows are passed as raw bits in float form. The name is still the pixel shader's,
    // although the vertex program now reads the uniform.
    glUniform4fv(glGetUniformLocation(program, "orvane_ps_cb0"), 4, reinterpret_cast<const GLfloat*>(rows.data()));

    GLuint target = 0, framebuffer = 0, vertexArray = 0, buffer = 0;
    glCreateTextures(GL_TEXTURE_2D, 1, &target);
    // Four RGBA8 pixels hold 32 bits each, so every pixel can show one complete bit pattern.
    glTextureStorage2D(target, 1, GL_RGBA8, 4, 1);
    glCreateFramebuffers(1, &framebuffer);
    glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, target, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, 4, 1);
    glCreateBuffers(1, &buffer);
    glNamedBufferData(buffer, sizeof test::kQuad, test::kQuad, GL_STATIC_DRAW);
    glCreateVertexArrays(1, &vertexArray);
    // The stride of 8 bytes is one vertex of two 4-byte floats, matching the attribute format
    // below.
    glVertexArrayVertexBuffer(vertexArray, 0, buffer, 0, 8);
    glVertexArrayAttribFormat(vertexArray, 0, 2, GL_FLOAT, GL_FALSE, 0);
    glVertexArrayAttribBinding(vertexArray, 0, 0);
    glEnableVertexArrayAttrib(vertexArray, 0);
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 6);

    // Four pixels of four bytes fill this array exactly.
    std::uint32_t pixels[4] = {};
    glReadPixels(0, 0, 4, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(pixels[x], test::kConstantBitPatterns[x]) << "pixel " << x;
    // An error from any earlier call stays recorded until it is read, so one check at the end
    // covers the setup and the draw.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    glDeleteVertexArrays(1, &vertexArray);
    glDeleteBuffers(1, &buffer);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    glDeleteProgram(program);
}

// A pass of the OpenGL renderers: std140 blocks of its HLSL, behind a hand-written vertex program.
TEST_F(FlatConstantsGlTest, TranslatedBlocksMoveIntoASeparableVertexProgramTheDriverTakes) {
    // The index into xgl comes from a constant, so the moved array has to support indexing by a
    // value unknown at compile time. The explicit location 2 matches the texcoord output of the
    // vertex program.
    constexpr std::string_view pixel = R"(
cbuffer Xgl : register(b0) { float4 xgl[14]; };
cbuffer Flags : register(b1) { int4 flags; };
float4 main(float4 pos : SV_Position, [[vk::location(2)]] float2 uv : TEXCOORD0) : SV_Target {
    return xgl[flags.x] * uv.x;
}
)";
    constexpr std::string_view vertex = R"(#version 450 core
layout(std140, binding = 0) uniform Screen { int width; };
layout(location = 0) in vec2 vpos;
layout(location = 2) out vec2 texcoord;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    gl_Position = vec4(vpos, 0.0, 1.0);
    texcoord = vec2(float(width));
}
)";
    // Samplers start at location 3 and blocks at binding 1, so b0 and b1 become bindings 1 and 2.
    // Without the shift Xgl would share binding 0 with Screen and would have to stay a uniform
    // block.
    const auto fragment = TranslateForGlProgram(pixel, "ps_5_0", GlProgramLayout{3, 1});
    ASSERT_FALSE(fragment.glsl.empty()) << fragment.errors;
    const auto flat = MoveConstantsToFlatInputs(vertex, fragment.glsl, MaxVaryingVectorsOfCurrentContext());
    ASSERT_TRUE(flat.has_value());
    // Each stage is linked alone, as a separable program, so the driver has to accept either text
    // without seeing the other.
    for (const auto& [type, source] : {std::pair{GL_VERTEX_SHADER, flat->vertex}, std::pair{GL_FRAGMENT_SHADER, flat->fragment}}) {
        const char* text = source.c_str();
        const GLuint program = glCreateShaderProgramv(type, 1, &text);
        // Starting at -1 keeps a query that writes nothing from passing as the 0 blocks expected
        // of the fragment program.
        GLint linked = GL_FALSE, blocks = -1;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
        EXPECT_EQ(linked, GL_TRUE) << source;
        // Screen and the pass's two blocks are read in the vertex program; the fragment program reads none.
        EXPECT_EQ(blocks, type == GL_VERTEX_SHADER ? 3 : 0) << source;
        glDeleteProgram(program);
    }
}

}  // namespace
}  // namespace vaxo::platform::hlsl
