/*
 * Computes where a tilted panel appears in each eye's image and the homography that maps the unit
 * square onto that outline. ComputeEyeHomography ties the steps together: it inverts the eye pose
 * into a view matrix, projects four corners of the bounds to texture coordinates and solves for
 * the mapping. Matrices are stored by column and multiply column vectors, so in a product the
 * right-hand factor acts first.
 */
#include "compositor/geometry_helpers.hpp"

#include <bit>
#include <cmath>
#include <glm/mat4x4.hpp>
#include <glm/matrix.hpp>

namespace vaxo::zorq::xr_compositor_if {

// Expects a unit quaternion and does not normalise it; another length would add scaling to the
// rotation. Position fills the last column, so the point is rotated first and then moved.
Matrix4x4 MakePoseMatrix(const Vector3& p, const Quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    Matrix4x4 m;
    m.columns[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0};
    m.columns[1] = {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0};
    m.columns[2] = {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0};
    m.columns[3] = {p.x, p.y, p.z, 1};
    return m;
}

Matrix4x4 MultiplyMatrix4x4(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a.at(k, row) * b.at(c, k);
            r.at(c, row) = sum;
        }
    }
    return r;
}

Matrix4x4 InverseMatrix4x4(const Matrix4x4& m) {
    glm::mat4 g;
    // glm also indexes by column first, so the elements are copied without a transpose. A matrix
    // with determinant 0 has no inverse and yields non-finite values.
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) g[c][row] = m.at(c, row);
    const glm::mat4 inv = glm::inverse(g);
    Matrix4x4 r;
    for (int c = 0; c < 4; ++c)
        for (int row = 0; row < 4; ++row) r.at(c, row) = inv[c][row];
    return r;
}

Vector4 Transform(const Matrix4x4& m, const Vector4& v) {
    const float in[4] = {v.x, v.y, v.z, v.w};
    float out[4] = {};
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 4; ++c) out[row] += m.at(c, row) * in[c];
    return {out[0], out[1], out[2], out[3]};
}

// Divides by w and maps x and y from -1..1 to 0..1, while z is only halved: (0, 0.5, 0.5) becomes
// (0.5, 0.75, 0.25). A point with w equal to 0 has no finite result.
Vector3 ProjectToTextureCoord(const ProjectionPair& pm, const Vector3& point) {
    const Vector4 clip = Transform(MultiplyMatrix4x4(pm.projection, pm.model), {point.x, point.y, point.z, 1.0f});
    return {(clip.x / clip.w + 1.0f) * 0.5f, (clip.y / clip.w + 1.0f) * 0.5f, (clip.z / clip.w) * 0.5f};
}

DeviceBodyBounds MakeDeviceBodyBounds(float W, float a, float b) {
    const float hw = W / 2;
    // The first row is the extent, the second the midpoint and the other eight are the corners.
    // Keep this order, as corners are picked by index.
    return DeviceBodyBounds{{{
        {W, a, b},
        {0, a / 2, b / 2},
        {+hw, a, 0},
        {+hw, a, b},
        {+hw, 0, 0},
        {+hw, 0, b},
        {-hw, a, 0},
        {-hw, a, b},
        {-hw, 0, 0},
        {-hw, 0, b},
    }}};
}

DeviceBodyBounds DefaultDeviceBodyBounds() {
    const float W = std::bit_cast<float>(0x3EB03D4Au);
    const float H = 0.1936224f;
    // About a quarter of pi, or 45 degrees, so height and depth both come to about 0.1369.
    const float t = 0.785398f;
    return MakeDeviceBodyBounds(W, H * std::sin(t), H * std::cos(t));
}

// Finds the matrix taking (0,0), (1,0), (0,1) and (1,1) to q00, q10, q01 and q11.
Homography SolveSquareToQuad(const TextureQuad& q) {
    const float su = q.q00.x - q.q01.x + q.q11.x - q.q10.x;
    const float sv = q.q00.y - q.q01.y + q.q11.y - q.q10.y;
    const float d1u = q.q01.x - q.q11.x, d2u = q.q10.x - q.q11.x;
    const float d1v = q.q01.y - q.q11.y, d2v = q.q10.y - q.q11.y;
    // Becomes 0 when q01, q11 and q10 lie on one line, and the divisions below then give no usable
    // result.
    const float den = d1u * d2v - d2u * d1v;
    const float gt = (su * d2v - d2u * sv) / den;
    const float gs = (d1u * sv - su * d1v) / den;
    // For a parallelogram su and sv are 0, so gs and gt vanish and the mapping is affine. Corners
    // (0,0), (2,0), (0,1), (2,1) give rows (2,0,0), (0,1,0) and (0,0,1).
    return Homography{{
        {q.q10.x - q.q00.x + gs * q.q10.x, q.q01.x - q.q00.x + gt * q.q01.x, q.q00.x, 0},
        {q.q10.y - q.q00.y + gs * q.q10.y, q.q01.y - q.q00.y + gt * q.q01.y, q.q00.y, 0},
        {gs, gt, 1, 0},
    }};
}

Homography ComputeEyeHomography(const Pose& eye, const Matrix4x4& projection, const DeviceBodyBounds& bounds) {
    const Matrix4x4 view = InverseMatrix4x4(MakePoseMatrix(eye.position, eye.orientation));
    // A quaternion holds half the rotation angle, so about pi/2 here means a turn of 180 degrees,
    // applied after the view matrix.
    const float h = 1.570796f;
    const Matrix4x4 halfTurn = MakePoseMatrix({0, 0, 0}, Quaternion(std::cos(h), 0, std::sin(h), 0));
    const ProjectionPair pm{projection, MultiplyMatrix4x4(halfTurn, view)};
    return SolveSquareToQuad(TextureQuad{
        ProjectToTextureCoord(pm, bounds.corner(2)),
        ProjectToTextureCoord(pm, bounds.corner(6)),
        ProjectToTextureCoord(pm, bounds.corner(1)),
        ProjectToTextureCoord(pm, bounds.corner(5)),
    });
}

// Returns the transform from the bounds' space into a frame centred on the panel. Its y axis runs
// from the origin towards the centre, so the centre must not lie at the origin; its x must be 0
// for the axes to be perpendicular.
Matrix4x4 InversePanelFrame(const DeviceBodyBounds& bounds) {
    const Vector3 c = bounds.centre();
    const float length = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const Vector3 n{c.x / length, c.y / length, c.z / length};
    Matrix4x4 frame;
    frame.columns[0] = {-1, 0, 0, 0};
    frame.columns[1] = {n.x, n.y, n.z, 0};
    frame.columns[2] = {0, n.z, -n.y, 0};
    frame.columns[3] = {0, static_cast<float>(double(bounds.size().y) * 0.5),
                        static_cast<float>(double(bounds.size().z) * 0.5), 1};
    return InverseMatrix4x4(frame);
}

}  // namespace vaxo::zorq::xr_compositor_if
