#pragma once
// The stages of one Direct3D pipeline (vertex and pixel, or compute) linked into one GL program,
// with where each Direct3D register of every stage lands: constant buffers as vec4 uniform
// arrays, (texture, sampler) pairs as texture units, unordered-access textures as image units.
#include <epoxy/gl.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/hlsl/glsl_translation.hpp"

namespace vaxo::platform::d3d_gl {

class GlProgram {
public:
    struct ConstantBuffer {
        hlsl::Stage stage;
        std::uint32_t reg;
        GLint location;
        std::uint32_t vec4Count;
    };
    struct TextureUnit {
        hlsl::Stage stage;
        std::uint32_t textureReg;
        std::optional<std::uint32_t> samplerReg;
        GLuint unit;
    };
    struct ImageUnit {
        std::uint32_t reg;
        GLuint unit;
    };

    // Null with `errors` set when a stage does not compile or the stages do not link.
    static std::unique_ptr<GlProgram> Link(const std::vector<const hlsl::GlslShader*>& stages, std::string& errors);
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    GLuint Handle() const { return program_; }
    const std::vector<ConstantBuffer>& ConstantBuffers() const { return constantBuffers_; }
    const std::vector<TextureUnit>& TextureUnits() const { return textureUnits_; }
    const std::vector<ImageUnit>& ImageUnits() const { return imageUnits_; }

private:
    explicit GlProgram(GLuint program) : program_(program) {}
    void Collect(const hlsl::GlslShader& shader);

    GLuint program_ = 0;
    std::vector<ConstantBuffer> constantBuffers_;
    std::vector<TextureUnit> textureUnits_;
    std::vector<ImageUnit> imageUnits_;
};

}  // namespace vaxo::platform::d3d_gl
