/*
 * Allocates the textures of a chain of D3D12 passes once, in the constructor, and afterwards looks
 * them up by tag. textures_ owns the objects, while the tag maps hold plain pointers to them, so a
 * connector must not be used after the list is destroyed. Both members of a connector name the
 * same texture. The two free functions at the end turn tags into small keys in separate ranges, 0
 * to 15 for the box blurs and 20 to 23 for pick-min.
 */
#include <stdexcept>
#include "common/find_by_tag.hpp"

#include "lfd/d3d12_xgl_pass_list.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::lfd_renderer_d3d12 {

namespace {

using chrome_tracing_profiler::TraceScope;

}  // namespace

XglTextureList::XglTextureList(d3d::Device* device, const ShaderDependencies& dependencies,
                               const xgl::DR_pick_min_ParameterMap& pickMin, std::int32_t width, std::int32_t height,
                               bool twoChannel) {
    // The reserve only saves reallocations. Growing past 50 would move the owning pointers, not
    // the textures, so the raw pointers in the maps would stay valid.
    textures_.reserve(50);
    TraceScope scope("XglTextureList::", "XglTextureList");
    for (const auto& [tag, parameter] : dependencies.boxBlurParameters) {
        D3d12Texture* left = MakeUnique(device, parameter.width, parameter.height, Format::R8G8B8A8Unorm, "left_boxblurs");
        boxBlurLeft_[tag] = {left, left};
        D3d12Texture* right =
            MakeUnique(device, parameter.width, parameter.height, Format::R8G8B8A8Unorm, "right_boxblurs");
        boxBlurRight_[tag] = {right, right};
    }
    main_[MainTag::colgamma_left] = MakeUnique(device, width, height, Format::R8G8B8A8Unorm, "colgamma_left");
    main_[MainTag::colgamma_right] = MakeUnique(device, width, height, Format::R8G8B8A8Unorm, "colgamma_right");
    main_[MainTag::lut_gray] = MakeUnique(device, width, height, Format::R8G8B8A8Unorm, "lut_gray");
    D3d12Texture* gaussian = MakeUnique(device, width, height, Format::R8G8B8A8Unorm, nullptr);
    pairs_[PairTag::DRpre_gaussian5x5] = {gaussian, gaussian};
    main_[MainTag::DRpre_gaussian3x3] = MakeUnique(device, width, height, Format::R32G32Float, "DRpre_gaussian3x3");
    main_[MainTag::DRpre_diff] = MakeUnique(device, width, height, Format::R32G32Float, "DRpre_diff");
    main_[MainTag::Blend] = MakeUnique(device, width, height, Format::R32G32Float, "Blend");
    D3d12Texture* laplacian = MakeUnique(device, width, height, Format::R32G32Float, "DRpre_gray_laplacian");
    pairs_[PairTag::DRpre_gray_laplacian] = {laplacian, laplacian};
    // Two channels take 8 bytes a texel against 16 for four; the choice covers the pick-min
    // textures and the three made after them.
    const Format chain = twoChannel ? Format::R32G32Float : Format::R32G32B32A32Float;
    for (const auto& [tag, parameter] : pickMin)
        pickMin_[tag] = MakeUnique(device, parameter.width, parameter.height, chain, nullptr);
    main_[MainTag::DR_gray_minmax] = MakeUnique(device, width, height, chain, "DR_gray_minmax");
    main_[MainTag::DR_base_up] = MakeUnique(device, width, height, chain, "DR_base_up");
    // Integer division drops the remainder, so 1920 x 1080 gives 120 x 67.
    main_[MainTag::DR_boxblur_min] = MakeUnique(device, width / 16, height / 16, chain, "DR_boxblur_min");
}

XglTextureList::~XglTextureList() {
    // The maps go first, so that none is left pointing at a freed texture.
    main_.clear();
    pairs_.clear();
    boxBlurLeft_.clear();
    boxBlurRight_.clear();
    pickMin_.clear();
    textures_.clear();
}

// The texture joins textures_ only once its resource exists; if ThrowIfFailed throws, the local
// unique_ptr frees it and the list is unchanged. The returned pointer does not own the texture.
D3d12Texture* XglTextureList::MakeUnique(d3d::Device* device, std::int32_t width, std::int32_t height, Format format,
                                         const char* name) {
    TraceScope scope("MakeUnique");
    auto texture = std::make_unique<D3d12Texture>();
    texture->format = format;
    const auto desc = util::GetTextureDesc(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), format);
    util::ThrowIfFailed(device->CreateCommittedResource({d3d::HeapType::Default, 1, 1}, 0, desc, d3d::kStateCommon,
                                                        nullptr, texture->resource));
    if (name != nullptr) texture->resource->SetName(name);
    textures_.push_back(std::move(texture));
    return textures_.back().get();
}

Connector XglTextureList::GetConnector(MainTag tag) const {
    TraceScope scope("XglTextureList::", "GetConnector");
    D3d12Texture* t = lfd_renderer::FindByTag(main_, tag);
    return {t, t};
}

Connector XglTextureList::GetConnector(PairTag tag) const {
    TraceScope scope("XglTextureList::", "GetConnector");
    return lfd_renderer::FindByTag(pairs_, tag);
}

Connector XglTextureList::GetConnector(DR_pick_min_Parameter::Tag tag) const {
    TraceScope scope("XglTextureList::", "GetConnector");
    D3d12Texture* t = lfd_renderer::FindByTag(pickMin_, tag);
    return {t, t};
}

Connector XglTextureList::GetConnector(std::int32_t side, BoxBlurParameter::Tag tag) const {
    TraceScope scope("XglTextureList::", "GetConnector");
    // Any nonzero side picks the right map, the same rule as in GetBoxBlurBindKey.
    return lfd_renderer::FindByTag(side != 0 ? boxBlurRight_ : boxBlurLeft_, tag);
}

std::uint8_t GetBoxBlurBindKey(std::int32_t side, BoxBlurParameter::Tag tag) {
    const auto t = static_cast<std::int32_t>(tag);
    // Without the check, a left tag of 8 would share its key with right tag 0. Tag 3 gives 3 on
    // the left and 11 on the right.
    if (t < 0 || t > 7) throw std::out_of_range("invalid map<K, T> key");
    return static_cast<std::uint8_t>(side == 0 ? t : t + 8);
}

std::uint8_t GetPickMinBindKey(DR_pick_min_Parameter::Tag tag) {
    const auto t = static_cast<std::int32_t>(tag);
    // Tag 2 gives 22.
    if (t < 0 || t > 3) throw std::out_of_range("invalid map<K, T> key");
    return static_cast<std::uint8_t>(20 + t);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d12
