#pragma once
// Helpers the OpenGL renderers share: one program pipeline per renderer with separable stages,
// a full-screen quad, nearest/clamp sampling, texture-unit binding, zero-filled textures and the
// decoding of stored pass sources. All run on the thread whose OpenGL 4.5 context is current.
#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::zorq::opengl_graphics_utility {

class ProgramPipeline {
public:
    ProgramPipeline();
    ~ProgramPipeline();
    ProgramPipeline(const ProgramPipeline&) = delete;
    ProgramPipeline& operator=(const ProgramPipeline&) = delete;

    void UseVertexProgram(GLuint program);
    void UseFragmentProgram(GLuint program);
    void UseComputeProgram(GLuint program);
    void ClearStages();
    GLuint Name() const { return pipeline_; }

private:
    GLuint pipeline_ = 0;
};

// A separable program from one source; throws std::runtime_error with the info log on failure.
GLuint CreateShaderProgram(GLenum shaderType, const std::string& source);

struct TextureUnitBinding {
    GLuint texture;
    GLuint sampler;
    GLint location;
};
static_assert(sizeof(TextureUnitBinding) == 12);

void BindTextureUnits(GLuint program, const std::vector<TextureUnitBinding>& bindings);

GLuint CreateNearestClampSampler();

class QuadIndexBuffer {
public:
    QuadIndexBuffer();
    ~QuadIndexBuffer();
    QuadIndexBuffer(const QuadIndexBuffer&) = delete;
    QuadIndexBuffer& operator=(const QuadIndexBuffer&) = delete;
    GLuint Name() const { return buffer_; }
    static constexpr GLsizei GetCount() { return 6; }

private:
    GLuint buffer_ = 0;
};

class QuadVertexArray {
public:
    QuadVertexArray();
    ~QuadVertexArray();
    QuadVertexArray(const QuadVertexArray&) = delete;
    QuadVertexArray& operator=(const QuadVertexArray&) = delete;
    GLuint GetVertexArray() const { return vertexArray_; }
    GLuint GetVertexBuffer() const { return vertexBuffer_; }

private:
    GLuint vertexBuffer_ = 0;
    GLuint vertexArray_ = 0;
};

// The std140 block of the Screen vertex stage.
struct Screen {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t reserved[2] = {0, 0};
};
static_assert(sizeof(Screen) == 16);

struct QuadDrawInfo {
    ProgramPipeline* pipeline = nullptr;
    GLuint elementBuffer = 0;
    GLuint vertexBuffer = 0;
    GLuint vertexArray = 0;
    Screen screen;
};

// The GLSL of the two vertex stages below, for a fragment program that comes with a vertex
// program of its own made from one of them (its constants as flat inputs).
std::string_view ScreenVertexSource();
std::string_view TexcoordVertexSource();

// Vertex stage with pixel coordinates (row 0 at the top) and texture coordinates.
class ScreenVertexShader {
public:
    ScreenVertexShader();
    ~ScreenVertexShader();
    ScreenVertexShader(const ScreenVertexShader&) = delete;
    ScreenVertexShader& operator=(const ScreenVertexShader&) = delete;
    void Bind(const QuadDrawInfo& info);
    void Unbind();
    GLuint Program() const { return program_; }

private:
    GLuint uniformBuffer_ = 0;
    GLuint program_ = 0;
};

// Vertex stage with texture coordinates only.
class TexcoordVertexShader {
public:
    TexcoordVertexShader();
    ~TexcoordVertexShader();
    TexcoordVertexShader(const TexcoordVertexShader&) = delete;
    TexcoordVertexShader& operator=(const TexcoordVertexShader&) = delete;
    void Bind(const QuadDrawInfo& info);
    void Unbind();
    GLuint Program() const { return program_; }

private:
    GLuint program_ = 0;
};

enum class TextureKind : std::int32_t { Rgba8 = 0, Rg32f = 1, Rgba32f = 2 };

struct TextureKindFormat {
    TextureKind kind;
    GLenum internalFormat, format, type;
    std::size_t bytesPerTexel;
};
inline constexpr std::array<TextureKindFormat, 3> kTextureKinds{{
    {TextureKind::Rgba8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    {TextureKind::Rg32f, GL_RG32F, GL_RG, GL_FLOAT, 8},
    {TextureKind::Rgba32f, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16},
}};

class TextureList {
public:
    TextureList() = default;
    ~TextureList();
    TextureList(const TextureList&) = delete;
    TextureList& operator=(const TextureList&) = delete;
    // A zero-filled texture of one level, left bound to GL_TEXTURE_2D; "Unexpected format" otherwise.
    GLuint Add(TextureKind kind, GLsizei width, GLsizei height);
    const std::vector<GLuint>& Names() const { return textures_; }

private:
    std::vector<GLuint> textures_;
};

// Stored pass sources are hexadecimal byte pairs chained by exclusive or in groups of four,
// starting from `key`; throws std::runtime_error on text that is not such a string.
std::string DecodeShaderSource(std::string_view stored, const std::array<std::uint8_t, 4>& key);

}  // namespace vaxo::zorq::opengl_graphics_utility
