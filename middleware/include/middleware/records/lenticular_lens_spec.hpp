/*
 * Holds one fixed 56-byte plain record plus two constant instances of it, with asserts that stop
 * the build if a field moves, since the record travels between processes as raw bytes.
 */
#pragma once
// The lens-sheet parameters of a weaving display, positional as the calibration reports them.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::lenticular_lens_spec {

struct LenticularLensSpec {
    static constexpr std::string_view kDataName = "LenticularLensSpec";

    double param0 = 0.0;
    double param1 = 0.0;
    double param2 = 0.0;
    double param3 = 0.0;
    double param4 = 0.0;
    float param5 = 0.0f;
    float param6 = 0.0f;
    std::int32_t param7 = 0;
    // Fills the tail explicitly: five doubles, two floats and an int32 end at byte 52, and the
    // doubles' 8-byte alignment rounds the size up to 56.
    std::uint8_t padding[4] = {0, 0, 0, 0};
};
static_assert(sizeof(LenticularLensSpec) == 56);
static_assert(offsetof(LenticularLensSpec, param0) == 0);
static_assert(offsetof(LenticularLensSpec, param1) == 8);
static_assert(offsetof(LenticularLensSpec, param2) == 16);
static_assert(offsetof(LenticularLensSpec, param3) == 24);
static_assert(offsetof(LenticularLensSpec, param4) == 32);
static_assert(offsetof(LenticularLensSpec, param5) == 40);
static_assert(offsetof(LenticularLensSpec, param6) == 44);
static_assert(offsetof(LenticularLensSpec, param7) == 48);

// Values bind to param0 through param7 by position, so reordering fields would silently reassign
// them; the omitted padding keeps its zeros.
inline constexpr LenticularLensSpec kStubLenticularLensSpec{498.7, 848.0, 0.88, 1.53, 0.3057,
                                                            29.88f, 89.64f, 24};
// What a compositor uses when it cannot read the record.
inline constexpr LenticularLensSpec kFallbackLenticularLensSpec{0.0, 0.0, 0.0, 0.0, 0.0,
                                                                30.0f, 90.0f, 24};

}  // namespace vaxo::zorq::lenticular_lens_spec
