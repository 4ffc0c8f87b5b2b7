/*
 * Multiplies a column vector by a row-major 4 x 4 matrix and inverts such a matrix in closed form.
 * Both functions address row r, column c as element 4 * r + c and return a new value.
 */
#include "a2b1/wn/wn_matrix4.hpp"

namespace com::vaxo::zkt::small_dev {

Vector4 multiplyMatrix4Vector4(const Matrix4& m, const Vector4& v) {
    Vector4 out{};
    for (int r = 0; r < 4; ++r) {
        // Elements 3, 7 and 11 are weighted by v[3]: with m[3] = 5 in an otherwise identity
        // matrix, {1, 0, 0, 1} gives x = 6, while {1, 0, 0, 0} keeps x = 1.
        out[r] = m[4 * r] * v[0] + m[4 * r + 1] * v[1] + m[4 * r + 2] * v[2] + m[4 * r + 3] * v[3];
    }
    return out;
}

Matrix4 invertMatrix4(const Matrix4& m) {
    auto a = [&](int r, int c) { return m[4 * r + c]; };
    // 2 x 2 minors of the upper two rows (s) and the lower two rows (c).
    const float s0 = a(0, 0) * a(1, 1) - a(1, 0) * a(0, 1);
    const float s1 = a(0, 0) * a(1, 2) - a(1, 0) * a(0, 2);
    const float s2 = a(0, 0) * a(1, 3) - a(1, 0) * a(0, 3);
    const float s3 = a(0, 1) * a(1, 2) - a(1, 1) * a(0, 2);
    const float s4 = a(0, 1) * a(1, 3) - a(1, 1) * a(0, 3);
    const float s5 = a(0, 2) * a(1, 3) - a(1, 2) * a(0, 3);
    const float c5 = a(2, 2) * a(3, 3) - a(3, 2) * a(2, 3);
    const float c4 = a(2, 1) * a(3, 3) - a(3, 1) * a(2, 3);
    const float c3 = a(2, 1) * a(3, 2) - a(3, 1) * a(2, 2);
    const float c2 = a(2, 0) * a(3, 3) - a(3, 0) * a(2, 3);
    const float c1 = a(2, 0) * a(3, 2) - a(3, 0) * a(2, 2);
    const float c0 = a(2, 0) * a(3, 1) - a(3, 0) * a(2, 1);
    // Laplace expansion of the determinant: an s minor meets the c minor of the two remaining
    // columns, so s0 (columns 0, 1) pairs with c5 (columns 2, 3). The matrix must be invertible.
    // For diag(2, 1, 1, 1), s0 = 2 and c5 = 1, so inv = 0.5.
    const float inv = 1.0f / (s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0);
    // Transposed cofactors, row by row: result columns 0 and 1 draw on the c minors, columns 2 and
    // 3 on the s minors.
    return {
        (a(1, 1) * c5 - a(1, 2) * c4 + a(1, 3) * c3) * inv,
        (-a(0, 1) * c5 + a(0, 2) * c4 - a(0, 3) * c3) * inv,
        (a(3, 1) * s5 - a(3, 2) * s4 + a(3, 3) * s3) * inv,
        (-a(2, 1) * s5 + a(2, 2) * s4 - a(2, 3) * s3) * inv,
        (-a(1, 0) * c5 + a(1, 2) * c2 - a(1, 3) * c1) * inv,
        (a(0, 0) * c5 - a(0, 2) * c2 + a(0, 3) * c1) * inv,
        (-a(3, 0) * s5 + a(3, 2) * s2 - a(3, 3) * s1) * inv,
        (a(2, 0) * s5 - a(2, 2) * s2 + a(2, 3) * s1) * inv,
        (a(1, 0) * c4 - a(1, 1) * c2 + a(1, 3) * c0) * inv,
        (-a(0, 0) * c4 + a(0, 1) * c2 - a(0, 3) * c0) * inv,
        (a(3, 0) * s4 - a(3, 1) * s2 + a(3, 3) * s0) * inv,
        (-a(2, 0) * s4 + a(2, 1) * s2 - a(2, 3) * s0) * inv,
        (-a(1, 0) * c3 + a(1, 1) * c1 - a(1, 2) * c0) * inv,
        (a(0, 0) * c3 - a(0, 1) * c1 + a(0, 2) * c0) * inv,
        (-a(3, 0) * s3 + a(3, 1) * s1 - a(3, 2) * s0) * inv,
        (a(2, 0) * s3 - a(2, 1) * s1 + a(2, 2) * s0) * inv,
    };
}

}  // namespace com::vaxo::zkt::small_dev
