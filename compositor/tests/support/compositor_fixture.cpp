/*
 * Fills three identical symmetric projections and three poses whose current and render positions
 * match, so a frame holds no movement between the two.
 */
#include "support/compositor_fixture.hpp"

#include <cmath>

namespace vaxo::zorq::testing {
namespace {

geometry::Matrix4x4 Frustum(float halfAngle) {
    const float n = 0.001f, f = 1000.0f, t = std::tan(halfAngle) * n;
    geometry::Matrix4x4 m;
    m.at(0, 0) = n / t;
    m.at(1, 1) = n / t;
    m.at(2, 2) = -(f + n) / (f - n);
    m.at(2, 3) = -1;
    m.at(3, 2) = -2 * f * n / (f - n);
    return m;
}

}  // namespace

FramePoses::FramePoses() {
    for (int i = 0; i < 3; ++i) {
        // Index 0 is the midpoint; 1 and 2 lie 32 mm to either side, 64 mm apart.
        const float x = i == 0 ? 0.0f : (i == 1 ? 0.032f : -0.032f);
        current[i].position = {x, 0.07f, -0.6f};
        render[i].position = {x, 0.07f, -0.6f};
        projections[i] = Frustum(0.6f);
    }
}

}  // namespace vaxo::zorq::testing
