/*
 * Builds the 4x4 matrices that place the quad in front of the window's eye. They follow the
 * row-vector convention: a point is multiplied from the left, translation sits in row 3, and in a
 * product a * b the effect of a comes first. The window's matrix is therefore the view matrix
 * times the projection.
 */
#include <cmath>

#include "openxr_zkt/display_window.hpp"

namespace vaxo::openxr {
namespace {

using Vec3 = std::array<float, 3>;

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
float Dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec3 Normalize(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    // A zero vector comes back unchanged, which avoids a division by zero.
    return length > 0 ? Vec3{v[0] / length, v[1] / length, v[2] / length} : v;
}

}  // namespace

RowMatrix RowMatrix::Identity() {
    RowMatrix r;
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

RowMatrix operator*(const RowMatrix& a, const RowMatrix& b) {
    RowMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.m[i][k] * b.m[k][j];
            r.m[i][j] = sum;
        }
    }
    return r;
}

RowMatrix RowMatrix::Transposed() const {
    RowMatrix r;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) r.m[i][j] = m[j][i];
    }
    return r;
}

RowMatrix LookAtLH(std::array<float, 3> eye, std::array<float, 3> focus, std::array<float, 3> up) {
    const Vec3 forward = Normalize(Sub(focus, eye));
    const Vec3 right = Normalize(Cross(up, forward));
    // Forward and right are perpendicular unit vectors here, so their cross product needs no
    // normalizing.
    const Vec3 upward = Cross(forward, right);
    const Vec3 negEye{-eye[0], -eye[1], -eye[2]};
    RowMatrix r;
    for (int i = 0; i < 3; ++i) {
        r.m[i][0] = right[i];
        r.m[i][1] = upward[i];
        r.m[i][2] = forward[i];
    }
    r.m[3] = {Dot(right, negEye), Dot(upward, negEye), Dot(forward, negEye), 1.0f};
    return r;
}

RowMatrix PerspectiveFovLH(float fovAngleY, float aspect, float nearZ, float farZ) {
    const float height = std::cos(fovAngleY * 0.5f) / std::sin(fovAngleY * 0.5f);
    const float width = height / aspect;
    // After the division by w, which is the view depth, nearZ maps to 0 and farZ maps to 1.
    const float range = farZ / (farZ - nearZ);
    RowMatrix r;
    r.m[0][0] = width;
    r.m[1][1] = height;
    r.m[2][2] = range;
    r.m[2][3] = 1.0f;
    r.m[3][2] = -range * nearZ;
    return r;
}

RowMatrix WindowViewProjection(float aspect) {
    // The eye stands 0.1 behind the origin, so an untransformed quad at z = 0 has view depth 0.1
    // and lies on the near plane.
    return LookAtLH({0, 0, -0.1f}, {0, 0, 0}, {0, 1, 0}) * PerspectiveFovLH(0.55f, aspect, 0.1f, 1000.0f);
}

}  // namespace vaxo::openxr
