/*
 * Checks the matrix and homography helpers against values that can be worked out by hand. The pose
 * tests fix the storage order and the order of multiplication, on which the later tests build. The
 * default panel box then serves as the common input for the eye homographies, which are compared
 * with a direct projection of its corners, and for the panel frame that expresses viewer positions
 * relative to the panel.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "compositor/geometry_helpers.hpp"
#include "support/compositor_fixture.hpp"

namespace vaxo::zorq::xr_compositor_if {
namespace {

void ExpectNear(const Vector3& got, const Vector3& want, float tolerance = 2e-6f) {
    EXPECT_NEAR(got.x, want.x, tolerance);
    EXPECT_NEAR(got.y, want.y, tolerance);
    EXPECT_NEAR(got.z, want.z, tolerance);
}

TEST(PoseMatrix, IdentityOrientationKeepsThePosition) {
    // Elements are addressed column first, so the position sits in column 3 and the rotation in
    // columns 0 to 2.
    const Matrix4x4 m = MakePoseMatrix({1, 2, 3}, Quaternion{});
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) EXPECT_EQ(m.at(c, r), c == r ? 1.0f : 0.0f);
    EXPECT_EQ(m.at(3, 0), 1.0f);
    EXPECT_EQ(m.at(3, 1), 2.0f);
    EXPECT_EQ(m.at(3, 2), 3.0f);
    EXPECT_EQ(m.at(3, 3), 1.0f);
}

TEST(PoseMatrix, ProductAppliesTheRightFactorFirst) {
    // A quarter turn about z after a shift along x moves (0,0,0) to (0,1,0).
    const float h = 0.7853982f;
    // A quaternion takes half the angle, so pi/4 gives the quarter turn, and its scalar part comes
    // first.
    const Matrix4x4 turn = MakePoseMatrix({0, 0, 0}, Quaternion(std::cos(h), 0, 0, std::sin(h)));
    const Matrix4x4 shift = MakePoseMatrix({1, 0, 0}, Quaternion{});
    // The shift takes the origin to (1,0,0) and the turn takes that to (0,1,0). In the opposite
    // order the turn would leave the origin alone and the result would be (1,0,0).
    const Vector4 p = Transform(MultiplyMatrix4x4(turn, shift), {0, 0, 0, 1});
    EXPECT_NEAR(p.x, 0.0f, 1e-6f);
    EXPECT_NEAR(p.y, 1.0f, 1e-6f);
    const Vector4 back = Transform(InverseMatrix4x4(MultiplyMatrix4x4(turn, shift)), p);
    EXPECT_NEAR(back.x, 0.0f, 1e-6f);
    EXPECT_NEAR(back.y, 0.0f, 1e-6f);
}

TEST(PanelBox, DefaultBoxMatchesTheStubDisplay) {
    const DeviceBodyBounds b = DefaultDeviceBodyBounds();
    // The box is symmetric in x, 2 * 0.1721088 = 0.3442176, but starts at 0 in y and z, so its
    // centre lies half a height up and back.
    ExpectNear(b.size(), {0.3442176f, 0.1369117f, 0.1369117f});
    ExpectNear(b.centre(), {0.0f, 0.0684558f, 0.0684559f});
    ExpectNear(b.corner(1), {0.1721088f, 0.1369117f, 0.1369117f});
    ExpectNear(b.corner(2), {0.1721088f, 0.0f, 0.0f});
    ExpectNear(b.corner(6), {-0.1721088f, 0.0f, 0.0f});
    ExpectNear(b.corner(7), {-0.1721088f, 0.0f, 0.1369117f});
}

TEST(SquareToQuad, UnitSquareGivesIdentityAndParallelogramsStayAffine) {
    // The corners go in as (0,0), (1,0), (0,1), (1,1), row by row and not around the outline;
    // another order would give a twisted mapping.
    const Homography id = SolveSquareToQuad({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(id[r].x, r == 0 ? 1.0f : 0.0f);
        EXPECT_EQ(id[r].y, r == 1 ? 1.0f : 0.0f);
        EXPECT_EQ(id[r].z, r == 2 ? 1.0f : 0.0f);
        EXPECT_EQ(id[r].w, 0.0f);
    }
    // The diagonals share a midpoint, as 0.1 + 0.8 = 0.6 + 0.3 and 0.2 + 0.8 = 0.3 + 0.7, so the
    // perspective terms must vanish.
    const Homography sheared = SolveSquareToQuad({{0.1f, 0.2f, 0}, {0.6f, 0.3f, 0}, {0.3f, 0.7f, 0}, {0.8f, 0.8f, 0}});
    EXPECT_NEAR(sheared[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(sheared[2].y, 0.0f, 1e-6f);
    EXPECT_EQ(sheared[2].z, 1.0f);
}

// Maps a panel point (s, t) through the homography rows.
std::pair<float, float> Apply(const Homography& h, float s, float t) {
    // Each row uses x, y and z as its three coefficients. The division by this value produces the
    // perspective, so it must not be 0.
    const float w = h[2].x * s + h[2].y * t + h[2].z;
    return {(h[0].x * s + h[0].y * t + h[0].z) / w, (h[1].x * s + h[1].y * t + h[1].z) / w};
}

TEST(EyeHomography, PanelCornersLandOnTheirProjections) {
    const testing::FramePoses frame;
    const DeviceBodyBounds bounds = DefaultDeviceBodyBounds();
    for (int eye : {1, 2}) {
        const Pose& pose = frame.render[eye];
        const Homography h = ComputeEyeHomography(pose, frame.projections[eye], bounds);
        const float halfTurn = 1.570796f;
        const ProjectionPair pm{
            frame.projections[eye],
            MultiplyMatrix4x4(MakePoseMatrix({0, 0, 0}, Quaternion(std::cos(halfTurn), 0, std::sin(halfTurn), 0)),
                              InverseMatrix4x4(MakePoseMatrix(pose.position, pose.orientation)))};
        const struct {
            float s, t;
            int corner;
        } corners[] = {{0, 0, 2}, {1, 0, 6}, {0, 1, 1}, {1, 1, 5}};
        // Here s runs from corner 2 to corner 6, towards -x, and t from corner 2 to corner 1, up
        // the slope.
        for (const auto& c : corners) {
            const Vector3 want = ProjectToTextureCoord(pm, bounds.corner(c.corner));
            const auto [u, v] = Apply(h, c.s, c.t);
            EXPECT_NEAR(u, want.x, 1e-5f) << "eye " << eye << " corner " << c.corner;
            EXPECT_NEAR(v, want.y, 1e-5f) << "eye " << eye << " corner " << c.corner;
            EXPECT_GT(want.x, 0.0f);
            EXPECT_LT(want.x, 1.0f);
        }
    }
}

TEST(PanelFrame, ViewerPositionsInPanelCoordinates) {
    const Matrix4x4 inverse = InversePanelFrame(DefaultDeviceBodyBounds());
    const Vector4 origin = Transform(inverse, {0, 0, 0, 1});
    EXPECT_NEAR(origin.x * 1000, 0.0f, 1e-3f);
    // The centre is 0.0684558 m up and 0.0684559 m back, and the root of the summed squares is
    // 0.0968112 m. All of it falls on the panel's y axis because the panel leans back at 45
    // degrees.
    EXPECT_NEAR(origin.y * 1000, -96.8112f, 1e-3f);
    EXPECT_NEAR(origin.z * 1000, 0.0f, 1e-3f);
    const Vector3 c = DefaultDeviceBodyBounds().centre();
    const Vector4 centre = Transform(inverse, {c.x, c.y, c.z, 1});
    EXPECT_NEAR(centre.x, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.y, 0.0f, 1e-6f);
    EXPECT_NEAR(centre.z, 0.0f, 1e-6f);
    // x of the panel frame grows towards -x of the tracking space.
    const Vector4 left = Transform(inverse, {c.x - 0.1f, c.y, c.z, 1});
    EXPECT_NEAR(left.x, 0.1f, 1e-6f);
}

}  // namespace
}  // namespace vaxo::zorq::xr_compositor_if
