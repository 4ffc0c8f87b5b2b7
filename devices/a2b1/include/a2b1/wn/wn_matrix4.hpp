#pragma once
// Single-precision 4 x 4 helpers of the MORV-B1 geometry; matrices are row-major.
#include <array>

namespace com::vaxo::zkt::small_dev {

using Matrix4 = std::array<float, 16>;
using Vector4 = std::array<float, 4>;

inline constexpr Matrix4 kIdentityMatrix4{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Vector4 multiplyMatrix4Vector4(const Matrix4& m, const Vector4& v);

// Adjugate over determinant. A singular matrix is not detected: its inverse holds infinities
// or NaNs, which the callers' range and angle checks carry through.
Matrix4 invertMatrix4(const Matrix4& m);

}  // namespace com::vaxo::zkt::small_dev
