// Swapchains: the table, image creation per graphics API and the acquire / wait / release cycle.
#include <epoxy/gl.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "openxr_zkt/gl_interop.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "swapchain_formats.hpp"

namespace vaxo::openxr {
namespace {

// Each image can be read by shaders whatever the application asked for; the other flags follow the
// usage bits. Usage bits without a counterpart here add nothing.
std::uint32_t BindFlagsFor(XrSwapchainUsageFlags usage) {
    std::uint32_t flags = d3d11::kBindShaderResource;
    if (usage & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) flags |= d3d11::kBindRenderTarget;
    if (usage & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT) flags |= d3d11::kBindDepthStencil;
    if (usage & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) flags |= d3d11::kBindUnorderedAccess;
    return flags;
}

d3d11::Texture2DDesc SliceDesc(const XrSwapchainCreateInfo& info, platform::dxgi::Format format,
                               std::uint32_t bindFlags) {
    d3d11::Texture2DDesc desc;
    desc.width = info.width;
    desc.height = info.height;
    // One level and one layer: an array swapchain is kept as separate textures, one per slice, so
    // each slice can be handed on by itself.
    desc.mipLevels = 1;
    desc.arraySize = 1;
    desc.format = format;
    desc.bindFlags = bindFlags;
    return desc;
}

// Fills record.d3d11Images as image, then slice: 3 images with an array size of 2 make 6 textures.
// On failure the finished images stay in the record, and xrCreateSwapchain releases them.
XrResult CreateD3D11Images(d3d11::Device& device, SwapchainRecord& record, std::int32_t count,
                           const XrSwapchainCreateInfo& info) {
    const platform::dxgi::Format format = StoredD3DFormat(info.format);
    if (format == platform::dxgi::Format::Unknown) return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    const d3d11::Texture2DDesc desc = SliceDesc(info, format, BindFlagsFor(info.usageFlags));
    for (std::int32_t i = 0; i < count; ++i) {
        // An array size of 0 is treated as 1, so an image has at least one slice.
        ImageSlices slices(std::max<std::uint32_t>(info.arraySize, 1));
        // A format the usage does not fit (a depth format as a colour target) makes no image,
        // rather than images that are null.
        for (auto& slice : slices) {
            if (platform::dxgi::Failed(device.CreateTexture2D(desc, nullptr, slice)))
                return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
        }
        record.d3d11Images.push_back(std::move(slices));
    }
    return XR_SUCCESS;
}

// Resources of the application's device whose GL textures the runtime's device opens in place,
// moved to RENDER_TARGET on the application's queue for colour use. The platform's Direct3D 12
// takes views only of a resource's own format, so a resource is made in the typed (unorm or
// float) member of the family; it has neither depth resources nor more than one slice per
// resource, so depth and array swapchains are refused.
XrResult CreateD3D12Images(GraphicsState& graphics, SwapchainRecord& record, std::int32_t count,
                           const XrSwapchainCreateInfo& info) {
    // Going through the stored family first means that both the sRGB and the unorm request end at
    // the same typed format: 28 and 29 share R8G8B8A8Typeless.
    const platform::dxgi::Format format = platform::dxgi::TypedFormat(StoredD3DFormat(info.format));
    if (format == platform::dxgi::Format::Unknown || IsDepthRequest(info.format) || info.arraySize > 1 ||
        (info.usageFlags & XR_SWAPCHAIN_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT)) {
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    const bool colour = (info.usageFlags & XR_SWAPCHAIN_USAGE_COLOR_ATTACHMENT_BIT) != 0;
    d3d12::GraphicsCommandList& list = *graphics.d3d12CommandList;
    if (colour) {
        // The command list is shared through the graphics state, so work already on the
        // application's queue is waited for before the list is recorded again.
        graphics.WaitForApplicationQueue();
        if (platform::dxgi::Failed(list.Reset(graphics.d3d12Allocator.get(), nullptr))) return XR_ERROR_RUNTIME_FAILURE;
    }
    d3d12::ResourceDesc desc;
    desc.dimension = d3d12::ResourceDimension::Texture2D;
    desc.width = info.width;
    desc.height = info.height;
    desc.format = format;
    if (colour) desc.flags |= d3d12::kAllowRenderTarget;
    if (info.usageFlags & XR_SWAPCHAIN_USAGE_UNORDERED_ACCESS_BIT) desc.flags |= d3d12::kAllowUnorderedAccess;
    const d3d11::Texture2DDesc slice = SliceDesc(info, format, BindFlagsFor(info.usageFlags));
    // Failures are kept in result instead of returned from the loop, because the open command list
    // still has to be closed below. Left open, it could not be reset for the next swapchain.
    XrResult result = XR_SUCCESS;
    std::vector<d3d12::ResourceBarrier> barriers;
    for (std::int32_t i = 0; i < count && result == XR_SUCCESS; ++i) {
        RefPtr<d3d12::Resource> resource;
        RefPtr<d3d11::Texture2D> texture;
        // Both calls must succeed for an image to count. The Direct3D 11 texture opens the GL
        // texture behind the resource, so the two APIs see the same pixels and nothing is copied
        // between them.
        if (platform::dxgi::Failed(graphics.d3d12Device->CreateCommittedResource({}, 0, desc, d3d12::kStateCommon,
                                                                                 nullptr, resource)) ||
            platform::dxgi::Failed(
                graphics.d3d11Device->OpenSharedGlTexture(slice, resource->SharedGlTexture(), 0, texture))) {
            result = XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
            break;
        }
        // The barrier keeps a plain pointer, which stays valid after the move below because the
        // record then holds the reference. The subresource value stands for all subresources.
        if (colour) barriers.push_back({resource.get(), 0xffffffffu, d3d12::kStateCommon, d3d12::kStateRenderTarget});
        record.d3d12Images.push_back(std::move(resource));
        // Pushed together with the resource, so index i names the same image in both lists; the
        // list has one slice since array swapchains were refused above.
        record.d3d11Images.push_back({std::move(texture)});
    }
    // Also runs after a failure part way through: the images already made get their barriers, and
    // the list is closed in either case.
    if (colour) {
        if (!barriers.empty()) list.ResourceBarrier(static_cast<std::uint32_t>(barriers.size()), barriers.data());
        list.Close();
        d3d12::GraphicsCommandList* const lists[] = {&list};
        graphics.d3d12Queue->ExecuteCommandLists(1, lists);
    }
    return result;
}

// The GL formats the images can be made in: those offered, and 16-bit depth.
bool OpenGLFormatMade(std::int64_t format) {
    return format == kGlDepthComponent16 ||
           std::find(std::begin(kOpenGLFormats), std::end(kOpenGLFormats), format) != std::end(kOpenGLFormats);
}

// The GL images; a GL error refuses the swapchain (the caller deletes the images made so far).
XrResult CreateOpenGLImages(GraphicsState& graphics, SwapchainRecord& record, std::int32_t count,
                            const XrSwapchainCreateInfo& info) {
    if (!OpenGLFormatMade(info.format)) return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    // The section must outlive the GL calls below, so it is declared outside the try block.
    const platform::gl::SharedContextSection section(*graphics.runtimeContext);
    if (!section.entered) {
        // Without the context no image can be made, so each index gets the shared fallback texture
        // and an empty slice list. The swapchain still goes through acquire, wait and release, and
        // ReleasedSlice returns null for it.
        record.glImages.assign(static_cast<std::size_t>(count), graphics.glFallbackTexture);
        record.d3d11Images.assign(static_cast<std::size_t>(count), ImageSlices{});
        return XR_SUCCESS;
    }
    try {
        const bool depth = info.format == kGlDepthComponent16;
        const std::uint32_t slices = std::max<std::uint32_t>(info.arraySize, 1);
        // A single slice uses a plain 2D texture, more than one a texture array; the binding,
        // parameters and storage calls must all use this same target.
        const GLenum target = slices == 1 ? GL_TEXTURE_2D : GL_TEXTURE_2D_ARRAY;
        const auto width = static_cast<GLsizei>(info.width), height = static_cast<GLsizei>(info.height);
        for (std::int32_t i = 0; i < count; ++i) {
            GLuint name = 0;
            glGenTextures(1, &name);
            CheckGLError();
            // Recorded before the texture has storage, so that an error in any later step leaves
            // the name where ReleaseSwapchainImages finds and deletes it.
            record.glImages.push_back(name);
            glBindTexture(target, name);
            CheckGLError();
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_REPEAT);
            CheckGLError();
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_REPEAT);
            CheckGLError();
            glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            CheckGLError();
            glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            CheckGLError();
            // Immutable storage, so the Direct3D 11 textures can be views of the slices.
            if (slices == 1) {
                glTexStorage2D(target, 1, static_cast<GLenum>(info.format), width, height);
            } else {
                glTexStorage3D(target, 1, static_cast<GLenum>(info.format), width, height,
                               static_cast<GLsizei>(slices));
            }
            CheckGLError();
            // Finishes the creation commands before the texture is opened through the Direct3D 11
            // device.
            glFinish();
            // Colour images get a Direct3D 11 texture per slice, the slice itself in the device's
            // share group; depth images have none here.
            ImageSlices d3dSlices;
            if (!depth && graphics.d3d11Device) {
                const d3d11::Texture2DDesc desc = SliceDesc(info, platform::dxgi::Format::R8G8B8A8Unorm,
                                                            d3d11::kBindShaderResource | d3d11::kBindRenderTarget);
                for (std::uint32_t s = 0; s < slices; ++s) {
                    RefPtr<d3d11::Texture2D> texture;
                    // A slice that cannot be opened ends the loop but does not refuse the
                    // swapchain. The GL image remains usable, and ReleasedSlice returns null for
                    // the slices that are absent.
                    if (platform::dxgi::Failed(graphics.d3d11Device->OpenSharedGlTexture(desc, name, s, texture)))
                        break;
                    graphics.interopDeviceOpen = true;
                    // Keyed by texture name and slice, so that one name's entries lie next to each
                    // other and can be erased as a range. The entry and the record each hold a
                    // reference to the texture, so both must be dropped to free it.
                    graphics.interopObjects[{name, s}] = InteropObject{target, s, texture, true};
                    d3dSlices.push_back(texture);
                }
            }
            // Pushed even when empty, as for depth images, to keep the indices in step with
            // glImages.
            record.d3d11Images.push_back(std::move(d3dSlices));
            glFinish();
        }
    } catch (const std::exception& error) {
        // The caller sees an unsupported format whatever went wrong; the exception's own text goes
        // to the output alone.
        std::printf("Swapchain creation failed: %s\n", error.what());
        return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    }
    return XR_SUCCESS;
}

// The swapchain's own GL textures (not the shared fallback) go with it.
void DeleteOpenGLImages(GraphicsState& graphics, const SwapchainRecord& record) {
    // The fallback texture is left out because other swapchains may be using it too. If no names
    // remain, the context is not entered at all.
    std::vector<GLuint> names;
    for (const std::uint32_t name : record.glImages) {
        if (name != graphics.glFallbackTexture) names.push_back(name);
    }
    if (names.empty() || !graphics.runtimeContext) return;
    const platform::gl::SharedContextSection section(*graphics.runtimeContext);
    if (section.entered) glDeleteTextures(static_cast<GLsizei>(names.size()), names.data());
}

}  // namespace

// Works on a half-made record as well as a complete one, which xrCreateSwapchain relies on when
// creation fails. Callers hold swapchainMutex, except that glMutex is taken here, so the order is
// swapchainMutex first and glMutex second.
void OpenXrRuntime::ReleaseSwapchainImages(SwapchainRecord& record) {
    if (graphics.openglSession) {
        std::lock_guard glLock(graphics.glMutex);
        for (const std::uint32_t name : record.glImages) {
            // Covers all slices of one name: for name 7 it removes {7, 0} and {7, 1} and stops
            // before {8, 0}.
            graphics.interopObjects.erase(graphics.interopObjects.lower_bound({name, 0}),
                                          graphics.interopObjects.lower_bound({name + 1, 0}));
        }
        // The Direct3D 11 views of the GL textures go before the textures themselves.
        record.d3d11Images.clear();
        DeleteOpenGLImages(graphics, record);
    }
    // For the Direct3D sessions these calls do the whole release. The Direct3D 11 textures go
    // before the Direct3D 12 resources they were opened from, and the GL names are cleared last
    // because the deletion above reads them.
    record.d3d11Images.clear();
    record.d3d12Images.clear();
    record.glImages.clear();
}

void OpenXrRuntime::DestroyAllSwapchains() {
    std::lock_guard lock(swapchainMutex);
    // The images are released explicitly because clearing the table would drop GL names without
    // deleting the textures.
    for (auto& [id, record] : swapchains) ReleaseSwapchainImages(record);
    swapchains.clear();
}

// Null when nothing has been released yet, or when the image or slice has no Direct3D 11 texture.
// The pointer is borrowed from the record and lasts only as long as the record keeps the image.
d3d11::Texture2D* SwapchainRecord::ReleasedSlice(std::uint32_t slice) const {
    if (releasedIndex < 0 || static_cast<std::size_t>(releasedIndex) >= d3d11Images.size()) return nullptr;
    const ImageSlices& slices = d3d11Images[static_cast<std::size_t>(releasedIndex)];
    return slice < slices.size() ? slices[slice].get() : nullptr;
}

// Does nothing before the first release, or for a swapchain without Direct3D 12 images.
void SwapchainRecord::ShareReleasedD3D12Image() const {
    if (releasedIndex >= 0 && static_cast<std::size_t>(releasedIndex) < d3d12Images.size())
        d3d12Images[static_cast<std::size_t>(releasedIndex)]->SharedGlTexture();
}

XrResult OpenXrRuntime::xrEnumerateSwapchainFormats(XrSession, std::uint32_t capacity, std::uint32_t* countOutput,
                                                    std::int64_t* formats) {
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    // Both Direct3D versions share one list, so the choice depends only on whether the session is
    // an OpenGL one.
    const std::int64_t* list = graphics.openglSession ? kOpenGLFormats : kD3DFormats;
    const auto count = static_cast<std::uint32_t>(graphics.openglSession ? std::size(kOpenGLFormats)
                                                                         : std::size(kD3DFormats));
    if (capacity != 0 && capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    *countOutput = count;
    // With a capacity of 0 the call reports the count alone, which is 2 for OpenGL and 4 for
    // Direct3D.
    if (capacity != 0 && formats != nullptr) std::copy(list, list + count, formats);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrCreateSwapchain(XrSession, const XrSwapchainCreateInfo* createInfo,
                                          XrSwapchain* swapchain) {
    // Done before the arguments are checked and before swapchainMutex is taken, so the window
    // start does not run under that lock.
    if (sessionCreated && graphics.d3d11Device) StartDisplayWindowForSwapchain();
    if (createInfo == nullptr || swapchain == nullptr || createInfo->type != XR_TYPE_SWAPCHAIN_CREATE_INFO) {
        return XR_ERROR_VALIDATION_FAILURE;
    }
    // A face count of 6 would mean a cube map; only plain 2D images and arrays are made here.
    if (createInfo->faceCount != 1) return XR_ERROR_SWAPCHAIN_FORMAT_UNSUPPORTED;
    std::lock_guard lock(swapchainMutex);
    // A refused swapchain leaves nothing behind: its record enters the table only once made.
    SwapchainRecord record;
    record.isStatic = (createInfo->createFlags & XR_SWAPCHAIN_CREATE_STATIC_IMAGE_BIT) != 0;
    record.createInfo = *createInfo;
    // The same function gives the count in the enumerate and acquire calls, so all three agree on
    // how many images the swapchain has.
    const std::int32_t count = record.ImageCount(swapchainImageCount);
    // A graphics API that matches no branch yields a swapchain without images, which
    // xrAcquireSwapchainImage then refuses.
    XrResult made = XR_SUCCESS;
    if (graphicsApi == kGraphicsD3D11) {
        made = CreateD3D11Images(*graphics.d3d11Device, record, count, *createInfo);
    } else if (graphicsApi == kGraphicsD3D12) {
        made = CreateD3D12Images(graphics, record, count, *createInfo);
    } else if (graphicsApi == kGraphicsOpenGL) {
        made = CreateOpenGLImages(graphics, record, count, *createInfo);
    }
    if (made != XR_SUCCESS) {
        // The local record would free its own references, but GL textures and interop entries need
        // this explicit release.
        ReleaseSwapchainImages(record);
        return made;
    }
    // Ids are never reused, so that the handle of a destroyed swapchain names no newer one.
    record.id = ++lastSwapchainId;
    *swapchain = SwapchainHandle(record.id);
    // The record is moved into the table, so it must not be used after this line; the handle was
    // written out before.
    swapchains.emplace(record.id, std::move(record));
    if (displayWindow && graphics.d3d11Device) {
        // The window's buffers are made on demand by the first swapchain that finds them absent;
        // later swapchains reuse them.
        if (!displayWindow->HasGammaBuffers()) displayWindow->CreateGammaBuffers(graphics.d3d11Device.get());
        if (!displayWindow->HasFlipBuffer()) {
            displayWindow->CreateFlipBuffer(graphics.d3d11Device.get(), graphicsApi == kGraphicsOpenGL);
        }
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrDestroySwapchain(XrSwapchain swapchain) {
    std::lock_guard lock(swapchainMutex);
    const auto it = swapchains.find(SwapchainId(swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    // Must come before the erase, because the GL names to delete are stored in the record.
    ReleaseSwapchainImages(it->second);
    swapchains.erase(it);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrEnumerateSwapchainImages(XrSwapchain swapchain, std::uint32_t capacity,
                                                   std::uint32_t* countOutput, XrSwapchainImageBaseHeader* images) {
    std::uint32_t count = 0;
    {
        std::lock_guard lock(swapchainMutex);
        const auto it = swapchains.find(SwapchainId(swapchain));
        if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
        count = static_cast<std::uint32_t>(it->second.ImageCount(swapchainImageCount));
        // A capacity of 0 is a query for the count and passes; any other capacity must hold all
        // the images.
        if (capacity != 0 && capacity < count) return XR_ERROR_SIZE_INSUFFICIENT;
    }
    if (countOutput == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    *countOutput = count;
    if (capacity == 0 || images == nullptr) return XR_SUCCESS;
    std::lock_guard lock(swapchainMutex);
    // The lock was released after the first block, so the swapchain may have been destroyed since
    // then and is looked up again.
    const auto it = swapchains.find(SwapchainId(swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    const SwapchainRecord& record = it->second;
    if (graphicsApi == kGraphicsD3D11) {
        // The cast trusts the session's graphics API, so the application must pass an array of the
        // matching image structure.
        auto* out = reinterpret_cast<SwapchainImageD3D11*>(images);
        for (std::uint32_t i = 0; i < count && i < record.d3d11Images.size(); ++i) {
            // An array swapchain reports the texture of its first slice. The pointer is given out
            // without adding a reference, so it is valid until the swapchain is destroyed.
            out[i].texture = record.d3d11Images[i].empty() ? nullptr : record.d3d11Images[i].front().get();
        }
    } else if (graphicsApi == kGraphicsD3D12) {
        auto* out = reinterpret_cast<SwapchainImageD3D12*>(images);
        for (std::uint32_t i = 0; i < count && i < record.d3d12Images.size(); ++i) out[i].texture = record.d3d12Images[i].get();
    } else if (graphicsApi == kGraphicsOpenGL) {
        // Taken while swapchainMutex is held, the same order as in ReleaseSwapchainImages; the
        // reverse order elsewhere could deadlock.
        std::lock_guard glLock(graphics.glMutex);
        auto* out = reinterpret_cast<XrSwapchainImageOpenGLKHR*>(images);
        for (std::uint32_t i = 0; i < count && i < record.glImages.size(); ++i) out[i].image = record.glImages[i];
    }
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrAcquireSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageAcquireInfo* info,
                                                std::uint32_t* index) {
    if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_ACQUIRE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    if (index == nullptr) return XR_ERROR_VALIDATION_FAILURE;
    std::lock_guard lock(swapchainMutex);
    const auto it = swapchains.find(SwapchainId(swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    SwapchainRecord& record = it->second;
    // Direct3D 12 swapchains are counted through d3d11Images too, since each of their resources
    // has a Direct3D 11 texture beside it.
    const std::size_t images = graphicsApi == kGraphicsOpenGL ? record.glImages.size() : record.d3d11Images.size();
    const std::int32_t count = record.ImageCount(swapchainImageCount);
    // Refused when there are no images, when a static image has been acquired before, or when the
    // application already holds all of them. The API comparison relies on OpenGL having the
    // highest value of the supported ones.
    if (images == 0 || graphicsApi > kGraphicsOpenGL || record.staticAcquired ||
        static_cast<std::int32_t>(record.acquiredIndices.size()) >= count) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    const std::int32_t acquired = record.nextIndex;
    record.acquiredIndices.push_back(acquired);
    // Set for a static swapchain only. Release leaves it set, so such an image can be acquired
    // once in its life.
    record.staticAcquired = record.isStatic;
    // Indices go round in order: with 3 images they are 0, 1, 2, then 0 again.
    record.nextIndex = acquired + 1 >= count ? 0 : acquired + 1;
    *index = static_cast<std::uint32_t>(acquired);
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrWaitSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageWaitInfo* info) {
    if (info == nullptr || info->type != XR_TYPE_SWAPCHAIN_IMAGE_WAIT_INFO) return XR_ERROR_VALIDATION_FAILURE;
    std::lock_guard lock(swapchainMutex);
    const auto it = swapchains.find(SwapchainId(swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    SwapchainRecord& record = it->second;
    // The oldest acquired image is the one waited for, and a second wait is refused until it is
    // released. After acquiring 0 and 1, wait gives 0, release frees it, and the next wait gives
    // 1.
    if (record.acquiredIndices.empty() || record.waitedIndex == record.acquiredIndices.front()) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    // Only records the index: the call returns at once and does not read the timeout.
    record.waitedIndex = record.acquiredIndices.front();
    return XR_SUCCESS;
}

XrResult OpenXrRuntime::xrReleaseSwapchainImage(XrSwapchain swapchain, const XrSwapchainImageReleaseInfo* info) {
    if (info != nullptr && info->type != XR_TYPE_SWAPCHAIN_IMAGE_RELEASE_INFO) return XR_ERROR_VALIDATION_FAILURE;
    std::lock_guard lock(swapchainMutex);
    const auto it = swapchains.find(SwapchainId(swapchain));
    if (it == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    SwapchainRecord& record = it->second;
    // Release needs a wait for the oldest image first. After a release waitedIndex is -1, which
    // equals no acquired index, so a second release without a new wait fails here.
    if (record.acquiredIndices.empty() || record.waitedIndex != record.acquiredIndices.front()) {
        return XR_ERROR_CALL_ORDER_INVALID;
    }
    // ReleasedSlice and ShareReleasedD3D12Image read this index, so the image becomes the current
    // one at this point and stays so until the next release.
    record.releasedIndex = record.waitedIndex;
    record.waitedIndex = -1;
    record.acquiredIndices.pop_front();
    if (!record.isStatic) record.staticAcquired = false;
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
