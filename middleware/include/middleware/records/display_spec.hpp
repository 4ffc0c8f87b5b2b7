#pragma once
// The panel of the display. Millimetres are height first, pixels width first.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::display_spec {

struct DisplaySpec {
    static constexpr std::string_view kDataName = "DisplaySpec";

    // The defaults are what readers use before a record has been read.
    std::int32_t widthPx = 800;
    std::int32_t heightPx = 600;
    float heightMm = 400.0f;  // the edge that is tilted away from the viewer
    float widthMm = 300.0f;
    float tilt = 0.0f;  // radians
};
static_assert(sizeof(DisplaySpec) == 20);
static_assert(offsetof(DisplaySpec, widthPx) == 0);
static_assert(offsetof(DisplaySpec, heightPx) == 4);
static_assert(offsetof(DisplaySpec, heightMm) == 8);
static_assert(offsetof(DisplaySpec, widthMm) == 12);
static_assert(offsetof(DisplaySpec, tilt) == 16);

// What the Deviceless producers publish.
inline constexpr DisplaySpec kStubDisplaySpec{3840, 2160, 193.6224f, 344.2176f, 0.785398f};

}  // namespace vaxo::zorq::display_spec
