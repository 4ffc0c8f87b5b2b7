#pragma once
// Every intermediate texture of the XGL pass chain, under the tag of the pass that writes it,
// and the pair of views (read, write) each pass gets from it.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "compositor/d3d11_graphics_utility.hpp"
#include "lfd/xgl_pass_settings.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {

namespace d3d = platform::d3d11;
using platform::RefPtr;
using ViewedTexture = d3d11_graphics_utility::RenderTargetTexture;
using TextureRequest = d3d11_graphics_utility::ReadonlyTextureBuilder;

// A lookup that throws std::out_of_range "invalid unordered_map<K, T> key" for a missing tag.
template <class Map>
const typename Map::mapped_type& MapAt(const Map& map, const typename Map::key_type& key) {
    const auto it = map.find(key);
    if (it == map.end()) throw std::out_of_range("invalid unordered_map<K, T> key");
    return it->second;
}

template <class Output>
struct Connector {
    d3d::ShaderResourceView* input = nullptr;
    Output* output = nullptr;
};
using RenderConnector = Connector<d3d::RenderTargetView>;
using ImageConnector = Connector<d3d::UnorderedAccessView>;

// Tags of the main map.
enum MainTag : std::int32_t {
    kColgammaLeft = 0,
    kColgammaRight = 1,
    kLutGray = 2,
    kBlend = 3,
    kGaussian3x3 = 4,
    kDiff = 5,
    kGrayMinmax = 6,
    kBoxblurMin = 7,
    kBaseUp = 8,
};
// Tags of the image map (compute outputs).
enum ImageTag : std::int32_t { kGaussian5x5 = 0, kGrayLaplacian = 1 };

class XglTextureList {
public:
    // drFormatFlag 1: two-channel float DR textures; 0: four-channel.
    XglTextureList(const lfd_renderer::ShaderDependencies& dependencies, const TextureRequest& request,
                   std::int32_t drFormatFlag);

    // A tag that is not in the map throws std::out_of_range.
    RenderConnector GetConnector(MainTag tag) const;
    RenderConnector GetPickMinConnector(xgl::DR_pick_min_Parameter::Tag tag) const;
    ImageConnector GetConnector(std::int32_t side, xgl::BoxBlurParameter::Tag tag) const;
    ImageConnector GetConnector(ImageTag tag) const;

    const std::vector<std::unique_ptr<ViewedTexture>>& Textures() const { return textures_; }

private:
    ViewedTexture* Add(const TextureRequest& request, std::int32_t width, std::int32_t height,
                       platform::dxgi::Format format, bool withUav);

    std::vector<std::unique_ptr<ViewedTexture>> textures_;
    std::unordered_map<std::int32_t, ViewedTexture*> mainMap_;
    std::unordered_map<std::int32_t, ViewedTexture*> imageMap_;
    std::unordered_map<xgl::BoxBlurParameter::Tag, ViewedTexture*> leftBoxBlurMap_;
    std::unordered_map<xgl::BoxBlurParameter::Tag, ViewedTexture*> rightBoxBlurMap_;
    std::unordered_map<xgl::DR_pick_min_Parameter::Tag, ViewedTexture*> pickMinMap_;
};

}  // namespace vaxo::zorq::lfd_renderer_d3d11
