#include "qmien_geometry.hpp"

#include <cmath>

namespace qmien {

Angles EulerConvert(float r, float p, float y) {
    const float sr = std::sin(-r), cr = std::cos(-r), sy = std::sin(-y), cy = std::cos(-y);
    const float sp = std::sin(p), cp = std::cos(p);
    const float o3 = std::atan2(cp * sy * cr + sr * sp, cp * cy);
    const float o2 = std::atan2(-(cp * sy * sr - cr * sp), std::sin(o3) * (cp * sy * cr + sr * sp) + std::cos(o3) * cp * cy);
    const float o1 = std::atan2(cy * sp * std::sin(o3) - (cr * sp * sy - cp * sr) * std::cos(o3),
                                cr * cy * std::cos(o3) + sy * std::sin(o3));
    return {o1, o2, o3};
}

}  // namespace qmien
