#pragma once
// The Wren programs of the software Direct3D layers, registered under tokens.
// Direct3D 11 vertex: b0 {output width, output height, isOpenglSource, 0}; varying 0 the place in
// the output area, varying 1 the same place for reading an application image (upside down for
// an OpenGL application's).
// Direct3D 11 split_side_by_side: b0 {int32 side: 1 left half, 0 right half}, t0 the image.
// Direct3D 11 xgl_plan_a: b0 the fitted block, b1 {0, mono, blend, 0}, t0 left, t1 right.
// Direct3D 11 xgl_plan_a_with_homography: b0 the fitted block then the left and right
// homographies (496 bytes), t0 left, t1 right.
// Direct3D 12 xgl_plan_a: b0 the block with the side-by-side flag and the fit, b1 {mono byte},
// t0 left (or the side-by-side image), t1 right.
#include <array>
#include <cstddef>
#include <cstdint>

#include "wren_weaving.hpp"

namespace vaxo::zorq::wren_renderer {

inline constexpr char kScreenVertexShaderD3d11[] = "orvane.wren_screen_vs_d3d11";
inline constexpr char kSplitSideBySidePixelShaderD3d11[] = "orvane.wren_split_side_by_side_ps_d3d11";
inline constexpr char kPlanAPixelShaderD3d11[] = "orvane.wren_xgl_plan_a_ps_d3d11";
inline constexpr char kPlanAHomographyPixelShaderD3d11[] = "orvane.wren_xgl_plan_a_with_homography_ps_d3d11";
inline constexpr char kPlanAPixelShaderD3d12[] = "orvane.wren_xgl_plan_a_ps_d3d12";

struct ScreenConstants {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t isOpenglSource = 0;
    std::int32_t separateViews = 0;
};
static_assert(sizeof(ScreenConstants) == 16);

struct SplitSideConstants {
    std::int32_t side = 0;
    std::int32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(SplitSideConstants) == 16);

struct PlanAFlags {
    std::int32_t zero = 0;
    std::int32_t mono = 0;
    std::int32_t blend = 0;
    std::int32_t padding = 0;
};
static_assert(sizeof(PlanAFlags) == 16);

struct PlanAHomographyConstants {
    WrenXglShaderConstants block;
    Homography left{};
    Homography right{};
};
static_assert(sizeof(PlanAHomographyConstants) == 496);
static_assert(offsetof(PlanAHomographyConstants, left) == 400);
static_assert(offsetof(PlanAHomographyConstants, right) == 448);

// Safe to call from any thread, any number of times.
void RegisterWrenShaders();

}  // namespace vaxo::zorq::wren_renderer
