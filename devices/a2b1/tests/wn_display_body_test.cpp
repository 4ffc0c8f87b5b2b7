// The MORV-B1 view poses: orientations and frusta from the display body, for both lens-shift
// settings, and the matrix helpers under them.
#include <a2b1/wn/wn_cdc_notify.hpp>
#include <a2b1/wn/wn_display_body.hpp>

#include <a2b1_testing/wn_test_names.hpp>

#include <gtest/gtest.h>

#include <cmath>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::zorq::head_pose::HeadPose;

// Tests the view geometry from the bottom up: the matrix inverse, the panel's size, centre and
// corners, the camera orientation, and then the view poses that combine them. The last tests feed
// payloads to a WnCdcNotify and let exeHeadPoseProcess fill a HeadPose, comparing it with what
// WnDisplayBody gives for the same positions. Quaternions are in x, y, z, w order and compared
// component by component, so a negated quaternion fails although it is the same rotation.
void expectQuaternion(const Quaternion& q, const Quaternion& expected, float tolerance = 1e-4f) {
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(q[k], expected[k], tolerance) << k;
}

TEST(WnMatrix4, InverseTimesMatrixIsTheIdentity) {
    // Matrices are row by row, with translation at indices 3, 7 and 11. The last case has a bottom
    // row other than 0, 0, 0, 1, so an inverse that assumes a rigid or affine transform would fail
    // on it.
    const Matrix4 cases[] = {
        kIdentityMatrix4,
        {2, 0, 0, 1, 0, 3, 0, 2, 0, 0, 4, 3, 0, 0, 0, 1},
        {0.36f, -0.48f, 0.8f, 0.1f, 0.8f, 0.6f, 0.0f, -0.2f, -0.48f, 0.64f, 0.6f, 0.3f, 0, 0, 0, 1},
        {1, 2, 3, 4, 0, 1, 4, 5, 2, 0, 1, 3, 1, 1, 0, 2},
    };
    for (const auto& m : cases) {
        const Matrix4 inv = invertMatrix4(m);
        for (int c = 0; c < 4; ++c) {
            // Picks column c of the inverse out of the row-major array; multiplied by m, it must
            // give column c of the identity.
            const auto column = multiplyMatrix4Vector4(m, {inv[c], inv[4 + c], inv[8 + c], inv[12 + c]});
            for (int r = 0; r < 4; ++r) EXPECT_NEAR(column[r], r == c ? 1.0f : 0.0f, 1e-5f);
        }
    }
}

TEST(WnDisplayBody, BodyOfTheTiltedPanel) {
    const WnDisplayBody body;
    // The panel is 0.13608 long and tilted by 0.43633232 rad, which is 25 degrees. That gives a
    // height of about 0.1233 and a depth of about 0.0575, and the centre lies at half of each.
    const float h = 0.13608f * std::cos(0.43633232f), d = 0.13608f * std::sin(0.43633232f);
    EXPECT_NEAR(body.size[1], h, 1e-7f);
    EXPECT_NEAR(body.size[2], d, 1e-7f);
    EXPECT_NEAR(body.centre[1], 0.06167f, 1e-5f);
    EXPECT_NEAR(body.centre[2], 0.02875f, 1e-5f);
    // Corner 2 is on the lower edge at z = 0 and corner 5 on the upper edge, on the opposite side
    // in x; the frustum tests rely on this numbering.
    EXPECT_EQ(body.corners[2], (Vector3{0.03402f, 0.0f, 0.0f}));
    EXPECT_EQ(body.corners[5], (Vector3{-0.03402f, h, d}));
}

TEST(WnDisplayBody, LensShiftFixesTheOrientationWhateverThePosition) {
    const WnDisplayBody body(true);
    for (const Vector3& eye : {Vector3{0.0f, 0.27f, -0.42f}, Vector3{0.2f, 0.5f, -0.1f}, Vector3{-0.3f, 0.0f, -0.6f}}) {
        // A turn of 25 degrees about x, the panel's tilt: sin(12.5°) = 0.2164 and cos(12.5°) =
        // 0.9763. With lens shift the view stays square to the panel and eye movement goes into
        // the frustum instead.
        expectQuaternion(body.makeViewPose(eye, body.centre).orientation, {0.2164f, 0.0f, 0.0f, 0.9763f});
    }
}

TEST(WnCameraOrientation, StraightAheadBehindAndSideways) {
    const WnDisplayBody body(false);
    const Vector3 c = body.centre;
    // An eye on the -z side looking towards +z is the unrotated case; from the other side it takes
    // a half turn about y.
    expectQuaternion(calculateCameraOrientation({c[0], c[1], c[2] - 0.5f}, c), {0, 0, 0, 1});
    expectQuaternion(calculateCameraOrientation({c[0], c[1], c[2] + 0.5f}, c), {0, 1, 0, 0});
    // Looking along +x: a quarter turn about +y.
    const float s = std::sqrt(0.5f);
    expectQuaternion(calculateCameraOrientation({c[0] - 1.0f, c[1], c[2]}, c), {0, s, 0, s});
}

TEST(WnDisplayBody, CentredEyeSeesASymmetricFrustumWithoutLensShift) {
    const WnDisplayBody body(false);
    const Vector3 eye{0.0f, body.centre[1], body.centre[2] - 0.5f};
    const WnViewPose pose = body.makeViewPose(eye, body.centre);
    // The angles are in radians, ordered left, right, up, down, with left and down negative.
    EXPECT_NEAR(pose.fov[0], -pose.fov[1], 1e-6f);
    EXPECT_LT(pose.fov[0], 0.0f);
    EXPECT_GT(pose.fov[2], 0.0f);
    EXPECT_LT(pose.fov[3], 0.0f);
    // The half-width of the panel seen from 0.5 m.
    EXPECT_NEAR(pose.fov[1], std::atan(0.03402f / (0.5f - body.centre[2])), 1e-4f);
}

TEST(WnDisplayBody, LensShiftFrustumSpansThePanelFace) {
    const WnDisplayBody body(true);
    // This eye lies 0.5 from the centre along the panel's normal: the offset (0, 0.2113, -0.4532)
    // is 0.5 times (0, sin 25°, -cos 25°). That is why up and down are equal here as well as left
    // and right.
    const WnViewPose pose = body.makeViewPose({0.0f, 0.27297f, -0.42440f}, body.centre);
    // Corner 2 (x +half-width) on the left, corner 5 (x -half-width) on the right; the lower
    // edge below the view axis, the upper one above it.
    EXPECT_NEAR(pose.fov[0], -pose.fov[1], 1e-4f);
    EXPECT_LT(pose.fov[0], pose.fov[1]);
    EXPECT_NEAR(pose.fov[2], -pose.fov[3], 1e-4f);
    EXPECT_GT(pose.fov[2], 0.0f);
}

class WnHeadPoseProcess : public ::testing::Test {
protected:
    WnHeadPoseProcess() : notifier(testing::UniqueEventName("wn-geometry")) {
        const WnDisplayBody body;
        // Uses the same height and depth as the body the tests compare with; the identity matrix
        // adds no rotation or offset of its own.
        notifier.SetGeometry(body.size[1], body.size[2], kIdentityMatrix4);
    }
    WnCdcNotify notifier;
};

TEST_F(WnHeadPoseProcess, TrackedPoseGetsOrientationsAndFrusta) {
    notifier.Apply(PosePayload{0, -520, 8000, 0, 520, 8000, 1, 2});
    HeadPose pose;
    ASSERT_TRUE(exeHeadPoseProcess(&notifier, false, pose));
    ASSERT_EQ(pose.tracked, 1);
    // Must have the same lens-shift setting as the false passed to exeHeadPoseProcess, or the
    // orientations would differ.
    const WnDisplayBody body(false);
    for (int v = 0; v < 3; ++v) {
        const auto& view = pose.views[v];
        const Vector3 position{view.position[0], view.position[1], view.position[2]};
        // The expected pose starts from the position the process itself wrote, so this loop checks
        // orientations and frusta but not the positions.
        const WnViewPose expected = body.makeViewPose(position, body.centre);
        for (int k = 0; k < 4; ++k) {
            EXPECT_FLOAT_EQ(view.orientation[k], expected.orientation[k]);
            EXPECT_FLOAT_EQ(view.fov[k], expected.fov[k]);
        }
    }
    // The eyes sit left and right of the centre, so they turn opposite ways about y.
    EXPECT_LT(pose.views[1].orientation[1] * pose.views[2].orientation[1], 0.0f);
}

TEST_F(WnHeadPoseProcess, UntrackedPoseKeepsThePreviousViews) {
    notifier.Apply(PosePayload{0, -520, 8000, 0, 520, 8000, 1, 2});
    HeadPose pose;
    exeHeadPoseProcess(&notifier, false, pose);
    // The same record is passed in again below, so a copy is needed to tell kept views from
    // rewritten ones.
    const HeadPose tracked = pose;
    // The second eye's three coordinates are all zero, which makes the whole pose untracked, even
    // though the first eye is still good.
    notifier.Apply(PosePayload{0, -520, 8000, 0, 0, 0, 3, 4});
    exeHeadPoseProcess(&notifier, false, pose);
    EXPECT_EQ(pose.tracked, 0);
    for (int v = 0; v < 3; ++v) {
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pose.views[v].orientation[k], tracked.views[v].orientation[k]);
            EXPECT_EQ(pose.views[v].fov[k], tracked.views[v].fov[k]);
        }
        for (int k = 0; k < 3; ++k) EXPECT_EQ(pose.views[v].position[k], tracked.views[v].position[k]);
    }
}

TEST(WnHeadPoseProcessWithoutNotifier, LeavesTheRecordAlone) {
    HeadPose pose;
    // A marker value that would reveal any write to the views; a missing notifier still counts as
    // success.
    pose.views[1].position[0] = 0.5f;
    EXPECT_TRUE(exeHeadPoseProcess(nullptr, true, pose));
    EXPECT_EQ(pose.views[1].position[0], 0.5f);
    EXPECT_EQ(pose.tracked, 0);
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
