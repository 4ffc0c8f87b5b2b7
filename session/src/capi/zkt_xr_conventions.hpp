#pragma once
// The conversions of the OpenXR-style API: result codes, session states, length units,
// coordinate conventions and projection matrices.
#include <cstdint>

#include "compositor/geometry.hpp"

namespace vaxo::zorq::viewcore::zkt_xr {

using geometry::Matrix4x4;
using geometry::Pose;
using geometry::ProjectionFrustum;

struct CodePair {
    std::int32_t from;
    std::int32_t to;
};

// Internal code -> OpenXR result code.
inline constexpr CodePair kResultCodes[] = {
    {0, 0},      {-1, -1001}, {-2, -1},   {-3, -2},   {-4, -7},   {-5, -12},  {-6, -2},
    {-7, -2},    {-8, -2},    {-9, -14},  {-10, -2},  {-11, -2},  {-12, -28}, {-13, -16},
    {-14, -2},   {-15, -39},  {-16, -1},  {-17, -1},  {-18, -32}, {-19, -1011},
};
// Session state -> OpenXR session state.
inline constexpr CodePair kSessionStates[] = {{0, 0}, {1, 1}, {2, 1}, {4, 1}, {8, 3}, {16, 7}};

// A code outside the table is reported as a runtime failure.
std::int32_t MapResult(std::int32_t internal);
std::int32_t MapSessionState(std::int32_t state);

// Metres per session unit and session units per metre; 0 for an unknown unit.
float UnitToMetres(std::int32_t unit);
float MetresToUnit(std::int32_t unit);

// A pose of the session core in the given convention and unit; identity at the origin for a
// convention outside 0..3.
Pose ConvertPose(const Pose& pose, std::int32_t coordinateSystem, std::int32_t unit);

struct ProjectionSettings {
    std::int32_t graphicsApi;  // 0 OpenGL (depth -1..1), 1 Direct3D (0..1)
    std::int32_t coordinateSystem;
    std::int32_t unit;
    float nearZ;  // in the unit
    float farZ;
    bool reverseDepth;
};

// False when an element is NaN or positive infinity (a degenerate frustum).
bool BuildProjection(const ProjectionFrustum& frustum, const ProjectionSettings& settings, Matrix4x4& out);

}  // namespace vaxo::zorq::viewcore::zkt_xr
