/*
 * Holds a resource's contents as CPU bytes, with a GL copy added when GL first needs a texture,
 * and gives each resource a GPU address. CPU access goes through Bytes, which first brings back
 * newer GL results; GL access goes through GlTextureForGl, which hands over newer bytes. Map,
 * Surface and Clear build on these two paths. The address table is shared by the whole process and
 * guarded by its own mutex.
 */
#include "platform/d3d12/resource.hpp"

#include <map>
#include <mutex>

#include "gl_backend.hpp"
#include "gl_texture.hpp"

namespace vaxo::platform::d3d12 {
namespace {

// Live resources by GPU address, so that views and vertex buffers given by address resolve
// only to resources that still exist.
struct AddressSpace {
    std::mutex mutex;
    std::map<std::uint64_t, Resource*> resources;
    std::uint64_t next = 0x100000000ull;
};
AddressSpace& Addresses() {
    static AddressSpace space;
    return space;
}

// Each resource gets its own 4 GiB stretch, starting at 0x100000000. Addresses are never reused,
// so a stale address cannot resolve to a newer resource.
constexpr std::uint64_t kAddressSpacing = 1ull << 32;

}  // namespace

const char* ResourceStateName(std::uint32_t state) {
    switch (state) {
        case kStateCommon: return "COMMON";
        case kStateVertexAndConstantBuffer: return "VERTEX_AND_CONSTANT_BUFFER";
        case kStateRenderTarget: return "RENDER_TARGET";
        case kStateUnorderedAccess: return "UNORDERED_ACCESS";
        case kStateNonPixelShaderResource: return "NON_PIXEL_SHADER_RESOURCE";
        case kStatePixelShaderResource: return "PIXEL_SHADER_RESOURCE";
        // Cases match the exact mask, so this pair has a name of its own while other mixtures fall
        // through to COMBINED.
        case kStateNonPixelShaderResource | kStatePixelShaderResource: return "ALL_SHADER_RESOURCE";
        case kStateCopyDest: return "COPY_DEST";
        case kStateCopySource: return "COPY_SOURCE";
        case kStateGenericRead: return "GENERIC_READ";
        default: return "COMBINED";
    }
}

Resource::Resource(const ResourceDesc& desc, HeapType heap, std::uint32_t initialState,
                   std::shared_ptr<LazyGlBackend> gl)
    : desc_(desc), heap_(heap), state_(initialState), gl_(std::move(gl)) {
    if (desc.dimension == ResourceDimension::Buffer) {
        size_ = desc.width;
        bytes_.resize(size_);
    } else {
        // A texture's bytes are not allocated here, only their size is noted. Bytes allocates them
        // on first CPU use, so a texture used only on GL costs no CPU copy.
        size_ = std::size_t(desc.width) * desc.height * dxgi::BytesPerTexel(desc.format);
    }
    auto& space = Addresses();
    std::lock_guard lock(space.mutex);
    address_ = space.next;
    space.next += kAddressSpacing;
    space.resources[address_] = this;
}

Resource::~Resource() {
    auto& space = Addresses();
    std::lock_guard lock(space.mutex);
    space.resources.erase(address_);
}

// Accepts addresses inside a resource, not just its start. The pointer carries no ownership, so
// the caller must keep the resource alive. `offset` is written only on success.
Resource* Resource::FromAddress(std::uint64_t address, std::uint64_t* offset) {
    auto& space = Addresses();
    std::lock_guard lock(space.mutex);
    // upper_bound finds the first resource starting after the address, so the one before it is the
    // only candidate. For 0x200000010 that is the one at 0x200000000, with offset 0x10. Address 0
    // lies before every start and gives null.
    auto it = space.resources.upper_bound(address);
    if (it == space.resources.begin()) return nullptr;
    --it;
    Resource* r = it->second;
    const std::uint64_t within = address - it->first;
    if (within >= r->size_) return nullptr;
    if (offset != nullptr) *offset = within;
    return r;
}

// Even a read through here marks the GL copy as out of date, so the next GL use uploads the whole
// texture again.
std::vector<std::byte>& Resource::Bytes() {
    if (bytes_.size() != size_) bytes_.resize(size_);
    if (glTexture_) glTexture_->ForCpu(bytes_);
    return bytes_;
}

unsigned Resource::GlTextureForGl(Format viewFormat) {
    // The copy is made on first use. Full-size bytes mean the CPU side has been touched and must
    // be uploaded; otherwise the texture starts zeroed on GL. A result of 0 means a buffer, a
    // format without a GL form, or no GL context.
    if (!glTexture_) {
        const auto format = GlFormatOf(desc_.format);
        const auto backend = gl_ ? gl_->Get() : nullptr;
        if (desc_.dimension != ResourceDimension::Texture2D || !format || !backend) return 0;
        glTexture_ = std::make_unique<GlTexture>(backend, *format, static_cast<std::uint32_t>(desc_.width),
                                                 desc_.height, bytes_.size() == size_);
    }
    return glTexture_->ForGl(bytes_, viewFormat);
}

unsigned Resource::SharedGlTexture() {
    const auto backend = gl_ ? gl_->Get() : nullptr;
    if (!backend) return 0;
    // GlTextureForGl needs the context current. This entry point serves callers outside a draw,
    // and the scope gives them their own context back afterwards.
    const GlBackend::Scope scope(*backend);
    return GlTextureForGl();
}

void Resource::MarkGlNewer() {
    if (glTexture_) glTexture_->MarkGlNewer();
}

void Resource::Clear(Format viewFormat, const dxgi::Float4& colour) {
    // A GL copy is cleared in place, which avoids a read-back and a new upload. Without one, the
    // texels are stored through the CPU surface below.
    if (glTexture_) return glTexture_->Clear(colour, dxgi::IsSrgb(viewFormat == Format::Unknown ? desc_.format : viewFormat));
    const auto surface = Surface(viewFormat);
    for (std::uint32_t y = 0; y < surface.Height(); ++y)
        for (std::uint32_t x = 0; x < surface.Width(); ++x) surface.Store(x, y, colour);
}

HResult Resource::Map(std::uint32_t subresource, const Range*, void** data) {
    if (heap_ == HeapType::Default || subresource != 0 || data == nullptr) return dxgi::kInvalidArg;
    // Taking the bytes also fetches newer GL results, so the mapped pointer shows the current
    // contents.
    ++mapCount_;
    *data = Bytes().data();
    return dxgi::kOk;
}

void Resource::Unmap(std::uint32_t, const Range*) {
    if (mapCount_ > 0) --mapCount_;
}

std::uint32_t Resource::RowPitch() const {
    return static_cast<std::uint32_t>(desc_.width) * dxgi::BytesPerTexel(desc_.format);
}

dxgi::TexelSurface Resource::Surface(Format viewFormat) {
    const Format format = viewFormat == Format::Unknown ? desc_.format : viewFormat;
    return dxgi::TexelSurface(Bytes().data(), static_cast<std::uint32_t>(desc_.width), desc_.height, RowPitch(), format);
}

}  // namespace vaxo::platform::d3d12
