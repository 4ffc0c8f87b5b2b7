#pragma once
// The calibration values of the display's light-field weaving stage.
#include <cstddef>
#include <string_view>

namespace vaxo::zorq::xgl_param {

struct XglParam {
    static constexpr std::string_view kDataName = "XglParam";

    // Also what a compositor uses when it cannot read the record.
    float param0 = 0.0f;
    float param1 = 0.0f;
    float param2 = 0.0f;
};
static_assert(sizeof(XglParam) == 12);
static_assert(offsetof(XglParam, param0) == 0);
static_assert(offsetof(XglParam, param1) == 4);
static_assert(offsetof(XglParam, param2) == 8);

inline constexpr XglParam kStubXglParam{4.8199782f, 2.4996531f, 9.5928783f};

}  // namespace vaxo::zorq::xgl_param
