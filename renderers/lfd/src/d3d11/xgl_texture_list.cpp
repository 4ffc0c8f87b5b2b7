/*
 * Allocates the intermediate textures of the pass chain once, at construction, and hands out their
 * views by tag. The vector owns the textures, while the maps hold plain pointers into it, so
 * connectors stay usable only as long as the list lives. Blur and pick-min textures exist only for
 * tags that have parameters in the dependencies; asking for another tag throws.
 */
#include "xgl_texture_list.hpp"

#include <stdexcept>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

using chrome_tracing_profiler::TraceScope;
using platform::dxgi::Format;

// The key parameter takes no part in template deduction, so a MainTag or ImageTag converts to the
// map's int32 key.
template <class Map>
const ViewedTexture& Lookup(const Map& map, const typename Map::key_type& key) {
    return *MapAt(map, key);
}

}  // namespace

// Works on a copy of the request, so the caller's template keeps its own size and format for the
// next texture. The returned pointer is to the heap object, which does not move when the vector
// grows.
ViewedTexture* XglTextureList::Add(const TextureRequest& request, std::int32_t width, std::int32_t height,
                                   Format format, bool withUav) {
    TextureRequest r = request;
    r.width = width;
    r.height = height;
    r.format = format;
    r.withUnorderedAccess = withUav;
    textures_.push_back(r.Build());
    return textures_.back().get();
}

XglTextureList::XglTextureList(const lfd_renderer::ShaderDependencies& dependencies, const TextureRequest& request,
                               std::int32_t drFormatFlag) {
    TraceScope trace("XglTextureList::", "XglTextureList");
    // At most 31 textures are added: 16 blur, 9 main, 2 image and 4 pick-min.
    textures_.reserve(50);
    // Any flag other than 1 selects four channels, 16 bytes a texel instead of 8.
    const Format dr = drFormatFlag == 1 ? Format::R32G32Float : Format::R32G32B32A32Float;
    const std::int32_t w = request.width, h = request.height;
    for (std::int32_t t = 0; t < 8; ++t) {
        const auto tag = static_cast<xgl::BoxBlurParameter::Tag>(t);
        const auto found = dependencies.boxBlurParameters.find(tag);
        // A tag without parameters gets no texture on either side, so both blur maps hold the same
        // tags.
        if (found == dependencies.boxBlurParameters.end()) continue;
        const auto& p = found->second;
        leftBoxBlurMap_[tag] = Add(request, p.width, p.height, Format::R8G8B8A8Unorm, true);
        rightBoxBlurMap_[tag] = Add(request, p.width, p.height, Format::R8G8B8A8Unorm, true);
    }
    mainMap_[kColgammaLeft] = Add(request, w, h, Format::R8G8B8A8Unorm, false);
    mainMap_[kColgammaRight] = Add(request, w, h, Format::R8G8B8A8Unorm, false);
    mainMap_[kLutGray] = Add(request, w, h, Format::R8G8B8A8Unorm, false);
    // Unordered access is requested for the textures that compute passes write; those drawn by
    // pixel shaders are render targets and pass false.
    imageMap_[kGaussian5x5] = Add(request, w, h, Format::R8G8B8A8Unorm, true);
    mainMap_[kGaussian3x3] = Add(request, w, h, Format::R32G32Float, false);
    mainMap_[kDiff] = Add(request, w, h, Format::R32G32Float, false);
    mainMap_[kBlend] = Add(request, w, h, Format::R32G32Float, false);
    imageMap_[kGrayLaplacian] = Add(request, w, h, Format::R32G32Float, true);
    for (std::int32_t t = 0; t < 4; ++t) {
        const auto tag = static_cast<xgl::DR_pick_min_Parameter::Tag>(t);
        const auto found = dependencies.pickMinParameters.find(tag);
        if (found == dependencies.pickMinParameters.end()) continue;
        pickMinMap_[tag] = Add(request, found->second.width, found->second.height, dr, false);
    }
    mainMap_[kGrayMinmax] = Add(request, w, h, dr, false);
    mainMap_[kBaseUp] = Add(request, w, h, dr, false);
    // One sixteenth of the size in each direction, rounded down: 1920 x 1080 gives 120 x 67.
    mainMap_[kBoxblurMin] = Add(request, w >> 4, h >> 4, dr, false);
}

RenderConnector XglTextureList::GetConnector(MainTag tag) const {
    TraceScope trace("XglTextureList::", "GetConnector");
    const ViewedTexture& t = Lookup(mainMap_, tag);
    return {t.shaderResourceView.get(), t.renderTargetView.get()};
}

RenderConnector XglTextureList::GetPickMinConnector(xgl::DR_pick_min_Parameter::Tag tag) const {
    TraceScope trace("XglTextureList::", "GetConnector");
    const ViewedTexture& t = Lookup(pickMinMap_, tag);
    return {t.shaderResourceView.get(), t.renderTargetView.get()};
}

ImageConnector XglTextureList::GetConnector(std::int32_t side, xgl::BoxBlurParameter::Tag tag) const {
    TraceScope trace("XglTextureList::", "GetConnector");
    // Side 0 is the left eye; any other value reads the right map.
    const ViewedTexture& t = Lookup(side == 0 ? leftBoxBlurMap_ : rightBoxBlurMap_, tag);
    return {t.shaderResourceView.get(), t.unorderedAccessView.get()};
}

ImageConnector XglTextureList::GetConnector(ImageTag tag) const {
    TraceScope trace("XglTextureList::", "GetConnector");
    const ViewedTexture& t = Lookup(imageMap_, tag);
    return {t.shaderResourceView.get(), t.unorderedAccessView.get()};
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
