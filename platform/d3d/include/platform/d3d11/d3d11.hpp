#pragma once
// A small Direct3D 11: a device, its immediate context, buffers, 2D textures, views, states and
// shaders. Shaders compiled from HLSL (SPIR-V bytecode) draw and dispatch on OpenGL through the
// device's own context.
// Like the real debug layer it checks bind flags, view formats and read/write hazards, and it
// keeps a log of context commands and debug messages that tests can read.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"
#include "platform/d3d11/ref_ptr.hpp"
#include "platform/d3d11/texel_surface.hpp"
#include "platform/d3d11/vertex_attribute.hpp"
#include "platform/gl/shared_context.hpp"
#include "platform/hlsl/glsl_translation.hpp"

namespace vaxo::platform::d3d_gl {
class GlProgram;
}

namespace vaxo::platform::d3d11 {

using dxgi::Format;
using dxgi::HResult;

enum BindFlag : std::uint32_t {
    kBindVertexBuffer = 0x1,
    kBindIndexBuffer = 0x2,
    kBindConstantBuffer = 0x4,
    kBindShaderResource = 0x8,
    kBindRenderTarget = 0x20,
    kBindDepthStencil = 0x40,
    kBindUnorderedAccess = 0x80,
};

enum class Usage { Default, Immutable, Dynamic, Staging };
enum CpuAccessFlag : std::uint32_t {
    kCpuAccessWrite = 0x10000,
    kCpuAccessRead = 0x20000,
};
enum class MapType { Read = 1, Write = 2, ReadWrite = 3, WriteDiscard = 4, WriteNoOverwrite = 5 };
enum class PrimitiveTopology { Undefined, TriangleList };
enum class FillMode { Solid, Wireframe };
enum class CullMode { None, Front, Back };
enum class ComparisonFunc { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class Filter { MinMagMipPoint, MinMagMipLinear };
enum class TextureAddressMode { Wrap, Clamp };
enum class Blend { Zero, One, SrcAlpha, InvSrcAlpha };
enum class BlendOp { Add };
enum class InputClassification { PerVertexData, PerInstanceData };
enum class ViewDimension { Texture2D };

struct BufferDesc {
    std::uint32_t byteWidth = 0;
    Usage usage = Usage::Default;
    std::uint32_t bindFlags = 0;
    std::uint32_t cpuAccessFlags = 0;
    std::uint32_t miscFlags = 0;
    std::uint32_t structureByteStride = 0;
};

struct SampleDesc {
    std::uint32_t count = 1;
    std::uint32_t quality = 0;
};

struct Texture2DDesc {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t mipLevels = 1;
    std::uint32_t arraySize = 1;
    Format format = Format::Unknown;
    SampleDesc sampleDesc;
    Usage usage = Usage::Default;
    std::uint32_t bindFlags = 0;
    std::uint32_t cpuAccessFlags = 0;
    std::uint32_t miscFlags = 0;
};

struct SubresourceData {
    const void* sysMem = nullptr;
    std::uint32_t sysMemPitch = 0;
    std::uint32_t sysMemSlicePitch = 0;
};

struct MappedSubresource {
    void* data = nullptr;
    std::uint32_t rowPitch = 0;
    std::uint32_t depthPitch = 0;
};

struct Rect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Box {
    std::uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 1, back = 1;
};

struct ShaderResourceViewDesc {
    Format format = Format::Unknown;
    ViewDimension viewDimension = ViewDimension::Texture2D;
    std::uint32_t mostDetailedMip = 0;
    std::uint32_t mipLevels = 1;
};
struct RenderTargetViewDesc {
    Format format = Format::Unknown;
    ViewDimension viewDimension = ViewDimension::Texture2D;
    std::uint32_t mipSlice = 0;
};
using UnorderedAccessViewDesc = RenderTargetViewDesc;

struct InputElementDesc {
    const char* semanticName = nullptr;
    std::uint32_t semanticIndex = 0;
    Format format = Format::Unknown;
    std::uint32_t inputSlot = 0;
    std::uint32_t alignedByteOffset = 0;
    InputClassification inputSlotClass = InputClassification::PerVertexData;
    std::uint32_t instanceDataStepRate = 0;
};

struct RasterizerDesc {
    FillMode fillMode = FillMode::Solid;
    CullMode cullMode = CullMode::Back;
    bool frontCounterClockwise = false;
    std::int32_t depthBias = 0;
    float depthBiasClamp = 0, slopeScaledDepthBias = 0;
    bool depthClipEnable = true, scissorEnable = false, multisampleEnable = false, antialiasedLineEnable = false;
};

struct DepthStencilDesc {
    bool depthEnable = false;
    bool depthWriteAll = false;
    ComparisonFunc depthFunc = ComparisonFunc::Never;
    bool stencilEnable = false;
};

struct RenderTargetBlendDesc {
    bool blendEnable = false;
    Blend srcBlend = Blend::One, destBlend = Blend::Zero;
    BlendOp blendOp = BlendOp::Add;
    Blend srcBlendAlpha = Blend::One, destBlendAlpha = Blend::Zero;
    BlendOp blendOpAlpha = BlendOp::Add;
    std::uint8_t renderTargetWriteMask = 0;
};
struct BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    std::array<RenderTargetBlendDesc, 8> renderTarget{};
};

struct SamplerDesc {
    Filter filter = Filter::MinMagMipPoint;
    TextureAddressMode addressU = TextureAddressMode::Clamp, addressV = TextureAddressMode::Clamp,
                       addressW = TextureAddressMode::Clamp;
    float mipLodBias = 0;
    std::uint32_t maxAnisotropy = 0;
    ComparisonFunc comparisonFunc = ComparisonFunc::Never;
    std::array<float, 4> borderColor{};
    float minLod = 0, maxLod = 0;
};

struct Viewport {
    float topLeftX = 0, topLeftY = 0, width = 0, height = 0, minDepth = 0, maxDepth = 1;
};

class Device;
class GlBufferStorage;
class GlTextureStorage;
class LazyGlBackend;
class GlBackend;
using d3d_gl::GlProgram;

// Textures and buffers live in GL objects; Bytes() gives a CPU copy that is read back when GL
// wrote the resource since, and written back before GL next uses it.
class Resource : public RefCounted {
public:
    // Bytes of mip 0, rows tightly packed.
    std::vector<std::byte>& Bytes() { return CpuBytes(true); }
    const std::vector<std::byte>& Bytes() const { return CpuBytes(false); }

protected:
    virtual std::vector<std::byte>& CpuBytes(bool willWrite) const = 0;

private:
    friend class DeviceContext;
    bool mapped_ = false;
};

class Buffer final : public Resource {
public:
    Buffer(const BufferDesc& desc, std::unique_ptr<GlBufferStorage> storage);
    ~Buffer() override;
    const BufferDesc& GetDesc() const { return desc_; }
    GlBufferStorage& Storage() const { return *storage_; }

private:
    std::vector<std::byte>& CpuBytes(bool willWrite) const override;

    BufferDesc desc_;
    std::unique_ptr<GlBufferStorage> storage_;
};

class Texture2D final : public Resource {
public:
    Texture2D(const Texture2DDesc& desc, std::unique_ptr<GlTextureStorage> storage);
    ~Texture2D() override;
    const Texture2DDesc& GetDesc() const { return desc_; }
    std::uint32_t RowPitch() const { return desc_.width * dxgi::BytesPerTexel(desc_.format); }
    // A surface on the CPU copy, for reading back and filling texels; `willWrite` false for
    // what only reads.
    dxgi::TexelSurface Surface(Format viewFormat, bool willWrite = true);
    GlTextureStorage& Storage() const { return *storage_; }

private:
    std::vector<std::byte>& CpuBytes(bool willWrite) const override;

    Texture2DDesc desc_;
    std::unique_ptr<GlTextureStorage> storage_;
};

template <class DescT>
class View final : public RefCounted {
public:
    using Desc = DescT;
    View(RefPtr<Texture2D> texture, const Desc& desc) : texture_(std::move(texture)), desc_(desc) {}
    Texture2D* GetResource() const { return texture_.get(); }
    const Desc& GetDesc() const { return desc_; }

private:
    RefPtr<Texture2D> texture_;
    Desc desc_;
};
using ShaderResourceView = View<ShaderResourceViewDesc>;
using RenderTargetView = View<RenderTargetViewDesc>;
using UnorderedAccessView = View<UnorderedAccessViewDesc>;

// A shader compiled from HLSL, in the GLSL it runs as on GL.
class Shader final : public RefCounted {
public:
    explicit Shader(std::shared_ptr<const hlsl::GlslShader> glsl) : glsl_(std::move(glsl)) {}
    const std::shared_ptr<const hlsl::GlslShader>& Glsl() const { return glsl_; }

private:
    std::shared_ptr<const hlsl::GlslShader> glsl_;
};
using VertexShader = Shader;
using PixelShader = Shader;
using ComputeShader = Shader;

// One input element as a GL vertex attribute: the vertex shader's location for its semantic.
struct GlVertexAttribute {
    std::uint32_t location = 0;
    dxgi::VertexAttribute attribute;
};

class InputLayout final : public RefCounted {
public:
    explicit InputLayout(std::vector<GlVertexAttribute> glAttributes) : glAttributes_(std::move(glAttributes)) {}
    const std::vector<GlVertexAttribute>& GlAttributes() const { return glAttributes_; }

private:
    std::vector<GlVertexAttribute> glAttributes_;
};

template <class Desc>
class State final : public RefCounted {
public:
    explicit State(const Desc& desc) : desc_(desc) {}
    const Desc& GetDesc() const { return desc_; }

private:
    Desc desc_;
};
using RasterizerState = State<RasterizerDesc>;
using DepthStencilState = State<DepthStencilDesc>;
using BlendState = State<BlendDesc>;
using SamplerState = State<SamplerDesc>;

// What the debug layer and the command log have seen, shared by a device and its context.
struct DebugRecord {
    std::vector<std::string> commands;
    std::vector<std::string> messages;
};

class DeviceContext final : public RefCounted {
public:
    DeviceContext(std::shared_ptr<DebugRecord> record, std::shared_ptr<LazyGlBackend> gl)
        : record_(std::move(record)), gl_(std::move(gl)) {}

    void IASetInputLayout(InputLayout* layout);
    void IASetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers,
                            const std::uint32_t* strides, const std::uint32_t* offsets);
    void IASetPrimitiveTopology(PrimitiveTopology topology);
    void VSSetShader(VertexShader* shader);
    void VSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers);
    void PSSetShader(PixelShader* shader);
    void PSSetShaderResources(std::uint32_t startSlot, std::uint32_t count, ShaderResourceView* const* views);
    void PSSetSamplers(std::uint32_t startSlot, std::uint32_t count, SamplerState* const* samplers);
    void PSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers);
    void CSSetShader(ComputeShader* shader);
    void CSSetShaderResources(std::uint32_t startSlot, std::uint32_t count, ShaderResourceView* const* views);
    void CSSetUnorderedAccessViews(std::uint32_t startSlot, std::uint32_t count, UnorderedAccessView* const* views);
    void CSSetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, Buffer* const* buffers);
    void OMSetRenderTargets(std::uint32_t count, RenderTargetView* const* views, void* depthStencil);
    void OMSetBlendState(BlendState* state, const float* blendFactor, std::uint32_t sampleMask);
    void OMSetDepthStencilState(DepthStencilState* state, std::uint32_t stencilRef);
    void RSSetState(RasterizerState* state);
    void RSSetViewports(std::uint32_t count, const Viewport* viewports);
    // Without a box the whole resource is written, so `data` must hold the whole resource.
    void UpdateSubresource(Resource* resource, std::uint32_t subresource, const Box* box, const void* data,
                           std::uint32_t rowPitch, std::uint32_t depthPitch);
    void ClearRenderTargetView(RenderTargetView* view, const float colour[4]);
    // Whole resources of the same kind, size and texel size.
    void CopyResource(Resource* destination, Resource* source);
    // Without a box the whole source is copied; the part outside the destination is dropped.
    void CopySubresourceRegion(Resource* destination, std::uint32_t destinationSubresource, std::uint32_t x,
                               std::uint32_t y, std::uint32_t z, Resource* source, std::uint32_t sourceSubresource,
                               const Box* sourceBox);
    // Staging resources map for Read, Write and ReadWrite, dynamic ones for WriteDiscard and
    // WriteNoOverwrite, each as its CPU access flags allow. Rows are RowPitch apart.
    HResult Map(Resource* resource, std::uint32_t subresource, MapType type, std::uint32_t flags,
                MappedSubresource* mapped);
    void Unmap(Resource* resource, std::uint32_t subresource);
    // Used while the rasteriser state enables scissoring.
    void RSSetScissorRects(std::uint32_t count, const Rect* rects);
    void RSGetScissorRects(std::uint32_t& count, Rect* rects) const;
    void Draw(std::uint32_t vertexCount, std::uint32_t startVertex);
    void Dispatch(std::uint32_t x, std::uint32_t y, std::uint32_t z);

    // Getters in the shape of the real context's: each hands out new references (null where
    // nothing is bound). They are reads, so they do not enter the command log.
    void OMGetDepthStencilState(RefPtr<DepthStencilState>& state, std::uint32_t& stencilRef) const;
    void RSGetState(RefPtr<RasterizerState>& state) const;
    void OMGetBlendState(RefPtr<BlendState>& state, float blendFactor[4], std::uint32_t& sampleMask) const;
    // `count` holds the room in `viewports` on entry and the number bound on return.
    void RSGetViewports(std::uint32_t& count, Viewport* viewports) const;
    void VSGetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers) const;
    void PSGetConstantBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers) const;
    void VSGetShader(RefPtr<VertexShader>& shader) const;
    void PSGetShader(RefPtr<PixelShader>& shader) const;
    void PSGetShaderResources(std::uint32_t startSlot, std::uint32_t count, RefPtr<ShaderResourceView>* views) const;
    void PSGetSamplers(std::uint32_t startSlot, std::uint32_t count, RefPtr<SamplerState>* samplers) const;
    void CSGetShaderResources(std::uint32_t startSlot, std::uint32_t count, RefPtr<ShaderResourceView>* views) const;
    void CSGetUnorderedAccessViews(std::uint32_t startSlot, std::uint32_t count,
                                   RefPtr<UnorderedAccessView>* views) const;
    void IAGetInputLayout(RefPtr<InputLayout>& layout) const;
    void IAGetPrimitiveTopology(PrimitiveTopology& topology) const;
    void IAGetVertexBuffers(std::uint32_t startSlot, std::uint32_t count, RefPtr<Buffer>* buffers,
                            std::uint32_t* strides, std::uint32_t* offsets) const;
    // No depth-stencil views exist in this layer, so *depthStencil (when asked) is always null.
    void OMGetRenderTargets(std::uint32_t count, RefPtr<RenderTargetView>* views, void** depthStencil) const;

    // What the context has bound now.
    InputLayout* InputLayoutBound() const { return inputLayout_.get(); }
    VertexShader* VertexShaderBound() const { return vertex_.shader.get(); }
    RasterizerState* RasterizerStateBound() const { return rasterizer_.get(); }
    BlendState* BlendStateBound() const { return blend_.get(); }
    DepthStencilState* DepthStencilStateBound() const { return depthStencil_.get(); }
    PrimitiveTopology TopologyBound() const { return topology_; }
    std::optional<Viewport> ViewportBound() const { return viewport_; }
    ShaderResourceView* PixelResourceBound(std::uint32_t slot) const;

    const std::vector<std::string>& CommandLog() const { return record_->commands; }

private:
    struct Stage {
        RefPtr<Shader> shader;
        std::vector<RefPtr<ShaderResourceView>> resources;
        std::vector<RefPtr<UnorderedAccessView>> unorderedAccess;
        std::vector<RefPtr<Buffer>> constants;
        std::vector<RefPtr<SamplerState>> samplers;
    };
    void Log(std::string command);
    void Warn(std::string message);
    HResult Refuse(std::string message);
    bool BoundAsRenderTarget(const Texture2D* texture) const;
    void SetResources(Stage& stage, const char* name, std::uint32_t startSlot, std::uint32_t count,
                      ShaderResourceView* const* views);
    void DrawOnGl(std::uint32_t vertexCount, std::uint32_t startVertex);
    void DispatchOnGl(std::uint32_t x, std::uint32_t y, std::uint32_t z);
    // The GL side, or null after a warning naming `what` when no GL context can be made.
    std::shared_ptr<GlBackend> GlOrWarn(const char* what);
    // Constant buffers and (texture, sampler) pairs of the bound stages, for `program`.
    void BindGlResources(const GlProgram& program, GlBackend& backend);
    const Stage& StageOf(hlsl::Stage stage) const;
    // Direct3D clips to nothing when scissoring is on without a rectangle.
    bool ScissorEnabled() const { return rasterizer_ && rasterizer_->GetDesc().scissorEnable; }

    std::shared_ptr<DebugRecord> record_;
    std::shared_ptr<LazyGlBackend> gl_;
    RefPtr<InputLayout> inputLayout_;
    RefPtr<Buffer> vertexBuffer_;
    std::uint32_t vertexStride_ = 0, vertexOffset_ = 0;
    PrimitiveTopology topology_ = PrimitiveTopology::Undefined;
    Stage vertex_, pixel_, compute_;
    std::vector<RefPtr<RenderTargetView>> renderTargets_;
    RefPtr<BlendState> blend_;
    std::array<float, 4> blendFactor_{1, 1, 1, 1};
    std::uint32_t sampleMask_ = 0xffffffffu;
    RefPtr<DepthStencilState> depthStencil_;
    std::uint32_t stencilRef_ = 0;
    RefPtr<RasterizerState> rasterizer_;
    std::optional<Viewport> viewport_;
    std::optional<Rect> scissor_;
};

// Shows a device's textures in an X window through the device's GL share group, with no copy
// through the CPU. Made by Device::CreateSwapChainForWindow.
class WindowSwapChain final : public RefCounted {
public:
    WindowSwapChain(std::shared_ptr<GlBackend> backend, std::unique_ptr<gl::WindowPresenter> presenter);
    ~WindowSwapChain() override;
    // From now on, clears and draws of `backBuffer` (of the window's size) go straight into the
    // window's back buffer, where the device's context can draw on the window; false where it
    // cannot, and `backBuffer` stays an ordinary texture.
    bool DrawStraightInto(Texture2D& backBuffer);
    // Shows `source` at the window's top-left corner: a swap for the texture drawn straight into
    // the window, a copy for any other. False when the window is gone or GL refuses.
    bool Present(Texture2D& source);

private:
    std::shared_ptr<GlBackend> backend_;
    std::unique_ptr<gl::WindowPresenter> presenter_;
    RefPtr<Texture2D> drawnStraight_;
};

class Device final : public RefCounted {
public:
    // `shared`: a context in an application's share group for the device's GL work, so the
    // application's textures can be the device's; null gives the device a context of its own.
    explicit Device(std::unique_ptr<gl::SharedContext> shared = nullptr);

    HResult CreateBuffer(const BufferDesc& desc, const SubresourceData* initial, RefPtr<Buffer>& out);
    HResult CreateTexture2D(const Texture2DDesc& desc, const SubresourceData* initial, RefPtr<Texture2D>& out);
    // A texture whose texels are layer `layer` of the share group's GL texture `glTexture` (which
    // has immutable storage), with no copy; `desc` gives its size, format and use.
    HResult OpenSharedGlTexture(const Texture2DDesc& desc, std::uint32_t glTexture, std::uint32_t layer,
                                RefPtr<Texture2D>& out);
    HResult CreateShaderResourceView(Texture2D* texture, const ShaderResourceViewDesc* desc,
                                     RefPtr<ShaderResourceView>& out);
    HResult CreateRenderTargetView(Texture2D* texture, const RenderTargetViewDesc* desc,
                                   RefPtr<RenderTargetView>& out);
    HResult CreateUnorderedAccessView(Texture2D* texture, const UnorderedAccessViewDesc* desc,
                                      RefPtr<UnorderedAccessView>& out);
    HResult CreateVertexShader(const void* bytecode, std::size_t length, void* classLinkage,
                               RefPtr<VertexShader>& out);
    HResult CreatePixelShader(const void* bytecode, std::size_t length, void* classLinkage, RefPtr<PixelShader>& out);
    HResult CreateComputeShader(const void* bytecode, std::size_t length, void* classLinkage,
                                RefPtr<ComputeShader>& out);
    HResult CreateInputLayout(const InputElementDesc* elements, std::uint32_t count, const void* bytecode,
                              std::size_t length, RefPtr<InputLayout>& out);
    HResult CreateRasterizerState(const RasterizerDesc& desc, RefPtr<RasterizerState>& out);
    HResult CreateDepthStencilState(const DepthStencilDesc& desc, RefPtr<DepthStencilState>& out);
    HResult CreateBlendState(const BlendDesc& desc, RefPtr<BlendState>& out);
    HResult CreateSamplerState(const SamplerDesc& desc, RefPtr<SamplerState>& out);
    void GetImmediateContext(RefPtr<DeviceContext>& out);
    // A swap chain on X window `window`. E_FAIL when the device's context cannot draw into
    // windows (its own context is surfaceless) or into this one; the caller then shows CPU copies.
    HResult CreateSwapChainForWindow(std::uintptr_t window, RefPtr<WindowSwapChain>& out);

    const std::vector<std::string>& DebugMessages() const { return record_->messages; }

    // The largest width or height of a texture, as on feature level 11 hardware.
    static constexpr std::uint32_t kMaxTextureSize = 16384;

private:
    HResult Reject(std::string message);
    HResult NoGl(const char* what, const std::runtime_error& e);
    HResult CheckTextureDesc(const Texture2DDesc& desc);
    HResult CreateShader(hlsl::Stage stage, const char* what, const void* bytecode, std::size_t length,
                         RefPtr<Shader>& out);
    template <class ViewType>
    HResult CreateView(const char* what, std::uint32_t requiredBind, Texture2D* texture,
                       const typename ViewType::Desc* desc, RefPtr<ViewType>& out);

    std::shared_ptr<DebugRecord> record_;
    std::shared_ptr<LazyGlBackend> gl_;
    RefPtr<DeviceContext> context_;
};

RefPtr<Device> CreateDevice(std::unique_ptr<gl::SharedContext> shared = nullptr);

}  // namespace vaxo::platform::d3d11
