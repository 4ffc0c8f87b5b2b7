// Quad layers of xrEndFrame. For the light-field and Deviceless products the quad's image region
// is drawn in perspective into a side-by-side canvas, which the compositor blends into the
// panel-size quad target that the display window then shows. MORV-A2's compositor only warps
// each eye, so there the region itself is submitted and the window draws the warped target in
// perspective into each visible eye's half.
#include <algorithm>
#include <cstring>

#include "application_image_lease.hpp"
#include "middleware/logging/log_line.hpp"
#include "openxr_zkt/openxr_runtime.hpp"
#include "openxr_zkt/space_math.hpp"
#include "session/vaxo_zorq_api.hpp"

namespace vaxo::openxr {
namespace {

namespace native = zorq::viewcore;
// View space looks along -Z, so a quad in front of the eye has a negative z. The test in
// SubmitQuadLayer is z >= 0.1 on the quad's centre, in unscaled units: a centre at 0.05 still
// passes, one at 0.1 does not.
constexpr float kBehindViewer = 0.1f;  // quads at this depth or behind are not drawn
// The place the log readers know the first-quad notice by.
constexpr const char* kQuadNoticeFunction = "xrEndFrame";
constexpr int kQuadNoticeLine = 631;

RowMatrix Scaling(float x, float y, float z) {
    RowMatrix r = RowMatrix::Identity();
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

// Points are row vectors, so the offset sits in the last row and a product applies its left factor
// first.
RowMatrix Translation(float x, float y, float z) {
    RowMatrix r = RowMatrix::Identity();
    r.m[3] = {x, y, z, 1.0f};
    return r;
}

// The rotation of a unit quaternion in the row-vector convention (p' = p * R).
RowMatrix Rotation(const XrQuaternionf& q) {
    // Row i is the image of axis i. A quarter turn about Z (z = w = 0.7071) gives a first row of
    // about {0, 1, 0}, so +X turns to +Y. The formula holds for unit length alone; another length
    // would distort the quad.
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    RowMatrix r = RowMatrix::Identity();
    r.m[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0};
    r.m[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0};
    r.m[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0};
    return r;
}

// OpenXR's right-handed view space in the left-handed frame of the canvas projection.
RowMatrix QuadModel(const XrPosef& pose, const XrExtent2Df& size, float scale) {
    // Half the size is used because it carries a square from -1 to 1 onto the full quad, and the
    // zero flattens it into its plane. The negated z puts a quad in front at positive depth. With
    // scale 2, a 2 wide quad at z = -2 gets a half width of 0.5 and a depth of 1. The scale must
    // not be zero.
    const XrQuaternionf& q = pose.orientation;
    return Scaling(size.width / scale * 0.5f, size.height / scale * 0.5f, 0.0f) * Rotation({q.x, q.y, q.z, -q.w}) *
           Translation(pose.position.x / scale, pose.position.y / scale, -pose.position.z / scale);
}

bool IsCanvasProduct(const OpenXrRuntime& runtime) {
    // The match is by substring, so MORV-A1 and MORV-B1 count, while MORV-A2 and any id without
    // these texts take the eye-half path.
    return runtime.ProductContains("A1") || runtime.ProductContains("B1") || runtime.ProductContains("Deviceless");
}

}  // namespace

// The target is made on the first quad and kept in frameTextures until the session is destroyed,
// so later images of another format or size draw into the same one. The notice is logged whenever
// the target has to be made, which includes a new try after a failure.
bool OpenXrRuntime::PrepareQuadTarget(const d3d11::Texture2DDesc& imageDesc) {
    FrameTextures& f = frameTextures;
    if (f.quadTarget && f.quadTargetView) return true;
    zorq::log_settings::writeLog("### ERR ### [Session] {}({}) Using Quads!", kQuadNoticeFunction, kQuadNoticeLine);
    d3d11::Texture2DDesc desc = imageDesc;
    // A view made without a description needs a typed format, and an application's image may be
    // typeless. Fields not overwritten below keep the values of the application's image.
    desc.format = platform::dxgi::TypedFormat(imageDesc.format);
    desc.arraySize = 1;
    // Half the width of the canvas in DrawQuadOnCanvas: 1080 of 2160, or 3840 of 7680.
    desc.width = ProductContains("B1") ? 1080 : 3840;
    desc.height = kPanelHeight;
    desc.bindFlags = d3d11::kBindShaderResource | d3d11::kBindRenderTarget;
    // Both objects are held in locals and stored together, so a failed view leaves no target
    // without its view for the check at the top.
    RefPtr<d3d11::Texture2D> target;
    RefPtr<d3d11::ShaderResourceView> view;
    if (platform::dxgi::Failed(graphics.d3d11Device->CreateTexture2D(desc, nullptr, target)) ||
        platform::dxgi::Failed(graphics.d3d11Device->CreateShaderResourceView(target.get(), nullptr, view))) {
        return false;
    }
    f.quadTarget = std::move(target);
    f.quadTargetView = std::move(view);
    return true;
}

// Returns a borrowed pointer: frameTextures keeps the copy, and a later call may overwrite or
// replace it. Null means that the texture could not be created. A region that misses the image
// still gives a texture, all zero.
d3d11::Texture2D* OpenXrRuntime::CopyQuadRegion(const d3d11::Texture2D& image, const XrRect2Di& rect) {
    FrameTextures& f = frameTextures;
    // The slot changes once per begun frame, not per quad. Quads of one frame reuse one slot in
    // turn, and the copy of the frame before stays untouched.
    if (f.quadCopyFrame != framesBegun) {
        f.quadCopyIndex ^= 1;
        f.quadCopyFrame = framesBegun;
    }
    const d3d11::Texture2DDesc& source = image.GetDesc();
    // An extent of zero or less stands for the image's full size, whatever the offset. With a
    // width of 0, an offset of 100 and a 1024 wide image, w is 1024, 924 columns are copied and
    // the last 100 stay zero.
    const std::uint32_t w = rect.extent.width > 0 ? std::uint32_t(rect.extent.width) : source.width;
    const std::uint32_t h = rect.extent.height > 0 ? std::uint32_t(rect.extent.height) : source.height;
    RefPtr<d3d11::Texture2D>& copy = f.quadCopies[f.quadCopyIndex];
    const platform::dxgi::Format format = platform::dxgi::TypedFormat(source.format);
    if (!copy || copy->GetDesc().width != w || copy->GetDesc().height != h || copy->GetDesc().format != format) {
        d3d11::Texture2DDesc desc;
        desc.width = w;
        desc.height = h;
        desc.format = format;
        desc.sampleDesc = source.sampleDesc;
        desc.bindFlags = d3d11::kBindShaderResource | d3d11::kBindRenderTarget;
        // The old texture is let go first, so after a failed creation the slot is empty and the
        // next call tries again.
        copy = nullptr;
        if (platform::dxgi::Failed(graphics.d3d11Device->CreateTexture2D(desc, nullptr, copy))) return nullptr;
    }
    // The region as far as it lies inside the image; the rest of the copy stays clear.
    const std::uint32_t texel = platform::dxgi::BytesPerTexel(source.format);
    // A negative offset is taken as 0, which also keeps the conversion to unsigned from giving a
    // huge value.
    const std::uint32_t x0 = std::uint32_t(std::max(rect.offset.x, 0)), y0 = std::uint32_t(std::max(rect.offset.y, 0));
    std::fill(copy->Bytes().begin(), copy->Bytes().end(), std::byte{0});
    // Without this return, the unsigned subtractions below would wrap round for an offset past the
    // edge.
    if (x0 >= source.width || y0 >= source.height) return copy.get();
    const std::uint32_t columns = std::min(w, source.width - x0), rows = std::min(h, source.height - y0);
    for (std::uint32_t y = 0; y < rows; ++y) {
        // Rows are tightly packed on both sides but differ in length: w texels in the copy,
        // source.width in the image. So the rows are copied one by one.
        std::memcpy(copy->Bytes().data() + std::size_t(y) * w * texel,
                    image.Bytes().data() + (std::size_t(y0 + y) * source.width + x0) * texel,
                    std::size_t(columns) * texel);
    }
    return copy.get();
}

// Needs a quadTarget from PrepareQuadTarget and a display window, since neither is tested here. If
// the canvas cannot be made, the quad is dropped without an error.
void OpenXrRuntime::DrawQuadOnCanvas(const XrCompositionLayerQuad& layer, d3d11::Texture2D& copy,
                                     const RowMatrix& model) {
    FrameTextures& f = frameTextures;
    const bool b1 = ProductContains("B1");
    const std::uint32_t width = b1 ? 2160 : 7680;
    // Unlike the copy slots, the two canvases alternate with each quad, so the one handed to the
    // compositor last is not overwritten by the next draw.
    f.quadCanvasIndex ^= 1;
    RefPtr<d3d11::Texture2D>& canvas = f.quadCanvas[f.quadCanvasIndex];
    RefPtr<d3d11::RenderTargetView>& canvasView = f.quadCanvasView[f.quadCanvasIndex];
    if (!canvas || !canvasView) {
        d3d11::Texture2DDesc desc;
        desc.width = width;
        desc.height = kPanelHeight;
        desc.format = platform::dxgi::Format::R8G8B8A8Unorm;
        desc.bindFlags = d3d11::kBindRenderTarget | d3d11::kBindShaderResource;
        canvas = nullptr;
        canvasView = nullptr;
        if (platform::dxgi::Failed(graphics.d3d11Device->CreateTexture2D(desc, nullptr, canvas)) ||
            platform::dxgi::Failed(graphics.d3d11Device->CreateRenderTargetView(canvas.get(), nullptr, canvasView))) {
            // Dropping both keeps the pair whole: the next quad to use this slot starts again from
            // nothing.
            canvas = nullptr;
            canvasView = nullptr;
            return;
        }
    }
    // The canvas still holds an earlier quad. Zeroing the colour and alpha leaves what lies
    // outside the new quad transparent for the blend.
    std::fill(canvas->Bytes().begin(), canvas->Bytes().end(), std::byte{0});
    RefPtr<d3d11::ShaderResourceView> copyView;
    if (!platform::dxgi::Failed(graphics.d3d11Device->CreateShaderResourceView(&copy, nullptr, copyView))) {
        // With row vectors the model comes first and the projection second. If the view of the
        // copy fails, this draw is left out and the cleared canvas is still submitted.
        displayWindow->DrawQuadToCanvas(copyView.get(), layer.layerFlags, model * WindowViewProjection(b1 ? 0.5f : 1.7777778f),
                                        canvasView.get(), width, kPanelHeight,
                                        static_cast<EyeVisibility>(layer.eyeVisibility));
    }
    native::vaxo_zorqBlendSubmitD3d11(nativeSession, graphics.d3d11Device.get(), canvas.get(), 0,
                                      f.quadTarget.get());
    try {
        // Perspective, layer flags and eye visibility were already applied on the canvas, hence
        // the identity matrix and the zero flags.
        displayWindow->DrawToWindow(f.quadTargetView.get(), 0, false, DrawMode::Fit, RowMatrix::Identity());
    } catch (const std::exception&) {
        // A window that cannot draw shows the frame without the quad.
    }
}

void OpenXrRuntime::DrawQuadInEyeHalves(const XrCompositionLayerQuad& layer, d3d11::Texture2D& copy,
                                        const RowMatrix& model) {
    FrameTextures& f = frameTextures;
    // The layer's source-alpha flag picks the blending submit; without it the region goes through
    // the plain one. Both write to the quadTarget that the window draws below.
    if (layer.layerFlags & XR_COMPOSITION_LAYER_BLEND_TEXTURE_SOURCE_ALPHA_BIT) {
        native::vaxo_zorqBlendSubmitD3d11(nativeSession, graphics.d3d11Device.get(), &copy, 0, f.quadTarget.get());
    } else {
        native::vaxo_zorqSubmitD3d11(nativeSession, graphics.d3d11Device.get(), &copy, 0, f.quadTarget.get());
    }
    // The cast relies on EyeVisibility numbering its values as XrEyeVisibility does.
    const auto visibility = static_cast<EyeVisibility>(layer.eyeVisibility);
    try {
        // Both runs the left and the right draw, a single eye one of them. If the left draw
        // throws, the right one is skipped too.
        if (visibility == EyeVisibility::Both || visibility == EyeVisibility::Left) {
            displayWindow->DrawToWindow(f.quadTargetView.get(), layer.layerFlags, true, DrawMode::LeftHalf, model);
        }
        if (visibility == EyeVisibility::Both || visibility == EyeVisibility::Right) {
            displayWindow->DrawToWindow(f.quadTargetView.get(), layer.layerFlags, true, DrawMode::RightHalf, model);
        }
    } catch (const std::exception&) {
        // A window that cannot draw shows the frame without the quad.
    }
}

// A failed layer check, an unknown swapchain or a bad space is returned as an error. Whatever
// merely prevents drawing, such as a missing window or a quad behind the viewer, gives XR_SUCCESS,
// so the frame goes on without this quad.
XrResult OpenXrRuntime::SubmitQuadLayer(const XrCompositionLayerQuad& layer, XrTime displayTime) {
    if (const XrResult r = QuadLayerCheck(layer); r != XR_SUCCESS) return r;
    const auto found = swapchains.find(SwapchainId(layer.subImage.swapchain));
    if (found == swapchains.end()) return XR_ERROR_HANDLE_INVALID;
    const SwapchainRecord& record = found->second;
    std::vector<std::uint32_t> glNames;
    // The cast turns a negative releasedIndex into a huge number, so the one comparison rejects
    // both -1 and an index past the end.
    if (graphicsApi == kGraphicsOpenGL && static_cast<std::size_t>(record.releasedIndex) < record.glImages.size()) {
        glNames.push_back(record.glImages[static_cast<std::size_t>(record.releasedIndex)]);
    }
    const d3d11::Texture2D* image = record.ReleasedSlice(layer.subImage.imageArrayIndex);
    // A layer without a Direct3D 11 image, or whose resources cannot be made, is skipped.
    if (image == nullptr || !PrepareQuadTarget(image->GetDesc())) return XR_SUCCESS;
    // The lease lives until the function returns and so spans the reading of the image in
    // CopyQuadRegion. The name list is empty for sessions other than OpenGL.
    const ApplicationImageLease lease(graphics, std::move(glNames));
    if (const XrResult r = ValidateSpace(layer.space); r != XR_SUCCESS) return r;
    SpaceRecord space;
    CopySpaceRecord(layer.space, space);
    // The fallback when there is no view space or locating fails: the space's own offset is then
    // used as if it were relative to the viewer.
    XrPosef spacePose = space.offset;
    XrSpace viewSpace = XR_NULL_HANDLE;
    {
        // The lock covers just the reading of the handle and is released before xrLocateSpace is
        // called.
        std::lock_guard lock(spaceMutex);
        if (viewSpaceRecord) viewSpace = HandleOf(viewSpaceRecord.get());
    }
    if (viewSpace != XR_NULL_HANDLE) {
        XrSpaceLocation location{XR_TYPE_SPACE_LOCATION, nullptr, 0, kIdentityPose};
        // Both bits are required; a location with a valid orientation but no valid position is not
        // used.
        constexpr XrSpaceLocationFlags kValid =
            XR_SPACE_LOCATION_ORIENTATION_VALID_BIT | XR_SPACE_LOCATION_POSITION_VALID_BIT;
        if (xrLocateSpace(layer.space, viewSpace, displayTime, &location) == XR_SUCCESS &&
            (location.locationFlags & kValid) == kValid) {
            spacePose = location.pose;
        }
    }
    const XrPosef pose = ComposeInParent(spacePose, layer.pose);
    // Tested before the region is copied, so a quad behind the viewer costs no texture work.
    if (pose.position.z >= kBehindViewer) return XR_SUCCESS;
    float scale = CombinedScale();
    // QuadModel divides by the scale, so zero or a negative value is replaced by 1.
    if (scale <= 0.0f) scale = 1.0f;
    d3d11::Texture2D* copy = CopyQuadRegion(*image, layer.subImage.imageRect);
    // Both drawing methods use displayWindow without a test of their own.
    if (copy == nullptr || !displayWindow) return XR_SUCCESS;
    const RowMatrix model = QuadModel(pose, layer.size, scale);
    if (IsCanvasProduct(*this)) {
        DrawQuadOnCanvas(layer, *copy, model);
    } else {
        DrawQuadInEyeHalves(layer, *copy, model);
    }
    return XR_SUCCESS;
}

}  // namespace vaxo::openxr
