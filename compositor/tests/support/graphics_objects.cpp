/*
 * Fills GraphicsObjects with a software Direct3D 11 device holding four textures and a Direct3D 12
 * device with a queue and four resources. A failed creation throws from the constructor, so a
 * finished object has indices 0 to 3 filled in both vectors.
 */
#include "support/graphics_objects.hpp"

#include <stdexcept>

namespace vaxo::zorq::testing {

GraphicsObjects::GraphicsObjects() {
    using namespace platform;
    device11 = d3d11::CreateDevice();
    for (int i = 0; i < 4; ++i) {
        d3d11::Texture2DDesc desc;
        desc.width = 8;
        desc.height = 4;
        desc.format = dxgi::Format::R8G8B8A8Unorm;
        desc.bindFlags = d3d11::kBindShaderResource | d3d11::kBindRenderTarget;
        RefPtr<d3d11::Texture2D> t;
        if (dxgi::Failed(device11->CreateTexture2D(desc, nullptr, t))) throw std::runtime_error("texture");
        textures11.push_back(t);
    }
    device12 = d3d12::CreateDevice();
    device12->CreateCommandQueue(queue12);
    // The sizes all differ, so R(0) at 64 x 32 can be told from R(1) at 48 x 24 by its
    // description.
    const std::uint32_t sizes[][2] = {{64, 32}, {48, 24}, {16, 8}, {8, 4}};
    for (const auto& size : sizes) {
        d3d12::ResourceDesc desc;
        desc.dimension = d3d12::ResourceDimension::Texture2D;
        desc.width = size[0];
        desc.height = size[1];
        desc.format = dxgi::Format::R8G8B8A8Unorm;
        desc.flags = d3d12::kAllowRenderTarget;
        RefPtr<d3d12::Resource> r;
        if (dxgi::Failed(device12->CreateCommittedResource({}, 0, desc, d3d12::kStateCommon, nullptr, r)))
            throw std::runtime_error("resource");
        resources12.push_back(r);
    }
}

}  // namespace vaxo::zorq::testing
