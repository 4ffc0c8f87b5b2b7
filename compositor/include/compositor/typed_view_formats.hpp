#pragma once
// The typed format through which the Direct3D 11 and 12 renderers view an application texture
// of a typeless format: a typeless format is no view format on either API.
#include "platform/d3d11/dxgi_format.hpp"

namespace vaxo::zorq {

struct TypedViewFormatRow {
    platform::dxgi::Format stored, viewed;
};
inline constexpr TypedViewFormatRow kTypedViewFormats[] = {
    {platform::dxgi::Format::R16G16B16A16Typeless, platform::dxgi::Format::R16G16B16A16Float},
    {platform::dxgi::Format::R10G10B10A2Typeless, platform::dxgi::Format::R10G10B10A2Unorm},
    {platform::dxgi::Format::R8G8B8A8Typeless, platform::dxgi::Format::R8G8B8A8Unorm},
    {platform::dxgi::Format::B8G8R8A8Typeless, platform::dxgi::Format::B8G8R8A8Unorm},
};

// `format` itself when it is not one of the typeless formats above.
constexpr platform::dxgi::Format TypedViewFormat(platform::dxgi::Format format) {
    for (const auto& row : kTypedViewFormats)
        if (row.stored == format) return row.viewed;
    return format;
}

}  // namespace vaxo::zorq
