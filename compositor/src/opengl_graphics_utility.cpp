/*
 * Supplies the OpenGL pieces for drawing a full-screen quad through separable shader programs. A
 * vertex shader's Bind attaches its program to the caller's ProgramPipeline and binds the quad's
 * arrays and buffers; the caller then adds a fragment program and draws, and Unbind releases the
 * quad bindings. The wrapper classes own their GL objects, so a current context is needed when
 * they are created, used and destroyed. Plain functions that return a program or sampler leave its
 * deletion to the caller.
 */
#include "compositor/opengl_graphics_utility.hpp"

#include <algorithm>
#include <stdexcept>

namespace vaxo::zorq::opengl_graphics_utility {
namespace {

// pos is in pixels with its origin at the top left, while texcoord starts at the bottom left. On a
// 3840 by 2160 screen, vpos (-1, 1) gives texcoord (0, 1) and pos (0, 0). Separable programs need
// the gl_PerVertex redeclaration, and the explicit output locations must match the fragment
// program's inputs.
constexpr const char* kScreenVertexSource = R"(#version 450 core
layout(std140, binding = 0) uniform Screen {
    int width;
    int height;
};
layout(location = 0) in vec2 vpos;
layout(location = 1) out vec2 pos;
layout(location = 2) out vec2 texcoord;
out gl_PerVertex {
    vec4 gl_Position;
};
void main() {
    gl_Position = vec4(vpos, 0.0, 1.0);
    texcoord = vec2((1.0 + vpos.x) * 0.5, (1.0 + vpos.y) * 0.5);
    pos = vec2(texcoord.x * float(width), (1.0 - texcoord.y) * float(height));
}
)";

constexpr const char* kTexcoordVertexSource = R"(#version 450 core
layout(location = 0) in vec2 vpos;
layout(location = 2) out vec2 texcoord;
out gl_PerVertex {
    vec4 gl_Position;
};
void main() {
    gl_Position = vec4(vpos, 0.0, 1.0);
    texcoord = vec2((1.0 + vpos.x) * 0.5, (1.0 + vpos.y) * 0.5);
}
)";

// The two triangles share the diagonal from corner 0 to corner 2, and both wind counter-clockwise
// with the vertex order below.
constexpr GLuint kQuadIndices[6] = {0, 1, 2, 2, 3, 0};
constexpr GLfloat kQuadVertices[8] = {-1, -1, 1, -1, 1, 1, -1, 1};

// The vertex array must be bound before the element buffer, because the element binding is stored
// in whichever vertex array is current.
void BindQuad(ProgramPipeline& pipeline, GLuint program, const QuadDrawInfo& info) {
    pipeline.UseVertexProgram(program);
    glBindVertexArray(info.vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, info.vertexBuffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, info.elementBuffer);
}

// Releasing the vertex array first keeps the later element buffer reset from being recorded in the
// quad's array. The program pipeline stays bound.
void UnbindQuad() {
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

// Accepts both letter cases and returns -1 for other characters, which DecodeShaderSource turns
// into an error.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string_view ScreenVertexSource() { return kScreenVertexSource; }

std::string_view TexcoordVertexSource() { return kTexcoordVertexSource; }

ProgramPipeline::ProgramPipeline() {
    glGenProgramPipelines(1, &pipeline_);
    // glGenProgramPipelines only reserves a name; the first bind inside ClearStages creates the
    // object.
    ClearStages();
}

ProgramPipeline::~ProgramPipeline() { glDeleteProgramPipelines(1, &pipeline_); }

void ProgramPipeline::UseVertexProgram(GLuint program) {
    glBindProgramPipeline(pipeline_);
    glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, program);
}

void ProgramPipeline::UseFragmentProgram(GLuint program) {
    glBindProgramPipeline(pipeline_);
    glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, program);
}

void ProgramPipeline::UseComputeProgram(GLuint program) {
    glBindProgramPipeline(pipeline_);
    glUseProgramStages(pipeline_, GL_COMPUTE_SHADER_BIT, program);
}

// A program set with glUseProgram takes precedence over a bound pipeline, so it is cleared as
// well. On return no pipeline is bound, and the next Use call binds this one again.
void ProgramPipeline::ClearStages() {
    glUseProgram(0);
    glBindProgramPipeline(pipeline_);
    glUseProgramStages(pipeline_, GL_VERTEX_SHADER_BIT, 0);
    glUseProgramStages(pipeline_, GL_FRAGMENT_SHADER_BIT, 0);
    glUseProgramStages(pipeline_, GL_COMPUTE_SHADER_BIT, 0);
    glBindProgramPipeline(0);
}

// Compiles and links a separable program for a single stage in one call. Compile errors also end
// up in the program's info log, so the link status is the one check needed. The caller owns the
// returned program.
GLuint CreateShaderProgram(GLenum shaderType, const std::string& source) {
    const char* text = source.c_str();
    const GLuint program = glCreateShaderProgramv(shaderType, 1, &text);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked == GL_TRUE) return program;
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    // The reported length can be 0, so at least one byte is reserved.
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    // The log has to be read before this, since it goes away with the program.
    glDeleteProgram(program);
    // The reported length counts the terminator: a length of 12 means 11 characters, and the
    // string is cut at the NUL.
    log.resize(log.find('\0') == std::string::npos ? log.size() : log.find('\0'));
    throw std::runtime_error(log);
}

// A binding's position in the list is its texture unit, so three bindings fill units 0, 1 and 2.
// Units past the end of the list keep what they had. glProgramUniform1i sets the uniform without
// making the program current.
void BindTextureUnits(GLuint program, const std::vector<TextureUnitBinding>& bindings) {
    std::vector<GLuint> textures;
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        glProgramUniform1i(program, bindings[i].location, static_cast<GLint>(i));
        glBindSampler(static_cast<GLuint>(i), bindings[i].sampler);
        textures.push_back(bindings[i].texture);
    }
    glBindTextures(0, static_cast<GLsizei>(textures.size()), textures.empty() ? nullptr : textures.data());
}

GLuint CreateNearestClampSampler() {
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    // A minification filter without mipmaps is needed for textures with a single level, such as
    // those from TextureList, to be sampled as complete.
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return sampler;
}

QuadIndexBuffer::QuadIndexBuffer() {
    glGenBuffers(1, &buffer_);
    // The element binding belongs to the current vertex array, so a vertex array bound during
    // construction has its element buffer changed here and left at 0.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadIndices, kQuadIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

QuadIndexBuffer::~QuadIndexBuffer() { glDeleteBuffers(1, &buffer_); }

QuadVertexArray::QuadVertexArray() {
    glGenBuffers(1, &vertexBuffer_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadVertices, kQuadVertices, GL_STATIC_DRAW);
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    glEnableVertexAttribArray(0);
    // Attribute 0 is vpos: two floats, hence a stride of 8 bytes. The call records the buffer
    // bound to GL_ARRAY_BUFFER, so vertexBuffer_ must still be bound here and may be unbound
    // afterwards. The index buffer is attached later, by BindQuad.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

QuadVertexArray::~QuadVertexArray() {
    glDeleteVertexArrays(1, &vertexArray_);
    glDeleteBuffers(1, &vertexBuffer_);
}

ScreenVertexShader::ScreenVertexShader() {
    glGenBuffers(1, &uniformBuffer_);
    try {
        program_ = CreateShaderProgram(GL_VERTEX_SHADER, kScreenVertexSource);
    } catch (...) {
        // The destructor does not run when a constructor throws, so the buffer has to be released
        // here.
        glDeleteBuffers(1, &uniformBuffer_);
        throw;
    }
}

ScreenVertexShader::~ScreenVertexShader() {
    glDeleteProgram(program_);
    glDeleteBuffers(1, &uniformBuffer_);
}

void ScreenVertexShader::Bind(const QuadDrawInfo& info) {
    BindQuad(*info.pipeline, program_, info);
    glBindBuffer(GL_UNIFORM_BUFFER, uniformBuffer_);
    // The screen size is uploaded on each Bind, so a resized target needs no extra call. Its
    // layout must match the shader's std140 block, with width at byte 0 and height at byte 4.
    glBufferData(GL_UNIFORM_BUFFER, sizeof info.screen, &info.screen, GL_DYNAMIC_DRAW);
    // Index 0 matches the binding of the Screen block. Unbind leaves this binding in place.
    glBindBufferBase(GL_UNIFORM_BUFFER, 0, uniformBuffer_);
}

void ScreenVertexShader::Unbind() { UnbindQuad(); }

TexcoordVertexShader::TexcoordVertexShader() : program_(CreateShaderProgram(GL_VERTEX_SHADER, kTexcoordVertexSource)) {}

TexcoordVertexShader::~TexcoordVertexShader() { glDeleteProgram(program_); }

void TexcoordVertexShader::Bind(const QuadDrawInfo& info) { BindQuad(*info.pipeline, program_, info); }

void TexcoordVertexShader::Unbind() { UnbindQuad(); }

TextureList::~TextureList() {
    if (!textures_.empty()) glDeleteTextures(static_cast<GLsizei>(textures_.size()), textures_.data());
}

// Both checks come before any GL call, so a rejected request allocates nothing. The list keeps
// ownership of the returned name and deletes it in its destructor. The new texture is left bound
// to GL_TEXTURE_2D on the active unit.
GLuint TextureList::Add(TextureKind kind, GLsizei width, GLsizei height) {
    const TextureKindFormat* format = nullptr;
    for (const auto& k : kTextureKinds) {
        if (k.kind == kind) format = &k;
    }
    if (format == nullptr) throw std::runtime_error("Unexpected format");
    if (width <= 0 || height <= 0) throw std::runtime_error("Unexpected texture size");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Storage is immutable with one level, so a different size means adding another texture.
    glTexStorage2D(GL_TEXTURE_2D, 1, format->internalFormat, width, height);
    // Zeroed by GL: no CPU buffer of a panel-sized texture to fill and upload.
    glClearTexImage(texture, 0, format->format, format->type, nullptr);
    textures_.push_back(texture);
    return texture;
}

// Turns hexadecimal text into bytes and XORs them in groups of four, the first with key and each
// later one with the stored group before it. With key 01 02 03 04, "404040400102" gives "ABCD"
// from the first group, then 01 ^ 40 and 02 ^ 40 give "AB".
std::string DecodeShaderSource(std::string_view stored, const std::array<std::uint8_t, 4>& key) {
    if (stored.size() % 2 != 0) throw std::runtime_error("Malformed shader source: odd number of digits");
    std::string decoded;
    decoded.reserve(stored.size() / 2);
    std::array<std::uint8_t, 4> running = key;
    std::array<std::uint8_t, 4> group{};
    std::size_t inGroup = 0;
    auto flush = [&] {
        for (std::size_t i = 0; i < inGroup; ++i) decoded.push_back(static_cast<char>(group[i] ^ running[i]));
        // The next group needs the stored bytes, not the decoded ones, so group is kept unchanged
        // while decoding.
        running = group;
        inGroup = 0;
    };
    for (std::size_t i = 0; i < stored.size(); i += 2) {
        const int hi = HexDigit(stored[i]), lo = HexDigit(stored[i + 1]);
        if (hi < 0 || lo < 0) throw std::runtime_error("Malformed shader source: not a hexadecimal digit");
        group[inGroup++] = static_cast<std::uint8_t>(hi * 16 + lo);
        if (inGroup == 4) flush();
    }
    // Handles a last group of one to three bytes. After a full group inGroup is 0 and nothing is
    // appended.
    flush();
    return decoded;
}

}  // namespace vaxo::zorq::opengl_graphics_utility
