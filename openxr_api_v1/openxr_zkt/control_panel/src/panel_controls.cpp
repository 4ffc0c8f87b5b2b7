/*
 * Works out how far a key moves a panel value, how a row shows it and how an edit is kept in
 * range. ApplyKeyStep picks a step function and a range for its target; no state is held here, and
 * results go back through return values or references.
 */
#include "panel_controls.hpp"

#include <algorithm>
#include <cmath>

namespace vaxo::openxr {

float PositionStep(bool shiftHeld) { return shiftHeld ? 0.1f : 0.01f; }
float AngleStep(bool shiftHeld) { return shiftHeld ? 1.0f : 0.1f; }

float ScaleStep(float worldScale, bool fixedScaleStep, bool shiftHeld) {
    float step = 0.001f;
    if (!fixedScaleStep) {
        // Each upper bound belongs to the finer step: a scale of 1.0 moves by 0.01, 1.01 already
        // by 0.1.
        if (worldScale <= 0.1f) step = 0.001f;
        else if (worldScale <= 1.0f) step = 0.01f;
        else if (worldScale <= 10.0f) step = 0.1f;
        else if (worldScale <= 100.0f) step = 1.0f;
        else if (worldScale <= 1000.0f) step = 10.0f;
        else step = 0.001f;
    }
    return shiftHeld ? step * 10.0f : step;
}

const char* RowDisplayFormat(const char* rowFormat, bool logarithmic, bool fixedScaleStep, float& value) {
    if (!logarithmic || fixedScaleStep) return rowFormat;
    if (value >= 0.001f && value < 0.1f) return "%.3f";
    if (value >= 0.1f && value < 10.0f) return "%.2f";
    if (value >= 10.0f && value < 1000.0f) return "%.1f";
    if (value >= 1000.0f && value <= 10000.0f) {
        // Changes the caller's value, not just its format: 1239 becomes 1230.
        value = std::trunc(value / 10.0f) * 10.0f;
        return "%.0f";
    }
    return rowFormat;
}

float SnapAndClamp(float value, float snap, bool logarithmic, ValueRange range) {
    // 0.537 with a snap of 0.01 becomes 0.54. A snap of zero skips the division, and clamping
    // comes last so rounding cannot leave the range.
    if (!logarithmic && snap > 0.0f) value = std::round(value / snap) * snap;
    return std::clamp(value, range.min, range.max);
}

void ApplyKeyStep(ControlPanelSettings& s, KeyTarget target, int direction, bool shiftHeld, bool fixedScaleStep) {
    const float sign = float(direction);
    // Angles stop at the ends of their range and do not wrap: 179.95 plus 0.1 gives 180.
    auto move = [&](float& value, float step, ValueRange range) {
        value = std::clamp(value + sign * step, range.min, range.max);
    };
    switch (target) {
        case KeyTarget::PositionX: move(s.position.x, PositionStep(shiftHeld), kPositionRange); break;
        case KeyTarget::PositionY: move(s.position.y, PositionStep(shiftHeld), kPositionRange); break;
        case KeyTarget::PositionZ: move(s.position.z, PositionStep(shiftHeld), kPositionRange); break;
        case KeyTarget::AngleX: move(s.orientation.x, AngleStep(shiftHeld), kAngleRange); break;
        case KeyTarget::AngleY: move(s.orientation.y, AngleStep(shiftHeld), kAngleRange); break;
        case KeyTarget::AngleZ: move(s.orientation.z, AngleStep(shiftHeld), kAngleRange); break;
        case KeyTarget::Scale:
            // The step comes from the scale before the move, so with the fixed step off a key pair
            // need not cancel out: 1.0 goes up to 1.01, then down to 0.91.
            move(s.worldScale, ScaleStep(s.worldScale, fixedScaleStep, shiftHeld), kScaleRange);
            break;
    }
}

}  // namespace vaxo::openxr
