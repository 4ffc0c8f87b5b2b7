/*
 * Creates the Direct3D 11 resources, views, shaders and state objects after checking each
 * description against what this implementation supports. A refused request goes through Reject,
 * which stores a message in the debug record shared with the immediate context and returns an
 * error code. Textures keep their texels in CPU memory and get a GL copy the first time a draw
 * asks for one, through a lazily created backend that the device shares with them. Shaders arrive
 * either as SPIR-V, which is translated to GLSL, or as a token that names a registered C++
 * function, and input layouts are matched against the shader they are created with.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string_view>

#include "../bounded_log.hpp"
#include "gl_backend.hpp"
#include "gl_texture_mirror.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Tells the two kinds of bytecode apart for CreateShader. The word is compared in host byte order,
// so a module stored in the opposite order is not recognised. Input shorter than four bytes is
// simply not SPIR-V.
bool IsSpirv(const void* bytecode, std::size_t length) {
    constexpr std::uint32_t kSpirvMagic = 0x07230203u;
    std::uint32_t magic = 0;
    if (length < sizeof magic) return false;
    // Copied instead of read through a cast pointer, because the caller's bytes need not be
    // aligned for a 32-bit load.
    std::memcpy(&magic, bytecode, sizeof magic);
    return magic == kSpirvMagic;
}

hlsl::Stage ToHlslStage(gpu::ShaderStage stage) {
    switch (stage) {
        case gpu::ShaderStage::Vertex: return hlsl::Stage::Vertex;
        case gpu::ShaderStage::Pixel: return hlsl::Stage::Pixel;
        case gpu::ShaderStage::Compute: return hlsl::Stage::Compute;
    }
    return hlsl::Stage::Vertex;
}

// Semantics compare upper case with their index, as the shader's reflection spells them.
std::string SemanticOf(const InputElementDesc& element) {
    // The name must not be null; CreateInputLayout checks that for each element before it searches
    // by semantic. As an example, "TexCoord" with index 1 becomes "TEXCOORD1".
    std::string name = element.semanticName;
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + std::to_string(element.semanticIndex);
}

}  // namespace

Texture2D::Texture2D(const Texture2DDesc& desc, std::shared_ptr<LazyGlBackend> gl) : desc_(desc), gl_(std::move(gl)) {
    // Widening the first factor makes the whole product std::size_t, so large dimensions do not
    // wrap at 32 bits. A 2 x 3 texture with 4-byte texels gets 24 bytes, all zero until something
    // is written.
    bytes_.resize(std::size_t(desc.width) * desc.height * dxgi::BytesPerTexel(desc.format));
}

Texture2D::~Texture2D() = default;

// Format::Unknown selects the texture's own format, while a typed view may read the same bytes
// differently. The surface points into the texture's storage, so it must not outlive the texture.
gpu::TexelSurface Texture2D::Surface(Format viewFormat) {
    const Format format = viewFormat == Format::Unknown ? desc_.format : viewFormat;
    return gpu::TexelSurface(Bytes().data(), desc_.width, desc_.height, RowPitch(), format);
}

// Creates the mirror on first use and then lets ForGl upload the bytes if the CPU side changed.
// The caller must hold an active GlBackend scope, since ForGl does not enter one. A result of 0
// means that the format has no GL equivalent.
unsigned Texture2D::GlTextureForDraw() {
    if (!mirror_) mirror_ = GlTextureMirror::Create(gl_->Get(), desc_.format, desc_.width, desc_.height);
    return mirror_ ? mirror_->ForGl(bytes_) : 0;
}

// Call this only after GlTextureForDraw returned a texture, because the mirror is dereferenced
// without a check. From then on the CPU bytes are stale until BeforeCpuAccess fetches the drawn
// image.
void Texture2D::MarkDrawnOnGl() { mirror_->MarkGlNewer(); }

// Has to run before bytes_ is touched on the CPU. Passing willWrite makes the next GL use upload
// again; leaving it false for a write would let draws keep using the old image. Without a mirror
// the bytes are the only copy and nothing needs doing.
void Texture2D::BeforeCpuAccess(bool willWrite) const {
    if (mirror_) mirror_->ForCpu(bytes_, willWrite);
}

Device::Device() : record_(std::make_shared<DebugRecord>()), gl_(std::make_shared<LazyGlBackend>()) {
    // The context gets the same record and backend as the device, so messages and GL objects from
    // both end up in one place.
    context_ = MakeRef<DeviceContext>(record_, gl_);
}

RefPtr<Device> CreateDevice() { return MakeRef<Device>(); }

// Returns the error code so that a failed check can log and leave in one statement.
HResult Device::Reject(std::string message) {
    AppendBounded(record_->messages, std::move(message));
    return dxgi::kInvalidArg;
}

HResult Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, RefPtr<Buffer>& out) {
    // Cleared before any check, so a failed call never leaves the caller holding an older object.
    out.reset();
    if (desc.byteWidth == 0) return Reject("CreateBuffer: ByteWidth must not be 0.");
    // A constant buffer is addressed in 16-byte registers: 32 bytes pass, 20 are refused.
    if ((desc.bindFlags & kBindConstantBuffer) && desc.byteWidth % 16 != 0)
        return Reject("CreateBuffer: a constant buffer's ByteWidth must be a multiple of 16.");
    if (desc.usage == Usage::Immutable && (initial == nullptr || initial->sysMem == nullptr))
        return Reject("CreateBuffer: an immutable buffer needs initial data.");
    auto buffer = MakeRef<Buffer>(desc);
    // A description whose sysMem is null counts as no initial data. Otherwise sysMem must hold at
    // least byteWidth readable bytes.
    if (initial != nullptr && initial->sysMem != nullptr)
        std::memcpy(buffer->Bytes().data(), initial->sysMem, desc.byteWidth);
    out = buffer;
    return dxgi::kOk;
}

HResult Device::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, RefPtr<Texture2D>& out) {
    out.reset();
    if (desc.width == 0 || desc.height == 0) return Reject("CreateTexture2D: Width and Height must not be 0.");
    // BytesPerTexel gives 0 for Unknown and for formats outside the format table, so this check
    // also prevents textures with empty storage.
    if (dxgi::BytesPerTexel(desc.format) == 0) return Reject("CreateTexture2D: the format is not supported.");
    if (desc.arraySize != 1 || desc.sampleDesc.count != 1)
        return Reject("CreateTexture2D: only single, single-sampled textures are supported.");
    if (desc.usage == Usage::Immutable && (initial == nullptr || initial->sysMem == nullptr))
        return Reject("CreateTexture2D: an immutable texture needs initial data.");
    // Built before the pitch check because the row size comes from the texture. If that check
    // fails, the local reference drops the texture and out stays null.
    auto texture = MakeRef<Texture2D>(desc, gl_);
    if (initial != nullptr && initial->sysMem != nullptr) {
        const std::uint32_t row = texture->RowPitch();
        if (initial->sysMemPitch < row) return Reject("CreateTexture2D: SysMemPitch is smaller than a row.");
        const auto* src = static_cast<const std::byte*>(initial->sysMem);
        for (std::uint32_t y = 0; y < desc.height; ++y)
            std::memcpy(texture->Bytes().data() + std::size_t(y) * row, src + std::size_t(y) * initial->sysMemPitch,
                        row);
    }
    out = texture;
    return dxgi::kOk;
}

// Shared by the three view kinds, which differ only in the bind flag they need and in the name
// used in messages. The null check must come first, since the later checks read the texture's
// description.
template <class ViewType>
HResult Device::CreateView(const char* what, std::uint32_t requiredBind, Texture2D* texture,
                           const typename ViewType::Desc* desc, RefPtr<ViewType>& out) {
    out.reset();
    if (texture == nullptr) return Reject(std::string(what) + ": the resource is null.");
    const Texture2DDesc& td = texture->GetDesc();
    if ((td.bindFlags & requiredBind) == 0)
        return Reject(std::string(what) + ": the resource was not created with the bind flag this view needs.");
    typename ViewType::Desc viewDesc{};
    if (desc != nullptr) viewDesc = *desc;
    // An unnamed format falls back to the texture's own, so the view always carries a concrete
    // choice and passes the fit test below. A named one must match or belong to the texture's
    // typeless family: a B8G8R8A8_UNORM view of an R8G8B8A8_TYPELESS texture is refused.
    if (viewDesc.format == Format::Unknown) viewDesc.format = td.format;
    if (!dxgi::ViewFormatFits(viewDesc.format, td.format))
        return Reject(std::string(what) + ": view format " + dxgi::FormatName(viewDesc.format) +
                      " does not match the resource format " + dxgi::FormatName(td.format) + ".");
    // The view holds its own reference, so the texture stays alive as long as the view does.
    out = MakeRef<ViewType>(RefPtr<Texture2D>::Share(texture), viewDesc);
    return dxgi::kOk;
}

HResult Device::CreateShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* desc,
                                         RefPtr<ShaderResourceView>& out) {
    if (desc != nullptr && desc->mostDetailedMip != 0)
        return Reject("CreateShaderResourceView: only mip 0 exists.");
    return CreateView("CreateShaderResourceView", kBindShaderResource, texture, desc, out);
}

HResult Device::CreateRenderTargetView(Texture2D* texture, const RenderTargetViewDesc* desc,
                                       RefPtr<RenderTargetView>& out) {
    return CreateView("CreateRenderTargetView", kBindRenderTarget, texture, desc, out);
}

HResult Device::CreateUnorderedAccessView(Texture2D* texture, const UnorderedAccessViewDesc* desc,
                                          RefPtr<UnorderedAccessView>& out) {
    return CreateView("CreateUnorderedAccessView", kBindUnorderedAccess, texture, desc, out);
}

// Handles both bytecode kinds and makes sure the code belongs to the requested stage. SPIR-V is
// tested first; anything else must carry a token that CompileShader wrote and that is still found
// in the registry. The caller's name in what prefixes each message, so CreateInputLayout can reuse
// this check under its own name.
HResult Device::CreateShader(gpu::ShaderStage stage, const char* what, const void* bytecode, std::size_t length,
                             RefPtr<Shader>& out) {
    out.reset();
    if (bytecode == nullptr) return Reject(std::string(what) + ": no bytecode.");
    if (IsSpirv(bytecode, length)) {
        const auto glsl = hlsl::TranslateToGlsl({static_cast<const std::byte*>(bytecode), length});
        if (!glsl.shader) return Reject(std::string(what) + ": " + glsl.errors);
        if (glsl.shader->stage != ToHlslStage(stage))
            return Reject(std::string(what) + ": the bytecode is for another stage.");
        out = MakeRef<Shader>(glsl.shader);
        return dxgi::kOk;
    }
    const std::string token = gpu::BytecodeToken({static_cast<const std::byte*>(bytecode), length});
    const auto function = gpu::FindShader(token);
    if (token.empty() || !function) return Reject(std::string(what) + ": the bytecode is not a compiled shader.");
    if (function->stage != stage) return Reject(std::string(what) + ": the bytecode is for another stage.");
    out = MakeRef<Shader>(*function);
    return dxgi::kOk;
}

HResult Device::CreateVertexShader(const void* bytecode, std::size_t length, void*, RefPtr<VertexShader>& out) {
    return CreateShader(gpu::ShaderStage::Vertex, "CreateVertexShader", bytecode, length, out);
}
HResult Device::CreatePixelShader(const void* bytecode, std::size_t length, void*, RefPtr<PixelShader>& out) {
    return CreateShader(gpu::ShaderStage::Pixel, "CreatePixelShader", bytecode, length, out);
}
HResult Device::CreateComputeShader(const void* bytecode, std::size_t length, void*, RefPtr<ComputeShader>& out) {
    return CreateShader(gpu::ShaderStage::Compute, "CreateComputeShader", bytecode, length, out);
}

HResult Device::CreateInputLayout(const InputElementDesc* elements, std::uint32_t count, const void* bytecode,
                                  std::size_t length, RefPtr<InputLayout>& out) {
    out.reset();
    RefPtr<Shader> shader;
    // The layout needs the vertex shader only for its input list, so a temporary one is built
    // here. This also refuses bytecode of another stage.
    if (HResult hr = CreateShader(gpu::ShaderStage::Vertex, "CreateInputLayout", bytecode, length, shader);
        dxgi::Failed(hr))
        return hr;
    std::vector<gpu::VertexAttribute> attributes;
    std::vector<GlVertexAttribute> glAttributes;
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        if (e.semanticName == nullptr || e.inputSlot != 0 || e.inputSlotClass != InputClassification::PerVertexData)
            return Reject("CreateInputLayout: only per-vertex elements of slot 0 are supported.");
        if (e.format != Format::R32G32Float && e.format != Format::R32G32B32A32Float && e.format != Format::R32Float)
            return Reject("CreateInputLayout: element format must be a float format.");
        // The second value is the number of floats. The division by 4 relies on the format check
        // above, which admits 32-bit float channels only: R32G32_FLOAT has 8 bytes and gives 2.
        attributes.push_back({e.alignedByteOffset, dxgi::BytesPerTexel(e.format) / 4});
    }
    // Only translated shaders have named inputs to match. A registered C++ function receives its
    // floats in element order instead, so the order of the elements matters there.
    if (const auto& glsl = shader->Glsl()) {
        // Every input of the shader needs an element of its semantic; extra elements are unused.
        for (const auto& input : glsl->inputs) {
            const InputElementDesc* end = elements + count;
            const InputElementDesc* e = std::find_if(elements, end, [&](const InputElementDesc& element) {
                return SemanticOf(element) == input.semantic;
            });
            if (e == end) return Reject("CreateInputLayout: no element for the shader input " + input.semantic + ".");
            // Each accepted element added exactly one attribute, so the element's index also finds
            // its attribute.
            glAttributes.push_back({input.location, attributes[std::size_t(e - elements)]});
        }
    }
    out = MakeRef<InputLayout>(std::move(attributes), std::move(glAttributes));
    return dxgi::kOk;
}

HResult Device::CreateRasterizerState(const RasterizerDesc& desc, RefPtr<RasterizerState>& out) {
    out = MakeRef<RasterizerState>(desc);
    return dxgi::kOk;
}
HResult Device::CreateDepthStencilState(const DepthStencilDesc& desc, RefPtr<DepthStencilState>& out) {
    // The software rasteriser has no depth test, so a state that asks for one is refused instead
    // of being silently ignored.
    if (desc.depthEnable) {
        out.reset();
        return Reject("CreateDepthStencilState: depth testing is not supported.");
    }
    out = MakeRef<DepthStencilState>(desc);
    return dxgi::kOk;
}
HResult Device::CreateBlendState(const BlendDesc& desc, RefPtr<BlendState>& out) {
    out = MakeRef<BlendState>(desc);
    return dxgi::kOk;
}
HResult Device::CreateSamplerState(const SamplerDesc& desc, RefPtr<SamplerState>& out) {
    // The limit is inclusive: 16 is accepted and 17 is refused.
    if (desc.maxAnisotropy > 16) {
        out.reset();
        return Reject("CreateSamplerState: MaxAnisotropy must be 16 or less.");
    }
    out = MakeRef<SamplerState>(desc);
    return dxgi::kOk;
}

// Hands out the one context made in the constructor, so callers share its state.
void Device::GetImmediateContext(RefPtr<DeviceContext>& out) { out = context_; }

}  // namespace vaxo::platform::d3d11
