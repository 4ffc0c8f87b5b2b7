// The context's data transfers: updates, clears, copies and maps, all on the resources' GL objects.
#include <algorithm>

#include "gl_backend.hpp"
#include "gl_buffer_storage.hpp"
#include "gl_texture_storage.hpp"
#include "platform/d3d11/d3d11.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// Boxes are half-open and count texels, so a 64 by 32 texture gives left 0, right 64, top 0,
// bottom 32, with a depth of one slice.
Box WholeTexture(const Texture2DDesc& desc) { return {0, 0, 0, desc.width, desc.height, 1}; }

// The strict comparisons refuse an empty or reversed box, so a caller may subtract left from right
// and top from bottom without unsigned wrap. Right and bottom are exclusive and may equal the
// texture's size: in a 64-wide texture, 60 to 64 passes and 60 to 65 does not.
bool InsideTexture(const Box& box, const Texture2DDesc& desc) {
    return box.left < box.right && box.top < box.bottom && box.right <= desc.width && box.bottom <= desc.height;
}

}  // namespace

// Handles both kinds of resource: a buffer takes a range of bytes, a texture a rectangle of rows
// spaced rowPitch apart. The checks come before any storage call, so a refused update changes
// nothing. For a buffer rowPitch is not used.
void DeviceContext::UpdateSubresource(Resource* resource, std::uint32_t subresource, const Box* box,
                                      const void* data, std::uint32_t rowPitch, std::uint32_t) {
    Log("UpdateSubresource(subresource=" + std::to_string(subresource) + ", rowPitch=" + std::to_string(rowPitch) +
        ")");
    if (resource == nullptr || data == nullptr || subresource != 0) {
        Warn("UpdateSubresource: null resource or data, or a subresource other than 0.");
        return;
    }
    const auto* src = static_cast<const std::byte*>(data);
    if (auto* buffer = dynamic_cast<Buffer*>(resource)) {
        if (buffer->GetDesc().usage != Usage::Default) {
            Warn("UpdateSubresource: only default-usage buffers can be updated.");
            return;
        }
        // For a buffer the box's left and right are byte offsets. A box from 16 to 48 writes 32
        // bytes at offset 16, and no box means the full byteWidth.
        const std::uint32_t left = box ? box->left : 0;
        const std::uint32_t right = box ? box->right : buffer->GetDesc().byteWidth;
        // Testing left against right first keeps right - left from wrapping to a huge unsigned
        // size. Equal ends pass and give a write of zero bytes.
        if (left > right || right > buffer->GetDesc().byteWidth) {
            Warn("UpdateSubresource: the box lies outside the buffer.");
            return;
        }
        buffer->Storage().Write(left, src, right - left);
        return;
    }
    auto* texture = static_cast<Texture2D*>(resource);
    const auto& desc = texture->GetDesc();
    if (desc.usage != Usage::Default) {
        Warn("UpdateSubresource: only default-usage textures can be updated.");
        return;
    }
    const Box region = box ? *box : WholeTexture(desc);
    // This has to come before the pitch test, which subtracts left from right.
    if (!InsideTexture(region, desc)) {
        Warn("UpdateSubresource: the box is empty or lies outside the texture.");
        return;
    }
    // The pitch may exceed a packed row, as padding, but not fall short of it. A box 10 texels
    // wide at 4 bytes each needs at least 40, and less would make the rows overlap in the source.
    if (rowPitch < (region.right - region.left) * dxgi::BytesPerTexel(desc.format)) {
        Warn("UpdateSubresource: the row pitch is smaller than a row of the box.");
        return;
    }
    texture->Storage().Write(region, src, rowPitch);
}

void DeviceContext::ClearRenderTargetView(RenderTargetView* view, const float colour[4]) {
    Log("ClearRenderTargetView");
    if (view == nullptr) return;
    // Alpha is kept as given, since the sRGB curve applies to the three colour channels alone. For
    // an sRGB view a linear 0.5 becomes about 0.735, and values outside 0..1 are clamped by
    // LinearToSrgb.
    float encoded[4] = {colour[0], colour[1], colour[2], colour[3]};
    // GL clears store the values as given; an sRGB view stores the encoded colour.
    if (dxgi::IsSrgb(view->GetDesc().format))
        for (int i = 0; i < 3; ++i) encoded[i] = dxgi::LinearToSrgb(colour[i]);
    view->GetResource()->Storage().Clear(encoded);
}

// Copies whole resources of the same kind and size. Buffers are copied here; textures go on to
// CopySubresourceRegion, which also checks their formats and usage.
void DeviceContext::CopyResource(Resource* destination, Resource* source) {
    Log("CopyResource");
    if (destination == nullptr || source == nullptr || destination == source) {
        Warn("CopyResource: the resources must be two different, non-null resources.");
        return;
    }
    auto* toBuffer = dynamic_cast<Buffer*>(destination);
    auto* fromBuffer = dynamic_cast<Buffer*>(source);
    // Each cast gives null for a texture, so the two disagree exactly when one side is a buffer
    // and the other is not. Past this test, looking at toBuffer alone settles the kind of both.
    if ((toBuffer == nullptr) != (fromBuffer == nullptr)) {
        Warn("CopyResource: a buffer copies only to a buffer, a texture only to a texture.");
        return;
    }
    if (toBuffer != nullptr) {
        // The buffer storage copies as many bytes as the destination holds, so equal sizes keep it
        // within the source.
        if (toBuffer->GetDesc().byteWidth != fromBuffer->GetDesc().byteWidth ||
            toBuffer->GetDesc().usage == Usage::Immutable) {
            Warn("CopyResource: the buffers differ in size, or the destination is immutable.");
            return;
        }
        toBuffer->Storage().CopyFrom(fromBuffer->Storage());
        return;
    }
    const auto& to = static_cast<Texture2D*>(destination)->GetDesc();
    const auto& from = static_cast<Texture2D*>(source)->GetDesc();
    if (to.width != from.width || to.height != from.height) {
        Warn("CopyResource: the textures differ in size.");
        return;
    }
    CopySubresourceRegion(destination, 0, 0, 0, 0, source, 0, nullptr);
}

void DeviceContext::CopySubresourceRegion(Resource* destination, std::uint32_t destinationSubresource,
                                          std::uint32_t x, std::uint32_t y, std::uint32_t z, Resource* source,
                                          std::uint32_t sourceSubresource, const Box* sourceBox) {
    Log("CopySubresourceRegion(x=" + std::to_string(x) + ", y=" + std::to_string(y) + ")");
    auto* to = dynamic_cast<Texture2D*>(destination);
    auto* from = dynamic_cast<Texture2D*>(source);
    // dynamic_cast gives null for a buffer and for a null pointer alike, so this one test covers
    // both before GetDesc is called.
    if (to == nullptr || from == nullptr || to == from || destinationSubresource != 0 || sourceSubresource != 0 ||
        z != 0) {
        Warn("CopySubresourceRegion: two different textures, subresource 0 and z 0 are needed.");
        return;
    }
    const auto& td = to->GetDesc();
    const auto& sd = from->GetDesc();
    // Typeless formats are first resolved to the typed format they read as. R24G8_TYPELESS thus
    // counts as depth, through D24_UNORM_S8_UINT, and may be copied to or from that format. Colour
    // formats need only the same texel size.
    if (td.usage == Usage::Immutable || dxgi::BytesPerTexel(dxgi::TypedFormat(td.format)) !=
                                            dxgi::BytesPerTexel(dxgi::TypedFormat(sd.format)) ||
        dxgi::IsDepth(dxgi::TypedFormat(td.format)) != dxgi::IsDepth(dxgi::TypedFormat(sd.format))) {
        Warn("CopySubresourceRegion: the formats are not copy-compatible, or the destination is immutable.");
        return;
    }
    Box region = sourceBox ? *sourceBox : WholeTexture(sd);
    // Requiring x and y to lie inside the destination keeps the subtractions below from wrapping
    // and leaves at least one texel to copy.
    if (!InsideTexture(region, sd) || x >= td.width || y >= td.height) {
        Warn("CopySubresourceRegion: the box is empty or outside the source, or the point outside the destination.");
        return;
    }
    // What would land outside the destination is not copied.
    region.right = std::min(region.right, region.left + (td.width - x));
    // The region stays in source coordinates. With a destination 64 high and y = 48, 16 rows fit,
    // so a box from top 8 to bottom 40 ends at 24.
    region.bottom = std::min(region.bottom, region.top + (td.height - y));
    to->Storage().CopyFrom(from->Storage(), region, x, y);
}

// Gives the caller a pointer into the resource's storage and marks the resource mapped until
// Unmap. A refused or failed map leaves both the result and the mark untouched.
HResult DeviceContext::Map(Resource* resource, std::uint32_t subresource, MapType type, std::uint32_t,
                           MappedSubresource* mapped) {
    Log("Map(subresource=" + std::to_string(subresource) + ", type=" + std::to_string(int(type)) + ")");
    if (resource == nullptr || mapped == nullptr || subresource != 0)
        return Refuse("Map: null resource or result, or a subresource other than 0.");
    if (resource->mapped_) return Refuse("Map: the resource is already mapped.");
    auto* buffer = dynamic_cast<Buffer*>(resource);
    auto* texture = dynamic_cast<Texture2D*>(resource);
    const Usage usage = buffer ? buffer->GetDesc().usage : texture->GetDesc().usage;
    const std::uint32_t access = buffer ? buffer->GetDesc().cpuAccessFlags : texture->GetDesc().cpuAccessFlags;
    // READ_WRITE sets both flags, while the two dynamic types count as writes alone.
    const bool read = type == MapType::Read || type == MapType::ReadWrite;
    const bool write = type != MapType::Read;
    const bool dynamicType = type == MapType::WriteDiscard || type == MapType::WriteNoOverwrite;
    // One comparison covers all types: the type decides the single usage it accepts, so default
    // and immutable resources fail with each of them.
    if (usage != (dynamicType ? Usage::Dynamic : Usage::Staging))
        return Refuse("Map: WRITE_DISCARD and WRITE_NO_OVERWRITE map dynamic resources; READ, WRITE and READ_WRITE "
                      "map staging resources.");
    if ((read && !(access & kCpuAccessRead)) || (write && !(access & kCpuAccessWrite)))
        return Refuse("Map: the resource was not created with the CPU access this map needs.");
    // WRITE_NO_OVERWRITE does not count as a discard, so the storage is asked to keep the contents
    // the caller relies on.
    const bool discard = type == MapType::WriteDiscard;
    std::byte* data = buffer ? buffer->Storage().Map(read, write, discard)
                             : texture->Storage().Map(read, write, discard);
    if (data == nullptr) return dxgi::kFail;
    *mapped = {data, buffer ? buffer->GetDesc().byteWidth : texture->RowPitch(),
               buffer ? buffer->GetDesc().byteWidth : texture->RowPitch() * texture->GetDesc().height};
    // Set after the storage has mapped, so a failure above does not block a later Map. For a
    // buffer both pitches are its byteWidth; for a texture the depth pitch is the row pitch times
    // the height.
    resource->mapped_ = true;
    return dxgi::kOk;
}

void DeviceContext::Unmap(Resource* resource, std::uint32_t subresource) {
    Log("Unmap(subresource=" + std::to_string(subresource) + ")");
    // The mark set by Map guards the storage, so a second Unmap, or one without a Map, ends here.
    if (resource == nullptr || subresource != 0 || !resource->mapped_) {
        Warn("Unmap: the resource is not mapped.");
        return;
    }
    if (auto* buffer = dynamic_cast<Buffer*>(resource))
        buffer->Storage().Unmap();
    else
        static_cast<Texture2D*>(resource)->Storage().Unmap();
    resource->mapped_ = false;
}

}  // namespace vaxo::platform::d3d11
