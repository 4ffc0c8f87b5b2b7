#pragma once
// The arithmetic behind the panel's controls: steps, display formats, snapping and the keys
// that move the values.
#include <array>
#include <cstdint>

#include "openxr_zkt/control_panel.hpp"

namespace vaxo::openxr {

struct ValueRange {
    float min;
    float max;
};
inline constexpr ValueRange kPositionRange{-1000.0f, 1000.0f};
inline constexpr ValueRange kAngleRange{-180.0f, 180.0f};
inline constexpr ValueRange kHeightRange{0.0f, 300.0f};
inline constexpr ValueRange kScaleRange{0.001f, 1000.0f};
inline constexpr float kPositionSnap = 0.01f;
inline constexpr float kAngleSnap = 0.1f;

float PositionStep(bool shiftHeld);
float AngleStep(bool shiftHeld);
// 0.001 while the fixed step is on; otherwise by decade of the current scale; times 10 with Shift.
float ScaleStep(float worldScale, bool fixedScaleStep, bool shiftHeld);

// The format a value row shows. On the logarithmic (scale) row with the fixed step off, the
// value chooses it, and values of 1000 and more are cut to a multiple of 10.
const char* RowDisplayFormat(const char* rowFormat, bool logarithmic, bool fixedScaleStep, float& value);

// After an edit in a row's buttons or box: snapped (not on the logarithmic row), then clamped.
float SnapAndClamp(float value, float snap, bool logarithmic, ValueRange range);

// The keys that move a value: `plus` adds the step, `minus` takes it away; then clamped.
enum class KeyTarget { PositionX, PositionY, PositionZ, AngleX, AngleY, AngleZ, Scale };
struct KeyBinding {
    char plus;
    char minus;
    KeyTarget target;
};
inline constexpr std::array<KeyBinding, 7> kKeyBindings{{
    {'D', 'A', KeyTarget::PositionX},
    {'E', 'Q', KeyTarget::PositionY},
    {'W', 'S', KeyTarget::PositionZ},
    {'L', 'J', KeyTarget::AngleX},
    {'O', 'U', KeyTarget::AngleY},
    {'I', 'K', KeyTarget::AngleZ},
    {'M', 'N', KeyTarget::Scale},
}};

// Moves the key's value by one step in `direction` (+1 or -1) and clamps it.
void ApplyKeyStep(ControlPanelSettings& settings, KeyTarget target, int direction, bool shiftHeld,
                  bool fixedScaleStep);

}  // namespace vaxo::openxr
