#pragma once
// Plain float geometry records that the session hands to the compositors per frame.
#include <array>
#include <cstddef>

namespace vaxo::zorq::geometry {

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr Vector3() = default;
    constexpr explicit Vector3(float all) : x(all), y(all), z(all) {}
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
};

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// Stored x, y, z, w like an OpenXR quaternion; the constructor takes (w, x, y, z).
struct Quaternion {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    constexpr Quaternion() = default;
    constexpr Quaternion(float w_, float x_, float y_, float z_) : x(x_), y(y_), z(z_), w(w_) {}
};

struct Pose {
    Quaternion orientation;
    Vector3 position;
};

// Column-major: columns[c] is column c, and its x..w are rows 0..3.
struct Matrix4x4 {
    std::array<Vector4, 4> columns{};
    float& at(int column, int row) { return (&columns[column].x)[row]; }
    float at(int column, int row) const { return (&columns[column].x)[row]; }
};

struct ProjectionFrustum {
    float angleLeft = 0.0f, angleRight = 0.0f, angleUp = 0.0f, angleDown = 0.0f;
};

// Index 0 is the head, 1 and 2 the eyes.
using PoseSet = std::array<Pose, 3>;
using ProjectionMatrixSet = std::array<Matrix4x4, 3>;

static_assert(sizeof(Vector3) == 12);
static_assert(sizeof(Vector4) == 16);
static_assert(sizeof(Quaternion) == 16);
static_assert(sizeof(Pose) == 28 && offsetof(Pose, position) == 16);
static_assert(sizeof(Matrix4x4) == 64);

}  // namespace vaxo::zorq::geometry
