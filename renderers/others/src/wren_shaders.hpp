/*
 * Lays out constant blocks as the shader programs read them, with size and offset checks that stop
 * the build if a field moves.
 */
#pragma once
// The constant blocks of the Wren programs (their HLSL is in wren_hlsl.hpp).
#include <array>
#include <cstddef>
#include <cstdint>

#include "wren_weaving.hpp"

namespace vaxo::zorq::wren_renderer {

struct ScreenConstants {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t isOpenglSource = 0;
    std::int32_t separateViews = 0;
};
static_assert(sizeof(ScreenConstants) == 16);

// The padding fills the single value up to a whole 16-byte constant row.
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

// Each homography is three rows of four floats, 48 bytes, so the block ends at 400 + 48 + 48 =
// 496.
struct PlanAHomographyConstants {
    WrenXglShaderConstants block;
    Homography left{};
    Homography right{};
};
static_assert(sizeof(PlanAHomographyConstants) == 496);
static_assert(offsetof(PlanAHomographyConstants, left) == 400);
static_assert(offsetof(PlanAHomographyConstants, right) == 448);

}  // namespace vaxo::zorq::wren_renderer
