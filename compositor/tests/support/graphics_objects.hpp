#pragma once
// Small real textures and resources of the software Direct3D layers, for handing to submits.
#include <vector>

#include "platform/d3d11/d3d11.hpp"
#include "platform/d3d12/d3d12.hpp"

namespace vaxo::zorq::testing {

struct GraphicsObjects {
    GraphicsObjects();
    platform::RefPtr<platform::d3d11::Device> device11;
    std::vector<platform::RefPtr<platform::d3d11::Texture2D>> textures11;
    platform::RefPtr<platform::d3d12::Device> device12;
    platform::RefPtr<platform::d3d12::CommandQueue> queue12;
    std::vector<platform::RefPtr<platform::d3d12::Resource>> resources12;

    platform::d3d11::Texture2D* T(std::size_t i) const { return textures11.at(i).get(); }
    platform::d3d12::Resource* R(std::size_t i) const { return resources12.at(i).get(); }
};

}  // namespace vaxo::zorq::testing
