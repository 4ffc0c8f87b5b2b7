/*
 * Turns one triple of rotation angles in radians into another and back, by combining sines and
 * cosines and reading each result off with atan2, which keeps the quadrant and accepts a zero
 * denominator.
 */
#include "qmien_geometry.hpp"

#include <cmath>

namespace qmien {

Angles EulerConvert(float r, float p, float y) {
    const float sr = std::sin(-r), cr = std::cos(-r), sy = std::sin(-y), cy = std::cos(-y);
    const float sp = std::sin(p), cp = std::cos(p);
    // o3 comes first because o2 and o1 both use its sine and cosine. A pure roll r gives (-r, 0,
    // 0).
    const float o3 = std::atan2(cp * sy * cr + sr * sp, cp * cy);
    const float o2 = std::atan2(-(cp * sy * sr - cr * sp), std::sin(o3) * (cp * sy * cr + sr * sp) + std::cos(o3) * cp * cy);
    const float o1 = std::atan2(cy * sp * std::sin(o3) - (cr * sp * sy - cp * sr) * std::cos(o3),
                                cr * cy * std::cos(o3) + sy * std::sin(o3));
    return {o1, o2, o3};
}

Angles EulerConvertBack(float a, float p, float b) {
    const float sa = std::sin(-a), ca = std::cos(-a), sb = std::sin(-b), cb = std::cos(-b);
    const float sp = std::sin(p), cp = std::cos(p);
    // The first angle in double precision from the single-precision operands.
    const double num = double{ca} * sp * cb + double{sa} * sb, den = double{cp} * cb;
    // q2 is rounded to float here, and q3 and q1 are computed from the rounded value.
    const float q2 = static_cast<float>(std::atan2(num, den));
    const float q3 = std::atan2(-(sa * sp * cb - ca * sb), std::sin(q2) * (ca * sp * cb + sa * sb) + std::cos(q2) * cp * cb);
    const float q1 = std::atan2(cp * sb * std::sin(q2) - (ca * sp * sb - cb * sa) * std::cos(q2),
                                ca * cp * std::cos(q2) + sp * std::sin(q2));
    return {q1, q2, q3};
}

}  // namespace qmien
