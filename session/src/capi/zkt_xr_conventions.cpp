/*
 * Translates the session core's codes, poses and view frustums into the numbers an OpenXR-style
 * caller expects, keeping no state between calls. Codes go through a table search with a fallback,
 * while poses are first moved to the caller's axes and then scaled from metres. A projection takes
 * near and far in the caller's unit, is built in metres, and is then adapted in turn to the axes,
 * the unit and the depth direction. Matrix elements are addressed as (column, row) throughout.
 */
#include "capi/zkt_xr_conventions.hpp"

#include <cmath>
#include <limits>

namespace vaxo::zorq::viewcore::zkt_xr {
namespace {

constexpr std::int32_t kRuntimeFailure = -2;

template <std::size_t N>
std::int32_t lookUp(const CodePair (&table)[N], std::int32_t from, std::int32_t otherwise) {
    for (const CodePair& pair : table) {
        if (pair.from == from) return pair.to;
    }
    return otherwise;
}

Matrix4x4 frustumMatrix(std::int32_t graphicsApi, float l, float r, float b, float t, float n, float f) {
    Matrix4x4 m;
    m.at(0, 0) = 2 * n / (r - l);
    m.at(1, 1) = 2 * n / (t - b);
    m.at(2, 0) = (r + l) / (r - l);
    m.at(2, 1) = (t + b) / (t - b);
    m.at(2, 3) = -1.0f;
    if (graphicsApi == 0) {
        m.at(2, 2) = -(f + n) / (f - n);
        m.at(3, 2) = -2 * f * n / (f - n);
    } else {
        m.at(2, 2) = f / (n - f);
        m.at(3, 2) = n * f / (n - f);
    }
    return m;
}

// Clip depth z becomes w - z.
Matrix4x4 reverseDepth(const Matrix4x4& m) {
    Matrix4x4 out = m;
    for (int c = 0; c < 4; ++c) out.at(c, 2) = m.at(c, 3) - m.at(c, 2);
    return out;
}

}  // namespace

// Internal -4 gives -7, for example, while an unlisted -50 gives -2.
std::int32_t MapResult(std::int32_t internal) { return lookUp(kResultCodes, internal, kRuntimeFailure); }

std::int32_t MapSessionState(std::int32_t state) { return lookUp(kSessionStates, state, 0); }

float UnitToMetres(std::int32_t unit) {
    switch (unit) {
        case 0: return 1.0f;
        case 1: return 0.01f;
        case 2: return 0.001f;
        default: return 0.0f;
    }
}

float MetresToUnit(std::int32_t unit) {
    switch (unit) {
        case 0: return 1.0f;
        case 1: return 100.0f;
        case 2: return 1000.0f;
        default: return 0.0f;
    }
}

Pose ConvertPose(const Pose& in, std::int32_t coordinateSystem, std::int32_t unit) {
    const auto& p = in.position;
    const auto& q = in.orientation;
    Pose out;
    // Cases 2 and 3 change handedness, so the quaternion's vector part is negated on top of the
    // axis change; case 0 is a half turn about y and needs no such negation.
    switch (coordinateSystem) {
        case 0:
            out.position = {-p.x, p.y, -p.z};
            out.orientation = geometry::Quaternion(q.w, -q.x, q.y, -q.z);
            break;
        case 1: out = in; break;
        case 2:
            out.position = {-p.x, p.y, p.z};
            out.orientation = geometry::Quaternion(q.w, q.x, -q.y, -q.z);
            break;
        case 3:
            out.position = {p.z, -p.x, p.y};
            out.orientation = geometry::Quaternion(q.w, -q.z, q.x, -q.y);
            break;
        default: return Pose{};
    }
    const float scale = MetresToUnit(unit);
    out.position = {out.position.x * scale, out.position.y * scale, out.position.z * scale};
    return out;
}

bool BuildProjection(const ProjectionFrustum& frustum, const ProjectionSettings& s, Matrix4x4& out) {
    const float toMetres = UnitToMetres(s.unit);
    const float n = s.nearZ * toMetres;
    const float f = s.farZ * toMetres;
    const float l = std::tan(frustum.angleLeft) * n;
    const float r = std::tan(frustum.angleRight) * n;
    const float b = std::tan(frustum.angleDown) * n;
    const float t = std::tan(frustum.angleUp) * n;
    Matrix4x4 m = frustumMatrix(s.graphicsApi, l, r, b, t, n, f);
    // Negating the view z column turns w from -z into +z and keeps the off-centre terms matched to
    // it.
    if (s.coordinateSystem == 2 || s.coordinateSystem == 3) {
        for (int row = 0; row < 4; ++row) m.at(2, row) = -m.at(2, row);
    }
    // Only this element carries a length; the others are ratios or constants. With unit 1 and
    // planes at 15 and 1000, the Direct3D value -0.1523 in metres becomes -15.23.
    m.at(3, 2) *= MetresToUnit(s.unit);
    if (s.reverseDepth) m = reverseDepth(m);
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            const float v = m.at(c, row);
            // An unknown unit fails here too: it makes both planes 0, and 0 / 0 is NaN.
            if (std::isnan(v) || v == std::numeric_limits<float>::infinity()) return false;
        }
    }
    // Written last, so a failed call leaves the caller's matrix as it was.
    out = m;
    return true;
}

}  // namespace vaxo::zorq::viewcore::zkt_xr
