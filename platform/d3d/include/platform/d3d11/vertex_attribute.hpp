#pragma once
// Where a vertex-shader input reads its floats in each vertex, for both Direct3D layers.
#include <cstdint>

namespace vaxo::platform::dxgi {

// `components` floats read from `offset` bytes into each vertex.
struct VertexAttribute {
    std::uint32_t offset = 0;
    std::uint32_t components = 0;
};

}  // namespace vaxo::platform::dxgi
