#include "shader_wrappers.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "pass_programs.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11::generated {

namespace util = d3d11_graphics_utility;

namespace {

RefPtr<d3d::DeviceContext> ContextOf(d3d::Device* device) {
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    return context;
}

const char* TargetOf(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return "vs_5_0";
        case Stage::Pixel: return "ps_5_0";
        case Stage::Compute: return "cs_5_0";
    }
    return "";
}

std::vector<std::byte> Bytecode(const WrapperSpec& spec) {
    RegisterPassPrograms();
    auto compiled = platform::gpu::CompileShader(PassProgramToken(spec.name), "main", TargetOf(spec.stage));
    if (!compiled.ok) throw std::runtime_error("\n" + compiled.errors);
    return std::move(compiled.bytecode);
}

}  // namespace

ConstantBufferSlot::ConstantBufferSlot(d3d::Device* device, std::uint32_t blockBytes) : device_(device) {
    d3d::BufferDesc desc;
    desc.byteWidth = util::GetBufferAlignment(blockBytes);
    desc.usage = d3d::Usage::Default;
    desc.bindFlags = d3d::kBindConstantBuffer;
    util::ThrowIfFailed(device_->CreateBuffer(desc, nullptr, buffer_));
}

void ConstantBufferSlot::Upload(Stage stage, std::uint32_t reg, const void* block, std::uint32_t bytes) {
    auto context = ContextOf(device_);
    // Without a box the whole buffer is written: the block, then zeros.
    std::vector<std::byte> whole(buffer_->GetDesc().byteWidth);
    std::memcpy(whole.data(), block, std::min<std::size_t>(bytes, whole.size()));
    context->UpdateSubresource(buffer_.get(), 0, nullptr, whole.data(), 0, 0);
    d3d::Buffer* const buffers[] = {buffer_.get()};
    switch (stage) {
        case Stage::Vertex: context->VSSetConstantBuffers(reg, 1, buffers); break;
        case Stage::Pixel: context->PSSetConstantBuffers(reg, 1, buffers); break;
        case Stage::Compute: context->CSSetConstantBuffers(reg, 1, buffers); break;
    }
}

RefPtr<d3d::Shader> CreatePassShader(d3d::Device* device, const WrapperSpec& spec) {
    const std::vector<std::byte> bytecode = Bytecode(spec);
    RefPtr<d3d::Shader> shader;
    if (spec.stage == Stage::Compute)
        util::ThrowIfFailed(device->CreateComputeShader(bytecode.data(), bytecode.size(), nullptr, shader));
    else
        util::ThrowIfFailed(device->CreatePixelShader(bytecode.data(), bytecode.size(), nullptr, shader));
    return shader;
}

namespace {
constexpr WrapperSpec kScreenVertexShader{"screen_VertexShader", "screen_VertexShader::", Stage::Vertex, {0}, 0};
}

screen_VertexShader::screen_VertexShader(d3d::Device* device)
    : device_(device), constants_(device, sizeof(XglVertexShaderSettings)) {
    chrome_tracing_profiler::TraceScope trace(kScreenVertexShader.scope, kScreenVertexShader.name);
    const std::vector<std::byte> bytecode = Bytecode(kScreenVertexShader);
    util::CompileVertexShader{device_, bytecode.data(), bytecode.size(), util::GetPosition2dInputLayout()}.Create(
        shader_, layout_);
}

void screen_VertexShader::Bind(const Parameters& p) {
    chrome_tracing_profiler::TraceScope trace(kScreenVertexShader.scope, "Bind");
    auto context = ContextOf(device_);
    context->IASetInputLayout(layout_.get());
    context->VSSetShader(shader_.get());
    constants_.Upload(Stage::Vertex, 0, &p.constants, sizeof p.constants);
    p.quad->Bind();
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11::generated
