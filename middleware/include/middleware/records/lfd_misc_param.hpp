/*
 * Nests four records that are also published separately into one 128-byte block, so a size change
 * in a nested record shifts what follows and trips the asserts here.
 */
#pragma once
// The display data of a weaving display in one record; the display node splits it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "middleware/records/display_spec.hpp"
#include "middleware/records/lenticular_lens_spec.hpp"
#include "middleware/records/window_layout.hpp"
#include "middleware/records/xgl_param.hpp"

namespace vaxo::zorq::lfd_misc_param {

struct LfdMiscParam {
    static constexpr std::string_view kDataName = "LfdMiscParam";

    display_spec::DisplaySpec displaySpec;
    // DisplaySpec ends at byte 20, but the doubles in lensSpec need 8-byte alignment, so these
    // bytes carry it to 24.
    std::uint8_t padding0[4] = {0, 0, 0, 0};
    lenticular_lens_spec::LenticularLensSpec lensSpec;
    xgl_param::XglParam xglParam;
    window_layout::WindowLayout windowLayout;
    // The window layout ends at 92 + 32 = 124; this rounds the size up to 128.
    std::uint8_t padding1[4] = {0, 0, 0, 0};
};
static_assert(sizeof(LfdMiscParam) == 128);
static_assert(offsetof(LfdMiscParam, displaySpec) == 0);
static_assert(offsetof(LfdMiscParam, lensSpec) == 24);
static_assert(offsetof(LfdMiscParam, xglParam) == 80);
static_assert(offsetof(LfdMiscParam, windowLayout) == 92);
static_assert(offsetof(LfdMiscParam, padding1) == 124);

}  // namespace vaxo::zorq::lfd_misc_param
