#pragma once
// A vertex and pixel shader pair, or one compute shader, linked into one GL program, with where
// each Direct3D register of its stages lands: constant buffers as vec4 uniform arrays, (texture,
// sampler) pairs as texture units, unordered-access views as the image unit of their u-register.
#include <epoxy/gl.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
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
        hlsl::ConstantBufferSlot::Element element;
    };
    struct TextureUnit {
        hlsl::Stage stage;
        std::uint32_t textureReg;
        std::optional<std::uint32_t> samplerReg;
        GLuint unit;
    };

    // Null with `errors` set when a stage does not compile or the pair does not link.
    static std::unique_ptr<GlProgram> Link(const hlsl::GlslShader& vertex, const hlsl::GlslShader& pixel,
                                           std::string& errors);
    static std::unique_ptr<GlProgram> LinkCompute(const hlsl::GlslShader& compute, std::string& errors);
    ~GlProgram();
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;

    GLuint Handle() const { return program_; }
    // The context holding the program is gone: nothing is left to delete.
    void Abandon() { program_ = 0; }
    const std::vector<ConstantBuffer>& ConstantBuffers() const { return constantBuffers_; }
    const std::vector<TextureUnit>& TextureUnits() const { return textureUnits_; }
    const std::vector<hlsl::StorageImageSlot>& Images() const { return images_; }

private:
    explicit GlProgram(GLuint program) : program_(program) {}
    static std::unique_ptr<GlProgram> LinkStages(std::initializer_list<const hlsl::GlslShader*> shaders,
                                                 std::string& errors);
    void Collect(const hlsl::GlslShader& shader);

    GLuint program_ = 0;
    std::vector<ConstantBuffer> constantBuffers_;
    std::vector<TextureUnit> textureUnits_;
    std::vector<hlsl::StorageImageSlot> images_;
};

// Sets a constant buffer's uniform array from the bytes bound at its register (HLSL's packing;
// registers past the bytes read 0), as the element type the array was declared with.
void UploadConstantRegisters(const GlProgram::ConstantBuffer& cb, std::span<const std::byte> bytes);

}  // namespace vaxo::platform::d3d_gl
