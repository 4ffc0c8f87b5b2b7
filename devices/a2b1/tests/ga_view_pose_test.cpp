// Orientation toward the panel and the frustum through its corners.
#include <a2b1/ga/ga_view_pose.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace qxz::ga_dev {
namespace {

TEST(GaViewPose, OrientationTurnsPlusZTowardTheTarget) {
    const Vec3 c = PanelCentre();
    EXPECT_NEAR(c[1], 0.5f * 0.335664f * std::sin(0.785398f), 1e-7);
    struct Case {
        Vec3 from;
        Quat expected;
    };
    const Case cases[] = {
        {{c[0], c[1], c[2] - 1.0f}, {0.0f, 0.0f, 0.0f, 1.0f}},                               // looking along +z
        {{c[0], c[1], c[2] + 1.0f}, {0.0f, 1.0f, 0.0f, std::cos(3.14159265f / 2.0f)}},      // half turn about y
    };
    for (const auto& k : cases) {
        const Quat q = calculateCameraOrientation(k.from, c);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], k.expected[i], 1e-6) << i;
    }
    // Any other direction: the rotated +z axis points at the target.
    const Vec3 from{0.2f, 0.5f, -0.6f};
    const Quat q = calculateCameraOrientation(from, c);
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const Vec3 axis{2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)};
    Vec3 d{c[0] - from[0], c[1] - from[1], c[2] - from[2]};
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(axis[i], d[i] / n, 1e-5) << i;
    EXPECT_EQ(q[2], 0.0f);
}

TEST(GaViewPose, FrustumContainsTheAxisAndMatchesTheCornerAngles) {
    const Vec3 eye{0.03f, 0.45f, -0.55f};
    const Quat q = calculateCameraOrientation(eye, PanelCentre());
    const Fov fov = calculateFov(eye, q, false);
    EXPECT_LT(fov[0], 0.0f);
    EXPECT_GT(fov[1], 0.0f);
    EXPECT_GT(fov[2], 0.0f);
    EXPECT_LT(fov[3], 0.0f);

    // With lens shift and the identity orientation the angles come from two corners directly.
    const Vec3 p{0.0f, 0.1f, -0.5f};
    const Fov shifted = calculateFov(p, {0.0f, 0.0f, 0.0f, 1.0f}, true);
    const float top = 0.335664f * std::sin(0.785398f), depth = 0.335664f * std::cos(0.785398f);
    EXPECT_NEAR(shifted[0], std::atan(-(0.29836804f - p[0]) / (0.0f - p[2])), 1e-6);
    EXPECT_NEAR(shifted[1], std::atan(-(-0.29836804f - p[0]) / (depth - p[2])), 1e-6);
    EXPECT_NEAR(shifted[2], std::atan((top - p[1]) / (depth - p[2])), 1e-6);
    EXPECT_NEAR(shifted[3], std::atan((0.0f - p[1]) / (0.0f - p[2])), 1e-6);
}

}  // namespace
}  // namespace qxz::ga_dev
