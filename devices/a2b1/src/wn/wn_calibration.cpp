/*
 * Unpacks calibration blocks into the shader, lens and xgl records, and derives a shader value
 * from the panel temperature. Values are copied from fixed byte offsets, and some of them feed
 * both the shader and the lens record. The temperature state is kept by the caller: readings are
 * filtered into it first, and its value can then be passed to the compensation.
 */
#include "a2b1/wn/wn_calibration.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace com::vaxo::zkt::small_dev {
namespace {

template <typename T>
T littleEndianAt(std::span<const std::uint8_t> block, std::size_t offset) {
    static_assert(std::endian::native == std::endian::little, "calibration values are little-endian");
    T value;
    // Several offsets, such as 25 and 41, are unaligned, so the value is copied. The caller must
    // keep offset plus size inside the block.
    std::memcpy(&value, block.data() + offset, sizeof value);
    return value;
}

float floatAt(const CalibrationBytes& b, std::size_t offset) { return littleEndianAt<float>(b, offset); }
// Lens doubles keep float precision only.
double narrowedDoubleAt(const CalibrationBytes& b, std::size_t offset) {
    return static_cast<double>(static_cast<float>(littleEndianAt<double>(b, offset)));
}

// Scales the slopes, so 3.4 means 0.000034 per degree.
constexpr double kSlopeUnit = 0.00001;
constexpr double kHotThreshold = 78.0;
constexpr double kNormalSlope = 3.4;
constexpr double kLowestGoodCelsius = 5.0;
constexpr double kHighestGoodCelsius = 100.0;
constexpr double kHotSlope = 3.9;

}  // namespace

void ApplyCalibration(const CalibrationBytes& b128, const CalibrationBytes& b384, const CalibrationBytes& b512,
                      WnCalibrationRecords& records) {
    auto& shader = records.shader;
    auto& lens = records.lens;
    shader.compensatedXgl = floatAt(b128, 0);
    shader.param1 = floatAt(b128, 4);
    shader.param2 = floatAt(b128, 8);
    shader.referenceTemperature = floatAt(b128, 12);
    records.xgl = {floatAt(b128, 0), floatAt(b128, 4), floatAt(b128, 8)};

    const auto lensInteger = littleEndianAt<std::int32_t>(b384, 0);
    shader.param3 = lensInteger;
    lens.param7 = lensInteger;
    lens.param5 = floatAt(b384, 25);
    lens.param6 = floatAt(b384, 29);
    shader.param5 = lens.param5 / 1000.0f;
    shader.param6 = lens.param6 / 1000.0f;
    lens.param0 = narrowedDoubleAt(b384, 41);
    lens.param1 = narrowedDoubleAt(b384, 49);
    lens.param2 = narrowedDoubleAt(b384, 57);
    lens.param3 = narrowedDoubleAt(b384, 65);
    lens.param4 = narrowedDoubleAt(b384, 73);
    // The same stored double as lens.param1, here as a float.
    shader.param4 = static_cast<float>(littleEndianAt<double>(b384, 49));
    const auto x = static_cast<float>(littleEndianAt<double>(b384, 65));
    // A zero would divide by zero, so param7 then keeps its earlier value. For x = 0.5, param7 is
    // 2 and param8 is 0.25.
    if (x != 0.0f) shader.param7 = 1.0f / x;
    shader.param8 = x * x;

    // Four leading 0xFF bytes mark the block as absent; read as a float they would be NaN.
    const bool absent = std::all_of(b512.begin(), b512.begin() + 4, [](std::uint8_t b) { return b == 0xFF; });
    for (std::size_t i = 0; i < std::size(shader.constants); ++i) {
        shader.constants[i] = absent ? 0.0f : floatAt(b512, 4 * i);
    }
}

Matrix4 EyeTransformOf(std::span<const std::uint8_t> block256) {
    Matrix4 m{};
    // A block too short for a whole matrix gives the identity, which leaves points unchanged.
    if (block256.size() < sizeof m) return kIdentityMatrix4;
    std::memcpy(m.data(), block256.data(), sizeof m);
    return m;
}

// At 45 degrees with reference 25 and base 1.5, 20 × 0.000034 gives 1.50068. Above 78 degrees the
// steeper slope applies to the whole difference.
float CompensatedShaderValue(double celsius, double referenceCelsius, double baseValue) {
    const double k = celsius > kHotThreshold ? kHotSlope : kNormalSlope;
    return static_cast<float>((celsius - referenceCelsius) * (k * kSlopeUnit) + baseValue);
}

// A null, out-of-range or NaN reading counts as a failure. The first failure keeps the last
// temperature, the second in a row selects the fallback, and a good reading resets the count.
void TakeTemperatureReading(PanelTemperatureState& state, const double* reading) {
    if (reading != nullptr && *reading >= kLowestGoodCelsius && *reading <= kHighestGoodCelsius) {
        state.celsius = *reading;
        state.failures = 0;
    } else if (++state.failures >= 2) {
        state.celsius = kFallbackPanelTemperature;
    }
}

}  // namespace com::vaxo::zkt::small_dev
