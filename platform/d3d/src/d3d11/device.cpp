/*
 * Creates buffers, textures, views, shaders and pipeline state objects after checking what the
 * caller asked for. A refused request leaves its reason in the message log and returns an error
 * code, with no exception reaching the caller for a missing GL context. Buffers and textures ask
 * the lazy backend for GL when they are created; shaders are only translated to GLSL here. The
 * device and its one immediate context share both the backend and the log, so their messages
 * appear in a single sequence.
 */
#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "../bounded_log.hpp"
#include "gl_backend.hpp"
#include "gl_buffer_storage.hpp"
#include "gl_texture_storage.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Tests only the leading word, in native byte order; it does not validate the rest of the module.
// The word is copied out with memcpy because the caller's pointer need not be aligned for a 32-bit
// read.
bool IsSpirv(const void* bytecode, std::size_t length) {
    constexpr std::uint32_t kSpirvMagic = 0x07230203u;
    std::uint32_t magic = 0;
    if (length < sizeof magic) return false;
    std::memcpy(&magic, bytecode, sizeof magic);
    return magic == kSpirvMagic;
}

// Semantics compare upper case with their index, as the shader's reflection spells them.
std::string SemanticOf(const InputElementDesc& element) {
    // The name must not be null, which CreateInputLayout checks before it gets here. A name of
    // "texcoord" with index 0 becomes "TEXCOORD0".
    std::string name = element.semanticName;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char may hold.
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name + std::to_string(element.semanticIndex);
}

}  // namespace

// The buffer takes sole ownership of its storage, and the bytes are reached through that storage
// alone.
Buffer::Buffer(const BufferDesc& desc, std::unique_ptr<GlBufferStorage> storage)
    : desc_(desc), storage_(std::move(storage)) {}
// Defined here, where GlBufferStorage is a complete type, because deleting through a unique_ptr
// needs that.
Buffer::~Buffer() = default;
// Const although the bytes can be written, as it is the storage behind the pointer that changes.
// Pass willWrite as true before writing: it is how the storage learns here that the bytes will
// differ from GL's.
std::vector<std::byte>& Buffer::CpuBytes(bool willWrite) const { return storage_->ForCpu(willWrite); }

Texture2D::Texture2D(const Texture2DDesc& desc, std::unique_ptr<GlTextureStorage> storage)
    : desc_(desc), storage_(std::move(storage)) {}
Texture2D::~Texture2D() = default;
std::vector<std::byte>& Texture2D::CpuBytes(bool willWrite) const { return storage_->ForCpu(willWrite); }

// The surface points straight into the texture's CPU bytes and copies nothing, so it must not
// outlive the texture. An Unknown view format means the texture's own.
dxgi::TexelSurface Texture2D::Surface(Format viewFormat, bool willWrite) {
    const Format format = viewFormat == Format::Unknown ? desc_.format : viewFormat;
    // A read-only surface never writes through the pointer, so the copy stays clean.
    std::byte* data = willWrite ? Bytes().data() : const_cast<std::byte*>(std::as_const(*this).Bytes().data());
    // The format goes through TypedFormat because the texture's own format may be typeless, which
    // does not say how to read a texel.
    return dxgi::TexelSurface(data, desc_.width, desc_.height, RowPitch(), dxgi::TypedFormat(format));
}

Device::Device(std::unique_ptr<gl::SharedContext> shared)
    : record_(std::make_shared<DebugRecord>()), gl_(std::make_shared<LazyGlBackend>(std::move(shared))) {
    // The context gets shared pointers to the same record and backend, so both stay alive while
    // either the device or the context holds them.
    context_ = MakeRef<DeviceContext>(record_, gl_);
}

RefPtr<Device> CreateDevice(std::unique_ptr<gl::SharedContext> shared) { return MakeRef<Device>(std::move(shared)); }

// Logs the reason and returns kInvalidArg, so that a check can do both in one return statement.
HResult Device::Reject(std::string message) {
    AppendBounded(record_->messages, std::move(message));
    return dxgi::kInvalidArg;
}

HResult Device::CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, RefPtr<Buffer>& out) {
    out.reset();
    if (desc.byteWidth == 0) return Reject("CreateBuffer: ByteWidth must not be 0.");
    // A size of 20 is refused here and 32 passes. Buffers without the constant-buffer flag may
    // have any size but 0.
    if ((desc.bindFlags & kBindConstantBuffer) && desc.byteWidth % 16 != 0)
        return Reject("CreateBuffer: a constant buffer's ByteWidth must be a multiple of 16.");
    if (desc.usage == Usage::Immutable && (initial == nullptr || initial->sysMem == nullptr))
        return Reject("CreateBuffer: an immutable buffer needs initial data.");
    try {
        // An initial struct whose sysMem is null counts as no initial data, just like a null
        // struct. Getting the backend or making the storage may throw, and out is still null then.
        out = MakeRef<Buffer>(desc, std::make_unique<GlBufferStorage>(gl_->Get(), desc.byteWidth,
                                                                      initial ? initial->sysMem : nullptr));
    } catch (const std::runtime_error& e) {
        return NoGl("CreateBuffer", e);
    }
    return dxgi::kOk;
}

// Returns kFail, not the kInvalidArg of Reject, so a caller can tell a missing GL context from a
// bad description.
HResult Device::NoGl(const char* what, const std::runtime_error& e) {
    AppendBounded(record_->messages, std::string(what) + ": no GL context to hold the resource. " + e.what());
    return dxgi::kFail;
}

// The checks common to new and shared textures. Both callers run it before they ask for GL, so a
// bad description is reported even where no context can be had.
HResult Device::CheckTextureDesc(const Texture2DDesc& desc) {
    if (desc.width == 0 || desc.height == 0) return Reject("CreateTexture2D: Width and Height must not be 0.");
    if (desc.width > kMaxTextureSize || desc.height > kMaxTextureSize)
        return Reject("CreateTexture2D: Width and Height must be " + std::to_string(kMaxTextureSize) + " or less.");
    // A texel size of 0 is how an unknown format shows itself. Catching it here also keeps the
    // later row-size check meaningful.
    if (dxgi::BytesPerTexel(desc.format) == 0) return Reject("CreateTexture2D: the format is not supported.");
    if (desc.arraySize != 1 || desc.sampleDesc.count != 1)
        return Reject("CreateTexture2D: only single, single-sampled textures are supported.");
    // R32Typeless can hold colour or depth, so the bind flag decides: with the depth-stencil flag
    // it is treated as depth, and without it the texture may still be a render target.
    const bool depth = dxgi::IsDepth(dxgi::TypedFormat(desc.format)) ||
                       (desc.format == Format::R32Typeless && (desc.bindFlags & kBindDepthStencil));
    if ((desc.bindFlags & kBindDepthStencil) && !depth)
        return Reject("CreateTexture2D: a depth-stencil texture needs a depth format.");
    if (depth && (desc.bindFlags & (kBindRenderTarget | kBindUnorderedAccess)))
        return Reject("CreateTexture2D: a depth texture cannot be a render target or unordered-access resource.");
    if (depth && (desc.usage == Usage::Staging || desc.usage == Usage::Dynamic))
        return Reject("CreateTexture2D: depth textures cannot be mapped here.");
    return dxgi::kOk;
}

HResult Device::CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, RefPtr<Texture2D>& out) {
    out.reset();
    if (const HResult hr = CheckTextureDesc(desc); dxgi::Failed(hr)) return hr;
    if (desc.usage == Usage::Immutable && (initial == nullptr || initial->sysMem == nullptr))
        return Reject("CreateTexture2D: an immutable texture needs initial data.");
    // A row is the width times the texel size: 100 texels of 4 bytes need a pitch of at least 400.
    // A larger pitch is fine and is passed on to Write, which has to step over the padding.
    if (initial != nullptr && initial->sysMem != nullptr &&
        initial->sysMemPitch < desc.width * dxgi::BytesPerTexel(desc.format))
        return Reject("CreateTexture2D: SysMemPitch is smaller than a row.");
    try {
        // The last argument tells the storage about depth use, which the format alone does not
        // settle for R32Typeless. A null result means an unsuitable format; a missing context is
        // thrown instead.
        auto storage = GlTextureStorage::Create(gl_->Get(), desc.format, desc.width, desc.height,
                                                (desc.bindFlags & kBindDepthStencil) != 0);
        if (!storage) return Reject("CreateTexture2D: the format has no GL form.");
        // The upload covers the whole texture, from the origin over its full width and height and
        // one layer. It comes before the texture object is made, so if it throws, the storage is
        // released and out stays null.
        if (initial != nullptr && initial->sysMem != nullptr)
            storage->Write({0, 0, 0, desc.width, desc.height, 1}, static_cast<const std::byte*>(initial->sysMem),
                           initial->sysMemPitch);
        out = MakeRef<Texture2D>(desc, std::move(storage));
    } catch (const std::runtime_error& e) {
        return NoGl("CreateTexture2D", e);
    }
    return dxgi::kOk;
}

// Wraps one layer of a GL texture that already exists, with no allocation and no initial data. The
// description is the caller's claim about that texture, and Alias returns null when the two do not
// fit.
HResult Device::OpenSharedGlTexture(const Texture2DDesc& desc, std::uint32_t glTexture, std::uint32_t layer,
                                    RefPtr<Texture2D>& out) {
    out.reset();
    if (const HResult hr = CheckTextureDesc(desc); dxgi::Failed(hr)) return hr;
    if (desc.usage == Usage::Staging || desc.usage == Usage::Dynamic)
        return Reject("OpenSharedGlTexture: a shared texture cannot be mapped.");
    try {
        auto storage = GlTextureStorage::Alias(gl_->Get(), desc.format, desc.width, desc.height, glTexture, layer);
        if (!storage)
            return Reject("OpenSharedGlTexture: the GL texture has no immutable storage of a fitting format and size.");
        out = MakeRef<Texture2D>(desc, std::move(storage));
    } catch (const std::runtime_error& e) {
        return NoGl("OpenSharedGlTexture", e);
    }
    return dxgi::kOk;
}

// The shared path of the three view kinds, which differ in the bind flag they require and in their
// description type. The steps run from the null check to the bind flag to the format, so the first
// problem found is the one logged.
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
    // A null description and one with an Unknown format both end up with the texture's format, so
    // the finished view holds the resolved format.
    if (viewDesc.format == Format::Unknown) viewDesc.format = td.format;
    if (!dxgi::ViewFormatFits(viewDesc.format, td.format))
        return Reject(std::string(what) + ": view format " + dxgi::FormatName(viewDesc.format) +
                      " does not match the resource format " + dxgi::FormatName(td.format) + ".");
    // The view holds its own reference, so the texture stays alive after the application lets go
    // of it.
    out = MakeRef<ViewType>(RefPtr<Texture2D>::Share(texture), viewDesc);
    return dxgi::kOk;
}

HResult Device::CreateShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* desc,
                                         RefPtr<ShaderResourceView>& out) {
    // The mip check belongs to this view kind alone; the rest is done in CreateView.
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

// Translates the bytecode at creation, so an untranslatable shader is refused here and not at the
// first draw. The stage can be compared only after translation, because it is read from the
// translated shader.
HResult Device::CreateShader(hlsl::Stage stage, const char* what, const void* bytecode, std::size_t length,
                             RefPtr<Shader>& out) {
    out.reset();
    if (bytecode == nullptr) return Reject(std::string(what) + ": no bytecode.");
    if (!IsSpirv(bytecode, length)) return Reject(std::string(what) + ": the bytecode is not a compiled shader.");
    const auto glsl = hlsl::TranslateToGlsl({static_cast<const std::byte*>(bytecode), length});
    if (!glsl.shader) return Reject(std::string(what) + ": " + glsl.errors);
    if (glsl.shader->stage != stage) return Reject(std::string(what) + ": the bytecode is for another stage.");
    // The shader object keeps the translated form; the caller's bytecode is not handed to it.
    out = MakeRef<Shader>(glsl.shader);
    return dxgi::kOk;
}

// The unnamed pointer is ignored. The three shader types are one type to the compiler, since each
// output binds to the same RefPtr reference, so the stage check in CreateShader is what refuses
// pixel bytecode here.
HResult Device::CreateVertexShader(const void* bytecode, std::size_t length, void*, RefPtr<VertexShader>& out) {
    return CreateShader(hlsl::Stage::Vertex, "CreateVertexShader", bytecode, length, out);
}
HResult Device::CreatePixelShader(const void* bytecode, std::size_t length, void*, RefPtr<PixelShader>& out) {
    return CreateShader(hlsl::Stage::Pixel, "CreatePixelShader", bytecode, length, out);
}
HResult Device::CreateComputeShader(const void* bytecode, std::size_t length, void*, RefPtr<ComputeShader>& out) {
    return CreateShader(hlsl::Stage::Compute, "CreateComputeShader", bytecode, length, out);
}

// Pairs the shader's inputs with the caller's elements by semantic. The vertex shader is
// translated again just to learn its inputs and is dropped at the end; the layout keeps only
// locations and attributes.
HResult Device::CreateInputLayout(const InputElementDesc* elements, std::uint32_t count, const void* bytecode,
                                  std::size_t length, RefPtr<InputLayout>& out) {
    out.reset();
    RefPtr<Shader> shader;
    if (HResult hr = CreateShader(hlsl::Stage::Vertex, "CreateInputLayout", bytecode, length, shader);
        dxgi::Failed(hr))
        return hr;
    std::vector<dxgi::VertexAttribute> attributes;
    std::vector<GlVertexAttribute> glAttributes;
    // Every element is checked, even one the shader does not read, so an unused element of an
    // unsupported format still fails the call.
    for (std::uint32_t i = 0; i < count; ++i) {
        const InputElementDesc& e = elements[i];
        if (e.semanticName == nullptr || e.inputSlot != 0 || e.inputSlotClass != InputClassification::PerVertexData)
            return Reject("CreateInputLayout: only per-vertex elements of slot 0 are supported.");
        if (e.format != Format::R32G32Float && e.format != Format::R32G32B32A32Float && e.format != Format::R32Float)
            return Reject("CreateInputLayout: element format must be a float format.");
        // Each component is a 4-byte float, so the size gives the count: R32G32Float is 8 / 4 = 2
        // and R32G32B32A32Float is 16 / 4 = 4. One entry is added per element, which keeps the
        // indices of both lists equal.
        attributes.push_back({e.alignedByteOffset, dxgi::BytesPerTexel(e.format) / 4});
    }
    // Every input of the shader needs an element of its semantic; extra elements are unused.
    for (const auto& input : shader->Glsl()->inputs) {
        const InputElementDesc* end = elements + count;
        // With duplicate semantics the first element wins.
        const InputElementDesc* e = std::find_if(elements, end, [&](const InputElementDesc& element) {
            return SemanticOf(element) == input.semantic;
        });
        if (e == end) return Reject("CreateInputLayout: no element for the shader input " + input.semantic + ".");
        // The element's position in the caller's array picks its attribute, which relies on the
        // two lists running in parallel.
        glAttributes.push_back({input.location, attributes[std::size_t(e - elements)]});
    }
    out = MakeRef<InputLayout>(std::move(glAttributes));
    return dxgi::kOk;
}

HResult Device::CreateRasterizerState(const RasterizerDesc& desc, RefPtr<RasterizerState>& out) {
    out = MakeRef<RasterizerState>(desc);
    return dxgi::kOk;
}
HResult Device::CreateDepthStencilState(const DepthStencilDesc& desc, RefPtr<DepthStencilState>& out) {
    // The output is cleared only on this path, because on success the new state replaces whatever
    // it held.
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
    if (desc.maxAnisotropy > 16) {
        out.reset();
        return Reject("CreateSamplerState: MaxAnisotropy must be 16 or less.");
    }
    out = MakeRef<SamplerState>(desc);
    return dxgi::kOk;
}

// Hands out the same context on each call, so state set through one reference is seen through the
// others.
void Device::GetImmediateContext(RefPtr<DeviceContext>& out) { out = context_; }

}  // namespace vaxo::platform::d3d11
