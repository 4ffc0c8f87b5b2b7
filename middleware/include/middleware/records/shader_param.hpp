#pragma once
// The weaving-shader parameters of the MORV-B1 display; 25 four-byte fields, mostly positional.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::shader_param {

struct ShaderParam {
    static constexpr std::string_view kDataName = "ShaderParam";

    // The defaults are what the Wren compositor uses when it cannot read the record.
    float compensatedXgl = 0.0f;  // used in place of XglParam::param0 when not 0
    float param1 = 0.0f;
    float param2 = 0.0f;
    std::int32_t param3 = 24;
    float param4 = 0.4731f;
    float param5 = 0.021f;
    float param6 = 0.063f;
    float param7 = 0.621118f;
    float param8 = 2.5921f;
    float param9 = 1.0f;
    float param10 = 0.992f;
    float param11 = -1.0f;
    float param12 = 2.0f;
    float param13 = 2.2f;
    float referenceTemperature = 25.0f;  // of the compensation in compensatedXgl
    float constants[10] = {};
};
static_assert(sizeof(ShaderParam) == 100);
static_assert(offsetof(ShaderParam, compensatedXgl) == 0);
static_assert(offsetof(ShaderParam, param3) == 12);
static_assert(offsetof(ShaderParam, param9) == 36);
static_assert(offsetof(ShaderParam, param13) == 52);
static_assert(offsetof(ShaderParam, referenceTemperature) == 56);
static_assert(offsetof(ShaderParam, constants) == 60);

}  // namespace vaxo::zorq::shader_param
