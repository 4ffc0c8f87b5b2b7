// Moving-average smoother and the face-model fit with its scrambled parameter file.
#include "face_pose_solver.hpp"
#include "move_ave_smoother.hpp"
#include "scripted_face_vision.hpp"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include <vision/qmien.hpp>

#include <cmath>
#include <filesystem>

namespace {

using morvd::xr::FacePoseSolver;
using morvd::xr::MoveAveSmoother;

// One smoother run: after inputs[i] is filtered, the result must equal expected[i], so both lists
// need the same length.
struct SmootherCase {
    int window;
    // Both limits decide which older values still count. With a static threshold of 1.5, the
    // inputs 1, 2, 4 give 1, 1.5, 4, because 4 lies 2 away from its neighbour and stands alone.
    // With a jump threshold of 0.5, the step from 1 to 2 is too large and the output is the raw 2.
    float staticThreshold, jumpThreshold;
    std::vector<float> inputs, expected;
};

TEST(MoveAveSmoother, AveragesTheNewestRunOfCloseValues) {
    // In the first row the window of 3 drops the oldest value: the fourth output is (2 + 3 + 4) /
    // 3 = 3. In the last row no difference can be below -1, so nothing is averaged.
    const SmootherCase cases[] = {
        {3, 10, 100, {1, 2, 3, 4}, {1, 1.5f, 2, 3}},
        {100, 10, 0.5f, {1, 2}, {1, 2}},
        {100, 1.5f, 100, {1, 2, 4}, {1, 1.5f, 4}},
        {100, -1, 100, {1, 2, 3}, {1, 2, 3}},
    };
    for (const SmootherCase& c : cases) {
        MoveAveSmoother s;
        // setParam takes a pointer, and the index decides its type here: an int for 0, floats for
        // 1 and 2.
        s.setParam(0, &c.window);
        s.setParam(1, &c.staticThreshold);
        s.setParam(2, &c.jumpThreshold);
        s.resetChannels(2);
        for (std::size_t i = 0; i < c.inputs.size(); ++i) {
            EXPECT_FLOAT_EQ(s.filter(c.inputs[i], 1), c.expected[i]) << "window " << c.window << " input " << i;
        }
        // Only channel 1 was fed, so an empty channel 0 shows that the channels keep separate
        // histories.
        EXPECT_TRUE(s.histories[0].empty());
    }
}

// A negative threshold draws an error message but is stored all the same, so setParam warns
// without rejecting. The text is compared exactly, double space included.
TEST(MoveAveSmoother, NegativeStaticThresholdIsReported) {
    MoveAveSmoother s;
    const float negative = -0.5f;
    testing::internal::CaptureStderr();
    s.setParam(1, &negative);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ERROR] staticTHOLD value should  '>0' \n");
    EXPECT_FLOAT_EQ(s.staticTHOLD, -0.5f);
}

TEST(ParameterFile, ScramblingRoundTripsAndShortLastWordIsZeroExtended) {
    const std::string plain = "0123456789";
    // Ten bytes are two whole 4-byte words and half of a third. Descrambling fills that half with
    // zeros, which is why 12 bytes come back.
    const std::string stored = morvd::xr::ScrambleBytes(plain).substr(0, 10);
    const std::string back = morvd::xr::DescrambleBytes(stored);
    ASSERT_EQ(back.size(), 12u);
    EXPECT_EQ(back.substr(0, 8), "01234567");
    // The third stored word lost its high bytes: the plain high bytes are those of word 2.
    EXPECT_EQ(back.substr(10, 2), stored.substr(6, 2));
}

TEST(FacePoseSolver, SubsetsListTheirLandmarks) {
    EXPECT_EQ(morvd::xr::LandmarkSubset(0).size(), 70u);
    // A negative subset number selects all the landmarks, as 0 does, while a number past the last
    // subset gives an empty list.
    EXPECT_EQ(morvd::xr::LandmarkSubset(-3).size(), 70u);
    EXPECT_EQ(morvd::xr::LandmarkSubset(1).size(), 39u);
    const std::vector<int> eyes = morvd::xr::LandmarkSubset(2);
    ASSERT_EQ(eyes.size(), 12u);
    EXPECT_EQ(eyes.front(), 36);
    EXPECT_EQ(eyes.back(), 47);
    EXPECT_EQ(morvd::xr::LandmarkSubset(3).size(), 21u);
    EXPECT_EQ(morvd::xr::LandmarkSubset(4).size(), 31u);
    EXPECT_EQ(morvd::xr::LandmarkSubset(5).size(), 20u);
    EXPECT_TRUE(morvd::xr::LandmarkSubset(6).empty());
}

class FitFixture : public testing::Test {
protected:
    void SetUp() override {
        path_ = tracking_test::UniqueTempPath("param");
        // The file's model has its eyes 60 apart; loading it for an eye distance of 65 must
        // therefore scale it by 65 / 60.
        tracking_test::WriteParameterFile(path_, 60.0f);
        k_ = cv::Matx33d(800, 0, 280, 0, 800, 235, 0, 0, 1);
    }
    void TearDown() override { std::filesystem::remove(path_); }

    // The landmarks of the model seen at translation t without rotation, in crop fractions.
    morvd::xr::FaceAlignResult Observe(const FacePoseSolver& s, const cv::Vec3d& t) const {
        std::vector<cv::Point2d> image;
        std::vector<cv::Point3d> model(s.model.begin(), s.model.end());
        cv::projectPoints(model, cv::Vec3d(0, 0, 0), t, k_, cv::noArray(), image);
        morvd::xr::FaceAlignResult r;
        r.width = 560;
        r.height = 470;
        for (int i = 0; i < 70; ++i) {
            // Undoes the crop: the origin (44, 2) is subtracted, then the crop size divides. For
            // the translation (30, -20, 600), the model's origin projects to x = 800 * 30 / 600 +
            // 280 = 320, stored as (320 - 44) / 560 = 0.493. The numbers must match the crop
            // origin given to load, or the fit would be shifted.
            r.landmarks[i] = {i, static_cast<float>((image[i].x - 44) / 560), static_cast<float>((image[i].y - 2) / 470)};
        }
        return r;
    }

    std::string path_;
    cv::Matx33d k_;
};

TEST_F(FitFixture, ModelIsScaledToTheEyeDistanceAndCentredWithYAndZFlipped) {
    FacePoseSolver s;
    testing::internal::CaptureStdout();
    s.load(path_, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    // load prints the scale it applied, about 1.0833; std::stod throws if the output does not
    // start with a number.
    EXPECT_NEAR(std::stod(printed), 65.0 / 60.0, 1e-5);
    ASSERT_EQ(s.model.size(), 70u);
    cv::Point3f a(0, 0, 0), b(0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        a += s.model[36 + i];
        b += s.model[42 + i];
    }
    a *= 1.0f / 6;
    b *= 1.0f / 6;
    EXPECT_NEAR(cv::norm(b - a), 65.0, 1e-4);
    EXPECT_NEAR((a + b).x, 0.0, 1e-4);
    // Point 0 was (-36, -30, -5) before scaling: y and z change sign about the eye midpoint (y -20).
    EXPECT_NEAR(s.model[0].y, -(-30 + 20) * 65.0 / 60.0, 1e-4);
    // The z of -5 only changes sign and is scaled, to about 5.417.
    EXPECT_NEAR(s.model[0].z, 5 * 65.0 / 60.0, 1e-4);
}

TEST_F(FitFixture, SolveRecoversTheTranslationAndUsesTheGuessOnlyWhenValid) {
    FacePoseSolver s;
    testing::internal::CaptureStdout();
    s.load(path_, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 0);
    testing::internal::GetCapturedStdout();
    const cv::Vec3d truth(30, -20, 600);
    const morvd::xr::FaceAlignResult face = Observe(s, truth);
    const auto first = s.solve(face, true);
    EXPECT_NEAR(first[0], truth[0], 0.5);
    EXPECT_NEAR(first[1], truth[1], 0.5);
    EXPECT_NEAR(first[2], truth[2], 1.0);
    const auto again = s.solve(face, true);  // guess still clear: starts from (0, 0, 500) again
    // Exact equality is intended: the same input from the same starting point must give the same
    // result, so the first solve leaves no trace in the second.
    EXPECT_EQ(first, again);

    s.distanceCorrection = false;
    s.scaleX = 2;
    s.scaleZ = 0.5f;
    // From here the solver may start from its guess; the scales then act on the fitted
    // translation, so x goes from 30 to 60 and z from 600 to 300.
    s.guessValid = true;
    const auto scaled = s.solve(face, true);
    EXPECT_NEAR(scaled[0], 2 * truth[0], 1.0);
    EXPECT_NEAR(scaled[2], 0.5 * truth[2], 1.0);
}

TEST_F(FitFixture, GeneratedFaceModelIsAWholeUprightFaceThatTheFitSolves) {
    FacePoseSolver s;
    testing::internal::CaptureStdout();
    s.load(FACE_MODEL_FILE, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.model.size(), 70u);
    // After loading y points down and z away from the camera: the chin below the eyes, the nose
    // tip nearer than the eye corners, the ears behind, the two halves mirror images.
    EXPECT_GT(s.model[8].y, s.model[57].y);
    EXPECT_GT(s.model[57].y, s.model[33].y);
    EXPECT_LT(s.model[30].z, s.model[39].z);
    EXPECT_GT(s.model[0].z, s.model[36].z);
    // Loading centres the model between the eyes, so mirrored outer corners have opposite x.
    EXPECT_NEAR(s.model[36].x, -s.model[45].x, 1e-3);
    EXPECT_NEAR(cv::norm(s.model[69] - s.model[68]), 65.0, 1e-3);  // the eye centres
    const cv::Vec3d truth(-40, 25, 550);
    const auto fitted = s.solve(Observe(s, truth), true);
    EXPECT_NEAR(fitted[0], truth[0], 0.5);
    EXPECT_NEAR(fitted[2], truth[2], 1.0);
}

// The model's eyes, nose and mouth carry the proportions of the classic engine's face frame:
// seen from the front they give the frame no roll, pitch or yaw, and turned they give the turn.
TEST_F(FitFixture, GeneratedFaceModelAgreesWithTheFaceFrameOfItsKeyParts) {
    FacePoseSolver s;
    testing::internal::CaptureStdout();
    s.load(FACE_MODEL_FILE, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(s.model.size(), 70u);
    struct Case {
        double yaw;  // radians, turning the model about the vertical axis
        float expectedYaw;
    };
    for (const Case& c : {Case{0, 0}, Case{0.3, 0.3f}, Case{-0.3, -0.3f}}) {
        // Orthographic view, 3 pixels per millimetre, in a 640 x 480 image; y already points down.
        auto image = [&](int i) {
            const cv::Point3f& p = s.model[static_cast<size_t>(i)];
            // Turns the point about the vertical axis, leaving y alone. At yaw 0.3 a point with x
            // 32.5 and z 0 moves to x 31.05, which is (320 + 93.1) / 640 = 0.646 of the width.
            const double x = p.x * std::cos(c.yaw) + p.z * std::sin(c.yaw);
            return cv::Point2f(static_cast<float>((320 + 3 * x) / 640), static_cast<float>((240 + 3 * p.y) / 480));
        };
        auto mean = [&](int a, int b) { return (image(a) + image(b)) * 0.5f; };
        // The order matters, since the loop below numbers the parts 1 to 4: the two eye centres,
        // each the midpoint of its corners, then nose tip and mouth.
        const cv::Point2f key[4] = {mean(36, 39), mean(42, 45), image(30), image(62)};
        qMienPartRecord parts[4];
        for (int k = 0; k < 4; ++k) parts[k] = {k + 1, key[k].x, key[k].y, 0};
        const float box[4] = {0, 0, 1, 1};
        float angles[3], frame[8];
        ASSERT_EQ(qMienEstimateFaceFrame(640, 480, box, parts, 4, angles, frame), kMienSuccess);
        EXPECT_NEAR(angles[0], 0, 0.01) << c.yaw;
        EXPECT_NEAR(angles[1], 0, 0.03) << c.yaw;
        // Only the size of the yaw is compared, so this check does not fix the sign convention of
        // the turn.
        EXPECT_NEAR(std::fabs(angles[2]), std::fabs(c.expectedYaw), 0.06) << c.yaw;
    }
}

TEST_F(FitFixture, MissingParameterFileFailsTheLoadAndARetryStartsAfresh) {
    FacePoseSolver s;
    std::string text;
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvd::xr::readScrambledFile(path_ + ".missing", text), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fopen"), std::string::npos);
    EXPECT_THROW(s.load(path_ + ".missing", k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1),
                 std::runtime_error);
    s.load(path_, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1);
    const std::size_t points = s.model.size();
    s.load(path_, k_, cv::Mat::zeros(1, 5, CV_64F), 44, 2, 65.0f, true, 1);
    // A second load on the same solver must replace the points; appending them would double the
    // count.
    EXPECT_EQ(s.model.size(), points);
}

}  // namespace
