// The drawing objects of the display window: swap chain, states, quad, constants and shaders.
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

#include <spdlog/spdlog.h>

#include "display_window_impl.hpp"
#include "platform/d3d11/d3d_compiler.hpp"
#include "platform/os/module_path.hpp"
#include "window_errors.hpp"

namespace vaxo::openxr {
namespace {

using platform::dxgi::Format;

// Both paths are relative to the library's folder: a library in root/bin reads its shaders from
// root/shader.
constexpr char kVertexShaderFile[] = "../shader/texture_render_vs.hlsl";
constexpr char kPixelShaderFile[] = "../shader/texture_render_ps.hlsl";

// The factor for the source colour is the only one that varies. SrcAlpha suits colours not yet
// multiplied by their alpha, One those that are: a colour of 0.8 at alpha 0.5 contributes 0.4 in
// both cases, as 0.8 * 0.5 or as a stored 0.4 * 1.
d3d::BlendDesc MakeBlend(bool enable, d3d::Blend sourceColour) {
    d3d::BlendDesc desc;
    auto& rt = desc.renderTarget[0];
    rt.blendEnable = enable;
    rt.srcBlend = sourceColour;
    rt.destBlend = d3d::Blend::InvSrcAlpha;
    rt.srcBlendAlpha = d3d::Blend::One;
    rt.destBlendAlpha = d3d::Blend::InvSrcAlpha;
    rt.renderTargetWriteMask = 0x0F;
    return desc;
}

// Packs the leading floats from byte 0 and leaves the rest zero. They must fit into size, which is
// not checked. For example, {0, 1} puts 1.0 at byte 4, where the pixel stage reads float 1.
RefPtr<d3d::Buffer> MakeConstants(d3d::Device* device, std::uint32_t size, std::initializer_list<float> leading,
                                  d3d::Usage usage, std::uint32_t cpuAccess) {
    std::vector<std::byte> bytes(size);
    std::size_t offset = 0;
    for (float value : leading) {
        std::memcpy(bytes.data() + offset, &value, sizeof(float));
        offset += sizeof(float);
    }
    d3d::BufferDesc desc{size, usage, d3d::kBindConstantBuffer, cpuAccess};
    d3d::SubresourceData data{bytes.data()};
    RefPtr<d3d::Buffer> buffer;
    CHECK_HRESULT(device->CreateBuffer(desc, &data, buffer));
    return buffer;
}

constexpr std::uint32_t kCpuAccessWrite = 0x10000;

// The text of a shader file: ERROR_FILE_NOT_FOUND as an HRESULT when it is missing.
d3d::SamplerDesc MakeSampler(d3d::Filter filter) {
    d3d::SamplerDesc desc;
    desc.filter = filter;
    desc.addressU = desc.addressV = desc.addressW = d3d::TextureAddressMode::Wrap;
    desc.mipLodBias = 0;
    desc.maxAnisotropy = 1;
    desc.comparisonFunc = d3d::ComparisonFunc::Always;
    desc.minLod = 0;
    desc.maxLod = std::numeric_limits<float>::max();
    return desc;
}

// Any file that cannot be opened yields the file-not-found code. Trailing line breaks and spaces
// are cut, so a file ending in a newline still gives the bare shader token.
std::int32_t ReadShaderFile(const std::filesystem::path& path, std::string& text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return HResultFromWin32(kErrorFileNotFound);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return 0;
}

// Both failures end in an empty result rather than an exception: an unreadable file silently, a
// compile error with a warning in the log.
std::optional<std::vector<std::byte>> CompileShaderFile(const std::filesystem::path& path, const char* target) {
    std::string source;
    if (ReadShaderFile(path, source) < 0) return std::nullopt;
    RefPtr<platform::Blob> code, errors;
    const auto hr = d3d::D3DCompile(source.data(), source.size(), path.string().c_str(), "main", target,
                                    d3d::kCompileEnableStrictness, code, errors);
    if (platform::dxgi::Failed(hr)) {
        spdlog::warn("display window: {}", errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        return std::nullopt;
    }
    const auto* bytes = static_cast<const std::byte*>(code->GetBufferPointer());
    // The bytes are copied because the blob's reference ends with this function.
    return std::vector<std::byte>(bytes, bytes + code->GetBufferSize());
}

}  // namespace

// Builds everything the window draws with, holding the context mutex throughout so that no draw
// sees a half-built set. A failed step throws and leaves the objects made so far in place. The
// flip and gamma buffers are not made here; they have their own create methods.
void DisplayWindow::CreateWindowResources(d3d::Device* device) {
    Impl& s = *impl_;
    // Without a ready window, a running window thread and a device this does nothing and reports
    // nothing, so the draw methods keep returning early.
    if (!s.displayWindowReady || s.threadEnded || device == nullptr) return;
    std::lock_guard lock(s.contextMutex);
    // Kept as a member because CreateShaders takes no device argument and uses this one.
    s.device = RefPtr<d3d::Device>::Share(device);
    device->GetImmediateContext(s.context);

    const auto width = std::uint32_t(s.displayWindowWidth), height = std::uint32_t(s.displayWindowHeight);
    // A failure here is no error; it selects the path that presents CPU copies.
    if (!platform::dxgi::Failed(device->CreateSwapChainForWindow(s.displayWindowHwnd, s.glSwapchain))) {
        spdlog::info("display window: presenting through the device's GL share group");
    } else {
        spdlog::info("display window: the device cannot draw into the window; presenting CPU copies");
        try {
            s.displayWindowSwapchain =
                platform::window::WindowSwapChain::Create(s.config.displayName, s.displayWindowHwnd, width, height);
        } catch (const std::runtime_error&) {
            // Rethrown as an HRESULT failure, so callers get the same kind of logic_error as from
            // the other steps here.
            ThrowHResultFailure(platform::dxgi::kFail, "CreateSwapChain", ORVANE_SOURCE_POSITION);
        }
    }
    // The back buffer is what the swap chain shows; it has no sRGB form in this device.
    d3d::Texture2DDesc backDesc;
    backDesc.width = width;
    backDesc.height = height;
    backDesc.format = Format::B8G8R8A8Unorm;
    backDesc.bindFlags = d3d::kBindRenderTarget | d3d::kBindShaderResource;
    CHECK_HRESULT(device->CreateTexture2D(backDesc, nullptr, s.backBuffer));
    d3d::RenderTargetViewDesc rtvDesc{Format::B8G8R8A8Unorm};
    CHECK_HRESULT(device->CreateRenderTargetView(s.backBuffer.get(), &rtvDesc, s.renderTargetView));
    // Drawn straight into the window, a frame needs no copy of the back buffer before the swap.
    if (s.glSwapchain && s.glSwapchain->DrawStraightInto(*s.backBuffer)) {
        spdlog::info("display window: drawing straight into the window's back buffer");
    }

    d3d::DepthStencilDesc depthDesc;
    // With depth testing off, layers cover each other purely in the order they are drawn.
    depthDesc.depthEnable = false;
    depthDesc.depthWriteAll = false;
    depthDesc.depthFunc = d3d::ComparisonFunc::Always;
    depthDesc.stencilEnable = false;
    CHECK_HRESULT(device->CreateDepthStencilState(depthDesc, s.depthStencilState));
    CHECK_HRESULT(device->CreateBlendState(MakeBlend(true, d3d::Blend::SrcAlpha), s.blendState));
    CHECK_HRESULT(device->CreateBlendState(MakeBlend(true, d3d::Blend::One), s.premultipliedBlendState));
    // With blending disabled the factors have no effect, and the source replaces the target.
    CHECK_HRESULT(device->CreateBlendState(MakeBlend(false, d3d::Blend::One), s.opaqueBlendState));
    CHECK_HRESULT(device->CreateSamplerState(MakeSampler(d3d::Filter::MinMagMipLinear), s.samplerState));
    CHECK_HRESULT(device->CreateSamplerState(MakeSampler(d3d::Filter::MinMagMipPoint), s.pointSamplerState));

    d3d::BufferDesc vertexDesc{sizeof(kQuadVertices), d3d::Usage::Dynamic, d3d::kBindVertexBuffer, kCpuAccessWrite};
    d3d::SubresourceData vertexData{kQuadVertices};
    CHECK_HRESULT(device->CreateBuffer(vertexDesc, &vertexData, s.quadVertexBuffer));
    d3d::BufferDesc indexDesc{sizeof(kQuadIndices), d3d::Usage::Default, d3d::kBindIndexBuffer};
    d3d::SubresourceData indexData{kQuadIndices};
    CHECK_HRESULT(device->CreateBuffer(indexDesc, &indexData, s.quadIndexBuffer));
    QuadVertex triangles[std::size(kQuadIndices)];
    // The indices 0, 1, 2, 0, 3, 1 give top left, bottom right, bottom left, then top left, top
    // right, bottom right: two triangles with the same winding, 120 bytes in all.
    for (std::size_t i = 0; i < std::size(kQuadIndices); ++i) triangles[i] = kQuadVertices[kQuadIndices[i]];
    d3d::BufferDesc triangleDesc{sizeof(triangles), d3d::Usage::Default, d3d::kBindVertexBuffer};
    d3d::SubresourceData triangleData{triangles};
    CHECK_HRESULT(device->CreateBuffer(triangleDesc, &triangleData, s.quadTriangleBuffer));

    s.CreateShaders();
    // Made last, after all the throwing steps above. The draw methods test this buffer, so a first
    // setup that failed part way draws nothing. Its contents are rewritten before each quad or
    // pair of eye quads, so it starts as zeros.
    s.quadConstModelBuffer = MakeConstants(device, kModelBufferSize, {}, d3d::Usage::Default, 0);
}

// Creates the vertex shader, pixel shader and input layout in that order and stops quietly at the
// first file without usable code. A vertex shader may then exist alone, which is why HasShaders
// asks for all three.
void DisplayWindow::Impl::CreateShaders() {
    std::filesystem::path folder = config.libraryFolder;
    if (folder.empty()) {
        // The address of a function in this library finds the library's own path, not that of the
        // program that loaded it.
        const auto library = platform::modulePathContaining(reinterpret_cast<const void*>(&CheckHResult));
        if (library.empty()) {
            ThrowWindowFailure("Failed to retrieve DLL path", "GetModuleFileNameW", ORVANE_SOURCE_POSITION);
        }
        folder = library.parent_path();
    }
    // A missing or uncompilable file leaves the window without shaders: it then shows cleared frames.
    const auto vertexCode = CompileShaderFile(folder / kVertexShaderFile, "vs_5_0");
    if (!vertexCode) return;
    CHECK_HRESULT(device->CreateVertexShader(vertexCode->data(), vertexCode->size(), nullptr, vertexShader));
    const auto pixelCode = CompileShaderFile(folder / kPixelShaderFile, "ps_5_0");
    if (!pixelCode) return;
    CHECK_HRESULT(device->CreatePixelShader(pixelCode->data(), pixelCode->size(), nullptr, pixelShader));
    // The position is declared as four floats although the vertex holds three, so its fourth
    // component overlaps the first texture coordinate at byte 12. This does no harm because the
    // vertex stage uses only x, y and z and sets w to 1 itself.
    const d3d::InputElementDesc elements[] = {
        {"POSITION", 0, Format::R32G32B32A32Float, 0, 0},
        {"TEXCOORD", 0, Format::R32G32Float, 0, offsetof(QuadVertex, texcoord)},
    };
    CHECK_HRESULT(device->CreateInputLayout(elements, 2, vertexCode->data(), vertexCode->size(), inputLayout));
}

// An OpenGL session gets 1.0 in float 0, which makes the vertex stage turn v into 1 - v; other
// sessions get 0.0 and keep v. Calling it again replaces the buffer.
void DisplayWindow::CreateFlipBuffer(d3d::Device* device, bool openglSession) {
    std::lock_guard lock(impl_->contextMutex);
    impl_->constFlipBuffer =
        MakeConstants(device, 64, {openglSession ? 1.0f : 0.0f}, d3d::Usage::Dynamic, kCpuAccessWrite);
}

// The two blocks differ only in float 1: 0 keeps the sampled alpha, 1 forces it to 1.
// DrawQuadToCanvas switches to the second for layers without source alpha.
void DisplayWindow::CreateGammaBuffers(d3d::Device* device) {
    std::lock_guard lock(impl_->contextMutex);
    impl_->constGammaBuffer = MakeConstants(device, kPixelConstantsSize, {0.0f, 0.0f}, d3d::Usage::Dynamic,
                                            kCpuAccessWrite);
    impl_->constOpaqueAlphaBuffer = MakeConstants(device, kPixelConstantsSize, {0.0f, 1.0f}, d3d::Usage::Dynamic,
                                                  kCpuAccessWrite);
}

bool DisplayWindow::HasFlipBuffer() const {
    std::lock_guard lock(impl_->contextMutex);
    return bool(impl_->constFlipBuffer);
}

// True only when both blocks exist, so a creation that failed after the first still counts as
// absent.
bool DisplayWindow::HasGammaBuffers() const {
    std::lock_guard lock(impl_->contextMutex);
    return impl_->constGammaBuffer && impl_->constOpaqueAlphaBuffer;
}

// Takes no lock itself, so the caller must keep draws out while it runs. Afterwards the null
// checks in the draw methods make them return early, and HasFlipBuffer and HasGammaBuffers report
// false.
void DisplayWindow::Impl::ReleaseResources() {
    glSwapchain.reset();
    displayWindowSwapchain.reset();
    renderTargetView.reset();
    backBuffer.reset();
    vertexShader.reset();
    pixelShader.reset();
    quadVertexBuffer.reset();
    quadIndexBuffer.reset();
    quadTriangleBuffer.reset();
    constFlipBuffer.reset();
    constGammaBuffer.reset();
    constOpaqueAlphaBuffer.reset();
    inputLayout.reset();
    samplerState.reset();
    pointSamplerState.reset();
    quadConstModelBuffer.reset();
    depthStencilState.reset();
    blendState.reset();
    premultipliedBlendState.reset();
    opaqueBlendState.reset();
    // The context and device go last, after the objects that were created from them.
    context.reset();
    device.reset();
}

}  // namespace vaxo::openxr
