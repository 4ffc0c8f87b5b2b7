/*
 * Turns pass names into compiled HLSL programs and puts them, with their constant blocks, on the
 * Direct3D 11 pipeline. A wrapper's constructor goes through CreatePassShader or VertexProgram,
 * and both end in CompilePassProgram. A ConstantBufferSlot is made once per block, then refilled
 * and bound on each use. Compile errors surface as exceptions, so a wrapper whose program does not
 * build is never constructed.
 */
#include "shader_wrappers.hpp"
#include "immediate_context.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "common/hlsl_sources.hpp"
#include "platform/d3d11/d3d_compiler.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11::generated {

namespace util = d3d11_graphics_utility;

namespace {

const char* TargetOf(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return "vs_5_0";
        case Stage::Pixel: return "ps_5_0";
        case Stage::Compute: return "cs_5_0";
    }
    return "";
}

// The wrapper class's pass name is its name without the stage suffix ("colgamma_PixelShader").
std::string_view PassName(std::string_view wrapperClass) { return wrapperClass.substr(0, wrapperClass.rfind('_')); }

}  // namespace

std::vector<std::byte> CompilePassProgram(std::string_view pass, const char* target, std::string_view defines) {
    const std::string source = lfd_renderer::PassHlslSource(pass, defines);
    const std::string name = std::string(pass) + ".hlsl";
    RefPtr<platform::Blob> code, errors;
    const auto hr = d3d::D3DCompile(source.data(), source.size(), name.c_str(), "main", target,
                                    d3d::kCompileEnableStrictness, code, errors);
    if (platform::dxgi::Failed(hr)) {
        // The compiler may fail without giving an error blob; the message is then just the line
        // break.
        const auto* text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        throw std::runtime_error("\n" + std::string(text, errors ? errors->GetBufferSize() : 0));
    }
    const auto* bytes = static_cast<const std::byte*>(code->GetBufferPointer());
    // The bytes are copied out because the blob is released on return.
    return {bytes, bytes + code->GetBufferSize()};
}

namespace {

std::vector<std::byte> Bytecode(const WrapperSpec& spec, std::string_view defines) {
    // Only the last underscore cuts the name, so xgl_plan_a_with_homography_PixelShader compiles
    // the pass xgl_plan_a_with_homography.
    return CompilePassProgram(PassName(spec.name), TargetOf(spec.stage), defines);
}

}  // namespace

ConstantBufferSlot::ConstantBufferSlot(d3d::Device* device, std::uint32_t blockBytes) : device_(device) {
    d3d::BufferDesc desc;
    // Direct3D 11 wants constant buffer sizes in multiples of 16 bytes, so a block of a single
    // 4-byte integer cannot be used at its own size.
    desc.byteWidth = util::GetBufferAlignment(blockBytes);
    desc.usage = d3d::Usage::Default;
    desc.bindFlags = d3d::kBindConstantBuffer;
    util::ThrowIfFailed(device_->CreateBuffer(desc, nullptr, buffer_));
}

void ConstantBufferSlot::Upload(Stage stage, std::uint32_t reg, const void* block, std::uint32_t bytes) {
    auto context = ContextOf(device_);
    // Without a box the whole buffer is written: the block, then zeros.
    std::vector<std::byte> whole(buffer_->GetDesc().byteWidth);
    // The copy stops at the end of the buffer when bytes is larger, and the zeros already in the
    // vector fill the rest when it is smaller.
    std::memcpy(whole.data(), block, std::min<std::size_t>(bytes, whole.size()));
    context->UpdateSubresource(buffer_.get(), 0, nullptr, whole.data(), 0, 0);
    d3d::Buffer* const buffers[] = {buffer_.get()};
    switch (stage) {
        case Stage::Vertex: context->VSSetConstantBuffers(reg, 1, buffers); break;
        case Stage::Pixel: context->PSSetConstantBuffers(reg, 1, buffers); break;
        case Stage::Compute: context->CSSetConstantBuffers(reg, 1, buffers); break;
    }
}

RefPtr<d3d::Shader> CreatePassShader(d3d::Device* device, const WrapperSpec& spec, std::string_view defines) {
    const std::vector<std::byte> bytecode = Bytecode(spec, defines);
    RefPtr<d3d::Shader> shader;
    // A vertex spec would fall into the pixel branch; PassShader refuses that stage at compile
    // time, and vertex programs go through VertexProgram.
    if (spec.stage == Stage::Compute)
        util::ThrowIfFailed(device->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr, shader));
    else
        util::ThrowIfFailed(device->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr, shader));
    return shader;
}

VertexProgram::VertexProgram(d3d::Device* device, std::string_view pass) : device_(device) {
    const std::vector<std::byte> bytecode = CompilePassProgram(pass, TargetOf(Stage::Vertex));
    // The input layout is checked against the vertex program's input signature, so both are made
    // from the same bytecode.
    util::CompileVertexShader{device_, bytecode.data(), bytecode.size(), util::GetPosition2dInputLayout()}.Create(
        shader_, layout_);
}

void VertexProgram::Bind(util::QuadBuffer& quad) {
    auto context = ContextOf(device_);
    context->IASetInputLayout(layout_.get());
    context->VSSetShader(shader_.get());
    quad.Bind();
}

quad_VertexShader::quad_VertexShader(d3d::Device* device) : VertexProgram(device, "quad") {
    chrome_tracing_profiler::TraceScope trace("quad_VertexShader::", "quad_VertexShader");
}

screen_VertexShader::screen_VertexShader(d3d::Device* device)
    : VertexProgram(device, "screen"), constants_(device, sizeof(XglVertexShaderSettings)) {
    chrome_tracing_profiler::TraceScope trace("screen_VertexShader::", "screen_VertexShader");
}

void screen_VertexShader::Bind(const Parameters& p) {
    chrome_tracing_profiler::TraceScope trace("screen_VertexShader::", "Bind");
    // quad is dereferenced here, so the caller must set it; its default is null. The constants go
    // to b0 of the vertex stage.
    VertexProgram::Bind(*p.quad);
    constants_.Upload(Stage::Vertex, 0, &p.constants, sizeof p.constants);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11::generated
