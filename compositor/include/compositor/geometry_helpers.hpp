#pragma once
// Geometry the compositors share: pose matrices, the panel box, the panel frame and the per-eye
// homography that maps the panel onto the place in an eye image where it was rendered.
#include "compositor/geometry.hpp"
#include "compositor/parameter_records.hpp"

namespace vaxo::zorq::xr_compositor_if {

using geometry::Matrix4x4;
using geometry::Pose;
using geometry::Quaternion;

Matrix4x4 MakePoseMatrix(const Vector3& position, const Quaternion& orientation);
Matrix4x4 MultiplyMatrix4x4(const Matrix4x4& a, const Matrix4x4& b);
Matrix4x4 InverseMatrix4x4(const Matrix4x4& m);
Vector4 Transform(const Matrix4x4& m, const Vector4& v);

struct ProjectionPair {
    Matrix4x4 projection;
    Matrix4x4 model;
};
// (u, v, depth) of a point; clip.w is not checked.
Vector3 ProjectToTextureCoord(const ProjectionPair& pm, const Vector3& point);

// The panel box for width W and the rise a and depth b of its top edge.
DeviceBodyBounds MakeDeviceBodyBounds(float width, float rise, float depth);
// The box used when no display record arrives: W 0.3442176, H 0.1936224, tilt 0.785398.
DeviceBodyBounds DefaultDeviceBodyBounds();

// The projective map of the unit square onto the quadrilateral q00, q10, q01, q11 (u, v each).
struct TextureQuad {
    Vector3 q00, q10, q01, q11;
};
Homography SolveSquareToQuad(const TextureQuad& quad);

// The homography of one eye: panel corners 2, 6, 1 and 5 projected into the eye's image.
Homography ComputeEyeHomography(const Pose& eye, const Matrix4x4& projection, const DeviceBodyBounds& bounds);

// Tracking coordinates -> panel coordinates (origin at the panel centre, y up its surface).
Matrix4x4 InversePanelFrame(const DeviceBodyBounds& bounds);

}  // namespace vaxo::zorq::xr_compositor_if
