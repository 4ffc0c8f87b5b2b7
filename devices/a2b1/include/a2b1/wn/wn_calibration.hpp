#pragma once
// The MORV-B1 calibration blocks (128 bytes each, little-endian, block 384 packed) and the
// records the node fills from them; and the temperature compensation of the shader's first value.
#include "a2b1/wn/wn_matrix4.hpp"

#include <middleware/records/lenticular_lens_spec.hpp>
#include <middleware/records/shader_param.hpp>
#include <middleware/records/xgl_param.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace com::vaxo::zkt::small_dev {

inline constexpr std::size_t kCalibrationBlockBytes = 128;
// In the order the node reads them; the eye transform comes last, whatever the others gave.
inline constexpr std::uint16_t kCalibrationBlocks[] = {128, 384, 512};
inline constexpr std::uint16_t kEyeTransformBlock = 256;

using CalibrationBytes = std::array<std::uint8_t, kCalibrationBlockBytes>;

struct WnCalibrationRecords {
    ::vaxo::zorq::shader_param::ShaderParam shader{};
    ::vaxo::zorq::xgl_param::XglParam xgl{};
    ::vaxo::zorq::lenticular_lens_spec::LenticularLensSpec lens = ::vaxo::zorq::lenticular_lens_spec::kFallbackLenticularLensSpec;
};

// Fills the records from blocks 128, 384 and 512; the other fields keep what `records` holds.
void ApplyCalibration(const CalibrationBytes& block128, const CalibrationBytes& block384,
                      const CalibrationBytes& block512, WnCalibrationRecords& records);
// The first 64 bytes of block 256: the 4 x 4 eye-transform matrix, row-major.
Matrix4 EyeTransformOf(std::span<const std::uint8_t> block256);

// ShaderParam float 0 at panel temperature `celsius`, with the calibration's reference
// temperature and base value; the slope steps up above 78 degrees.
float CompensatedShaderValue(double celsius, double referenceCelsius, double baseValue);

// One step of the panel-temperature reading: a read in 5..100 degrees becomes the temperature
// and clears the failure count; a failed or implausible read keeps the last good value once,
// then holds 70 degrees until a good value returns.
inline constexpr double kStartPanelTemperature = 25.0;
inline constexpr double kFallbackPanelTemperature = 70.0;
struct PanelTemperatureState {
    double celsius = kStartPanelTemperature;
    int failures = 0;
};
void TakeTemperatureReading(PanelTemperatureState& state, const double* reading);

}  // namespace com::vaxo::zkt::small_dev
