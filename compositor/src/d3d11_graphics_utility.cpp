/*
 * Wraps the Direct3D 11 calls needed to draw a textured quad: the vertex buffer and shader, the
 * fixed pipeline state, samplers, textures and the viewport. Constructors and builders create
 * resources on the device and turn a failed result into an exception, so a finished object holds
 * usable resources. The Bind methods then set state on the immediate context, where it stays until
 * something else replaces it. QuadVertexShader::Bind also binds the quad, while
 * RenderPipelineState, the viewport and the pixel stage are set separately.
 */
#include "compositor/d3d11_graphics_utility.hpp"

#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "compositor/hlsl_bytecode.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::d3d11_graphics_utility {
namespace {

using chrome_tracing_profiler::TraceScope;

// A device has one immediate context, and it is not thread-safe. All helpers that go through here
// must therefore run where no other thread is using it.
RefPtr<d3d::DeviceContext> ContextOf(d3d::Device* device) {
    RefPtr<d3d::DeviceContext> context;
    device->GetImmediateContext(context);
    return context;
}

}  // namespace

void ThrowIfFailed(platform::dxgi::HResult hr) {
    TraceScope scope("ThrowIfFailed");
    if (!platform::dxgi::Failed(hr)) return;
    char text[48];
    // The message takes 35 characters and a terminator, so it fits in 48 bytes. The cast is there
    // because %X expects an unsigned value.
    std::snprintf(text, sizeof text, "Direct3D 11 call failed: 0x%08X", static_cast<unsigned>(hr));
    throw std::runtime_error(text);
}

Format TypedViewFormat(Format format) {
    for (const auto& row : kTypedViewFormats) {
        if (row.stored == format) return row.viewed;
    }
    // A typeless format that has no row also comes back unchanged; R8G8B8A8Typeless, which has
    // one, becomes R8G8B8A8Unorm.
    return format;
}

std::uint32_t GetBufferAlignment(std::uint32_t size) {
    TraceScope scope("GetBufferAlignment");
    // Rounds up to a multiple of 256 by adding 255 and clearing the low eight bits: 257 becomes
    // 512, while 512 and 0 stay as they are. Sizes above 0xFFFFFF00 wrap around to 0.
    return (size + 255u) & ~255u;
}

// Returns bytes per texel. The list also decides which formats ReadonlyTextureBuilder accepts, so
// a new texture format needs a case here first.
std::uint32_t GetFormatByteCount(Format format) {
    TraceScope scope("GetFormatByteCount");
    switch (format) {
        case Format::R32G32B32A32Float: return 16;
        case Format::R32G32Float: return 8;
        case Format::R8G8B8A8Unorm: return 4;
        case Format::R32Float: return 4;
        case Format::R8Unorm: return 1;
        default: throw std::runtime_error("Unexpected Texture format.");
    }
}

std::vector<d3d::InputElementDesc> GetPosition2dInputLayout() {
    TraceScope scope("GetPosition2dInputLayout");
    // One attribute of two floats at offset 0 of slot 0, the slot QuadBuffer::Bind fills. The
    // semantic name must match the input of the quad vertex shader.
    return {{"POSITION", 0, Format::R32G32Float, 0, 0, d3d::InputClassification::PerVertexData, 0}};
}

d3d::ShaderResourceViewDesc GetShaderResourceViewDesc(Format format) {
    TraceScope scope("GetShaderResourceViewDesc");
    return {format, d3d::ViewDimension::Texture2D, 0, 1};
}

d3d::Texture2DDesc GetTextureDesc(std::uint32_t width, std::uint32_t height, Format format) {
    TraceScope scope("GetTextureDesc");
    d3d::Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = format;
    desc.sampleDesc = {1, 0};
    desc.usage = d3d::Usage::Default;
    // Both flags are set because the render-target builder makes a shader view and a target view
    // of the same texture, and each view needs its flag at creation.
    desc.bindFlags = d3d::kBindShaderResource | d3d::kBindRenderTarget;
    return desc;
}

QuadBuffer::QuadBuffer(d3d::Device* device) : device_(device) {
    TraceScope scope("QuadBuffer::", "QuadBuffer");
    d3d::BufferDesc desc;
    {
        TraceScope create("QuadBuffer::", "CreateVertexBuffer");
        // 512 is already a multiple of 256, so the buffer is exactly 512 bytes.
        desc.byteWidth = GetBufferAlignment(512);
        desc.usage = d3d::Usage::Default;
        desc.bindFlags = d3d::kBindVertexBuffer;
        ThrowIfFailed(device_->CreateBuffer(desc, nullptr, buffer_));
    }
    TraceScope assign("QuadBuffer::", "AssignInitialValue");
    // An update without a box writes the whole buffer, so the vertices go in a zero-padded copy.
    std::vector<std::byte> padded(desc.byteWidth);
    // The vertex array must not outgrow those 512 bytes, or this copy would run past the end of
    // the vector.
    std::memcpy(padded.data(), kQuadVertices, sizeof kQuadVertices);
    // UpdateSubresource copies the data before it returns, so the local vector may go away. The
    // two pitches have no meaning for a buffer and are 0.
    ContextOf(device_)->UpdateSubresource(buffer_.get(), 0, nullptr, padded.data(), 0, 0);
}

void QuadBuffer::Bind() {
    TraceScope scope("QuadBuffer::", "Bind");
    auto context = ContextOf(device_);
    d3d::Buffer* buffers[] = {buffer_.get()};
    const std::uint32_t strides[] = {kStride};
    const std::uint32_t offsets[] = {0};
    context->IASetVertexBuffers(0, 1, buffers, strides, offsets);
    // With a triangle list every three vertices stand alone, so the quad's vertex data must repeat
    // its shared corners.
    context->IASetPrimitiveTopology(d3d::PrimitiveTopology::TriangleList);
}

void CompileVertexShader::Create(RefPtr<d3d::VertexShader>& shader, RefPtr<d3d::InputLayout>& layout) const {
    TraceScope scope("CompileVertexShader");
    ThrowIfFailed(device->CreateVertexShader(bytecode, length, nullptr, shader));
    // The layout is checked against the input signature in the shader bytecode, so both calls must
    // get the same bytes. If this call throws, `shader` has already been set.
    ThrowIfFailed(device->CreateInputLayout(elements.data(), static_cast<std::uint32_t>(elements.size()), bytecode,
                                            length, layout));
}

QuadVertexShader::QuadVertexShader(d3d::Device* device) : device_(device) {
    TraceScope scope("QuadVertexShader::", "QuadVertexShader");
    // The lambda ends the "Compile" trace scope before the shader and layout are created, so
    // compile time is traced separately.
    const auto bytecode = [] {
        TraceScope compile("QuadVertexShader::", "Compile");
        return graphics_utility::CompileHlsl(graphics_utility::kQuadVertexShaderHlsl, "quad_vs", "vs_5_0");
    }();
    CompileVertexShader{device_, bytecode.data(), bytecode.size(), GetPosition2dInputLayout()}.Create(shader_, layout_);
}

QuadVertexShader::~QuadVertexShader() {
    TraceScope scope("QuadVertexShader::", "~QuadVertexShader");
    // The members would release themselves anyway; resetting them here keeps the releases inside
    // the trace scope, layout first.
    layout_.reset();
    shader_.reset();
}

void QuadVertexShader::Bind(QuadBuffer& quad) {
    TraceScope scope("QuadVertexShader::", "Bind");
    auto context = ContextOf(device_);
    context->IASetInputLayout(layout_.get());
    context->VSSetShader(shader_.get());
    quad.Bind();
}

RenderPipelineState::RenderPipelineState(d3d::Device* device) : device_(device) {
    TraceScope scope("RenderPipelineState::", "RenderPipelineState");
    d3d::RasterizerDesc rasterizer;
    rasterizer.fillMode = d3d::FillMode::Solid;
    // Without culling the quad is drawn whichever way its triangles wind.
    rasterizer.cullMode = d3d::CullMode::None;
    rasterizer.frontCounterClockwise = false;
    rasterizer.depthClipEnable = true;
    ThrowIfFailed(device_->CreateRasterizerState(rasterizer, rasterizer_));
    d3d::DepthStencilDesc depth;
    // With the depth test off, a pass covers whatever was drawn before it, and no depth buffer is
    // needed.
    depth.depthEnable = false;
    depth.depthWriteAll = false;
    depth.depthFunc = d3d::ComparisonFunc::Always;
    ThrowIfFailed(device_->CreateDepthStencilState(depth, depthStencil_));
    d3d::BlendDesc blend;
    // 0x0F is 1 + 2 + 4 + 8, the bits for red, green, blue and alpha, so all four channels are
    // written.
    blend.renderTarget[0].renderTargetWriteMask = 0x0F;
    ThrowIfFailed(device_->CreateBlendState(blend, blend_));
}

void RenderPipelineState::Bind() {
    TraceScope scope("RenderPipelineState::", "Bind");
    auto context = ContextOf(device_);
    context->OMSetDepthStencilState(depthStencil_.get(), 0);
    context->RSSetState(rasterizer_.get());
    // A null blend factor stands for 1 in each channel, and the full mask leaves every sample
    // enabled.
    context->OMSetBlendState(blend_.get(), nullptr, 0xffffffffu);
}

void CreateSamplerState(d3d::Device* device, RefPtr<d3d::SamplerState>& sampler) {
    TraceScope scope("CreateSamplerState");
    d3d::SamplerDesc desc;
    // Point filtering returns single texels without mixing neighbours, and clamping keeps
    // coordinates past an edge from wrapping to the opposite side.
    desc.filter = d3d::Filter::MinMagMipPoint;
    desc.addressU = desc.addressV = desc.addressW = d3d::TextureAddressMode::Clamp;
    desc.comparisonFunc = d3d::ComparisonFunc::Always;
    ThrowIfFailed(device->CreateSamplerState(desc, sampler));
}

std::unique_ptr<RenderTargetTexture> ReadonlyTextureBuilder::Build() const {
    TraceScope scope("ReadonlyTextureBuilder::", "Build");
    GetFormatByteCount(format);  // throws for a format the builder does not make
    auto record = std::make_unique<RenderTargetTexture>();
    d3d::Texture2DDesc desc = GetTextureDesc(width, height, format);
    // The flag has to be set before the texture is created, because a bind flag cannot be added
    // later and the unordered-access view below needs it.
    if (withUnorderedAccess) desc.bindFlags |= d3d::kBindUnorderedAccess;
    ThrowIfFailed(device->CreateTexture2D(desc, nullptr, record->texture));
    const auto srv = GetShaderResourceViewDesc(format);
    ThrowIfFailed(device->CreateShaderResourceView(record->texture.get(), &srv, record->shaderResourceView));
    const d3d::RenderTargetViewDesc rtv{format, d3d::ViewDimension::Texture2D, 0};
    ThrowIfFailed(device->CreateRenderTargetView(record->texture.get(), &rtv, record->renderTargetView));
    // Black by a clear on the device: no CPU buffer of a panel-sized texture to fill and upload.
    {
        TraceScope fill("ReadonlyTextureBuilder::", "FillBlack");
        // Alpha is 0 as well, so the texture starts as transparent black.
        constexpr float kBlack[4] = {0, 0, 0, 0};
        ContextOf(device)->ClearRenderTargetView(record->renderTargetView.get(), kBlack);
    }
    // Without this option unorderedAccessView stays unset, so callers must ask for it before using
    // it in a compute pass.
    if (withUnorderedAccess) {
        const d3d::UnorderedAccessViewDesc uav{format, d3d::ViewDimension::Texture2D, 0};
        ThrowIfFailed(device->CreateUnorderedAccessView(record->texture.get(), &uav, record->unorderedAccessView));
    }
    return record;
}

std::unique_ptr<ReadonlyTexture> ReadonlyTextureBuilder::Build(const void* texels) const {
    TraceScope scope("ReadonlyTextureBuilder::", "Build");
    const std::uint32_t bytes = GetFormatByteCount(format);
    auto record = std::make_unique<ReadonlyTexture>();
    ThrowIfFailed(device->CreateTexture2D(GetTextureDesc(width, height, format), nullptr, record->texture));
    // `texels` must hold height rows with no padding between them, since the row pitch is width *
    // bytes: a 256-wide R32Float texture has rows of 1024 bytes. The depth pitch is not used for a
    // 2D texture.
    ContextOf(device)->UpdateSubresource(record->texture.get(), 0, nullptr, texels, width * bytes, 0);
    const auto srv = GetShaderResourceViewDesc(format);
    ThrowIfFailed(device->CreateShaderResourceView(record->texture.get(), &srv, record->shaderResourceView));
    return record;
}

void SetViewport(d3d::Device* device, std::int32_t width, std::int32_t height) {
    TraceScope scope("SetViewport");
    // Covers the target from its top-left corner with the full depth range 0 to 1. The sizes are
    // in pixels and should match the bound target.
    const d3d::Viewport viewport{0, 0, float(width), float(height), 0, 1};
    ContextOf(device)->RSSetViewports(1, &viewport);
}

// Ignores the name and returns a default-constructed Scope, so passes can open scopes without a
// check at each call.
PassProfiler::Scope PassProfiler::BeginScope(std::string_view) { return {}; }

}  // namespace vaxo::zorq::d3d11_graphics_utility
