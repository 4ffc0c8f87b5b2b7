// The object-detector trackers and their validation on designed detector and landmark outputs.
#include "face_geometry.hpp"
#include "object_detector_trackers.hpp"
#include "scripted_face_vision.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using morvd::xr::DeepPartsAlignTrackerDictSwitch;
using morvd::xr::FaceAlignResult;
using morvd::xr::TrackerParams;
using tracking_test::Box;
using tracking_test::FrontalFace;

constexpr int kW = 640, kH = 480;

// Built from default settings and returned by value, so a test can change thresholds in its own
// copy without affecting the others.
TrackerParams NodeParams() {
    TrackerParams p = morvd::xr::MakeTrackerParams(morvd::xr::TrackerCoreSettings{});
    return p;
}

// GoogleTest builds a new fixture for every test, so mode, tracking state and edited parameters do
// not carry over. Tests script what the detector and landmark network return, then step the
// tracker with frame().
class DictSwitchFixture : public testing::Test {
protected:
    DictSwitchFixture() : image_(static_cast<std::size_t>(kW) * kH, 0) {
        // GoogleTest allows one capture per stream at a time, so both captures must be closed
        // before frame() opens its own.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        tracker_ = std::make_unique<DeepPartsAlignTrackerDictSwitch>(vision_, "detnet", "d.so", "lmknet-b", "b.so",
                                                                     "lmknet-a", "a.so", true);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
    }

    // One frame as the pipeline runs it; what it printed.
    std::string frame() {
        testing::internal::CaptureStdout();
        // A frame can run both steps: when track() loses the face, detect() follows on the same
        // image, and result_ then holds what detection left there.
        if (tracker_->isTracking()) {
            tracker_->track(image_.data(), kW, kH, result_, params_);
            if (!tracker_->isTracking()) tracker_->detect(image_.data(), kW, kH, result_, params_);
        } else {
            tracker_->detect(image_.data(), kW, kH, result_, params_);
        }
        return testing::internal::GetCapturedStdout();
    }

    // Sets the detector box and the landmarks to the same face; a test that wants them to disagree
    // assigns vision_ directly.
    void showFace(float cx, float cy, float size, float eyeScore = 0.9f) {
        vision_.objects = {Box(cx, cy, size)};
        vision_.parts = FrontalFace(cx, cy, size, eyeScore);
    }

    // Declared before tracker_, which is built on it, so it is destroyed after the tracker.
    tracking_test::ScriptedFaceVision vision_;
    std::vector<std::uint8_t> image_;
    std::unique_ptr<DeepPartsAlignTrackerDictSwitch> tracker_;
    FaceAlignResult result_;
    TrackerParams params_ = NodeParams();
};

TEST_F(DictSwitchFixture, TrackingStartsOnTheSecondAcceptedDetectionAndReportsFromTheTrackStep) {
    EXPECT_EQ(vision_.handles.size(), 4u);  // plain landmark model, detector, normal and mask models
    frame();
    EXPECT_EQ(result_.code, morvd::xr::kNoCandidate);

    showFace(320, 240, 160);
    frame();
    EXPECT_EQ(result_.code, morvd::xr::kAccepted);
    EXPECT_FALSE(tracker_->isTracking());
    EXPECT_NE(frame().find("*** Start tracking ***"), std::string::npos);
    EXPECT_TRUE(tracker_->isTracking());
    // Tracking is on by now, so this third frame with a face goes through track() instead of
    // detect().
    frame();
    EXPECT_EQ(result_.code, morvd::xr::kTracked);
    EXPECT_TRUE(tracker_->isTracking());
    EXPECT_EQ(vision_.landmarkModelsUsed.back(), "lmknet-b");
    // The track step's landmark box is the last face grown by 15 % around its centre.
    const qLumo::_QLumoFaceBox& roi = vision_.landmarkBoxes.back();
    EXPECT_NEAR(roi.x + roi.width / 2, 320, 2);
    EXPECT_NEAR(roi.width / roi.height, 1 / 1.05, 0.02);
    // Four frames have run, one step each: the empty one, two detections and one track. The frame
    // without a face counts too.
    EXPECT_EQ(result_.stepCount, 4u);
}

TEST_F(DictSwitchFixture, CandidateOrderFollowsTheMode) {
    // The larger face off centre, the smaller one at the centre.
    const auto run = [&](int mode) {
        tracker_->setMode(mode);
        // Forces the next frame() into detect(), where the candidates are ordered.
        tracker_->setTracking(false);
        vision_.objects = {Box(320, 240, 100), Box(120, 120, 180)};
        vision_.parts = FrontalFace(320, 240, 100, 0.9f);
        frame();
        return vision_.landmarkBoxes.back();
    };
    // Mode 1 takes the largest face, 180 wide though off centre; mode 2 takes the one at the image
    // centre, 320, 240, though it is only 100 wide.
    EXPECT_FLOAT_EQ(run(1).width, 180);
    EXPECT_FLOAT_EQ(run(2).width, 100);
}

TEST_F(DictSwitchFixture, CandidatesBelowTheCalibratedScoreAreNeverChosen) {
    // A large weak box (a false face of the trained detector) beside a smaller confident face.
    qLumo::_QLumoObject weak = Box(120, 120, 300);
    // The largest float below the limit, so the test fails if the comparison is loosened by even
    // one step.
    weak.score = std::nextafter(morvd::xr::kFaceCandidateScore, 0.0f);
    // In mode 1 the weak box would win on size, 300 against 100, if its score did not rule it out
    // first.
    for (int mode : {1, 2}) {
        tracker_->setMode(mode);
        tracker_->setTracking(false);
        vision_.objects = {weak, Box(320, 240, 100)};
        vision_.parts = FrontalFace(320, 240, 100, 0.9f);
        frame();
        EXPECT_FLOAT_EQ(vision_.landmarkBoxes.back().width, 100) << "mode " << mode;
    }
    // Only weak candidates: no face candidate at all.
    vision_.landmarkBoxes.clear();
    vision_.objects = {weak};
    tracker_->setTracking(false);
    frame();
    // The list was cleared just before this frame, so being empty means the landmark network was
    // not asked at all.
    EXPECT_TRUE(vision_.landmarkBoxes.empty());
    EXPECT_EQ(result_.code, morvd::xr::kNoCandidate);
}

TEST_F(DictSwitchFixture, RestartSkipsTheLastFaceOnlyWhenAnotherIsInView) {
    showFace(200, 240, 150);
    frame();
    frame();
    ASSERT_TRUE(tracker_->isTracking());
    // setRestart() marks the last face to be passed over, and setTracking(false) makes the next
    // frame detect; the test needs both.
    tracker_->setRestart();
    tracker_->setTracking(false);
    frame();  // one face in view: detected again
    // Left edge of the same face: 200 - 150 / 2 = 125.
    EXPECT_FLOAT_EQ(vision_.landmarkBoxes.back().x, 125);
    tracker_->setRestart();
    tracker_->setTracking(false);
    vision_.objects = {Box(200, 240, 150), Box(450, 240, 120)};  // the last face listed first
    frame();
    // 450 - 120 / 2 = 390, the other face, although the last one is both larger and listed first.
    EXPECT_FLOAT_EQ(vision_.landmarkBoxes.back().x, 390);
}

// The mask score is judged after the landmarks of a frame are computed, so a switch shows in the
// model used one frame later, in both directions.
TEST_F(DictSwitchFixture, DefinitiveMaskScoreSwitchesTheModelForTheNextRun) {
    showFace(320, 240, 160);
    vision_.maskScore = 0.995f;
    const std::string printed = frame();
    EXPECT_NE(printed.find("=== Mode Switch === : Normal to Mask by definitive condition 0.990000 <= 0.995000"),
              std::string::npos);
    EXPECT_EQ(vision_.landmarkModelsUsed.back(), "lmknet-b");
    EXPECT_FALSE(result_.maskModel);  // these landmarks still came from the normal model
    frame();
    EXPECT_EQ(vision_.landmarkModelsUsed.back(), "lmknet-a");
    EXPECT_TRUE(result_.maskModel);
    vision_.maskScore = 0.4f;
    EXPECT_NE(frame().find("Mask to Normal by definitive condition 0.500000 > 0.400000"), std::string::npos);
    frame();
    EXPECT_EQ(vision_.landmarkModelsUsed.back(), "lmknet-b");
}

TEST_F(DictSwitchFixture, WeakRulesNeedTheirFrameCount) {
    // The score 0.85 used below lies between this weak limit and the definitive 0.99, so only the
    // counting rule can cause the switch.
    params_.weakNormalToMask = 0.8f;
    params_.normalToMaskFrames = 3;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(tracker_->switchMode(0.85f, false, params_));
    EXPECT_TRUE(tracker_->switchMode(0.85f, false, params_));
    // The switch leaves the counter at zero, so frames already counted are not carried into a
    // later switch.
    EXPECT_EQ(tracker_->switchCount, 0);
}

struct ConfidenceCase {
    float centreY;  // pixels
    float eyeScore;
    bool keepsTracking;
    std::int32_t code;
};

// A third of 480 rows is 160, so a centre at 150 is in the upper part and one at 300 is below it.
// An eye score of 0.5 passes at 150 but fails at 300, where 0.65 is enough; 0.25 fails even at
// 150.
TEST_F(DictSwitchFixture, TrackingConfidenceIsLowerInTheUpperThirdOfTheImage) {
    const ConfidenceCase cases[] = {
        {300, 0.5f, false, morvd::xr::kLowConfidence},
        {150, 0.5f, true, morvd::xr::kTracked},
        {150, 0.25f, false, morvd::xr::kLowConfidence},
        {300, 0.65f, true, morvd::xr::kTracked},
    };
    for (const ConfidenceCase& c : cases) {
        showFace(320, c.centreY, 140);
        // An earlier case may have left tracking on; each case has to start again with two
        // accepted detections.
        tracker_->setTracking(false);
        frame();
        frame();
        ASSERT_TRUE(tracker_->isTracking());
        // Tracking was started with the default eye score of 0.9. Only the landmarks change here,
        // so the following track step is what meets the case's score.
        vision_.parts = FrontalFace(320, c.centreY, 140, c.eyeScore);
        frame();
        EXPECT_EQ(tracker_->isTracking(), c.keepsTracking) << c.centreY << " " << c.eyeScore;
        // After a lost track, frame() has already run detection, so the code no longer belongs to
        // the track step and is not compared.
        if (c.keepsTracking) {
            EXPECT_EQ(result_.code, c.code);
        }
    }
}

TEST(ObjectDetectorTracker, DetectAsksForLandmarksOnlyForACentredFace) {
    tracking_test::ScriptedFaceVision vision;
    testing::internal::CaptureStderr();
    morvd::xr::DeepPartsAlignTrackerSOD tracker(vision, "detnet", "d.so", "lmknet-b", "b.so", true, kW, kH);
    testing::internal::GetCapturedStderr();
    TrackerParams p = NodeParams();
    // 0.25 of 640 is column 160: the face centred at 100 falls outside, the one at 320 inside.
    p.centreMinX = 0.25f;  // a window that the left edge of the image lies outside
    const std::vector<std::uint8_t> image(static_cast<std::size_t>(kW) * kH, 0);
    struct Case {
        const char* what;
        std::vector<qLumo::_QLumoObject> objects;
        std::int32_t code;
        std::size_t landmarkCalls;
        bool tracking;
        const char* printed;
    };
    // One tracker runs all rows in order, and the last row relies on the acceptance in the row
    // before it. An empty text is found in any output, so those rows do not check the printout.
    const Case cases[] = {
        {"nothing found", {}, morvd::xr::kNoCandidate, 0, false, ""},
        {"face left of the window", {Box(100, 240, 150)}, morvd::xr::kTracked, 0, false, "*** Not Center. ***"},
        {"centred face", {Box(320, 240, 200)}, morvd::xr::kAccepted, 1, false, ""},
        // As in every tracker, the second accepted detection in a row starts tracking.
        {"centred face again", {Box(320, 240, 200)}, morvd::xr::kAccepted, 1, true, "*** Start tracking ***"},
    };
    for (const Case& c : cases) {
        vision.objects = c.objects;
        vision.parts = FrontalFace(320, 240, 200, 0.9f);
        vision.landmarkBoxes.clear();
        FaceAlignResult r;
        // Preset to a code other than kNoCandidate, so the first row shows that detect() really
        // writes its result.
        r.code = morvd::xr::kTracked;
        testing::internal::CaptureStdout();
        // The return value is 0 even when no face is found; the outcome is in r.code.
        EXPECT_EQ(tracker.detect(image.data(), kW, kH, r, p), 0) << c.what;
        EXPECT_NE(testing::internal::GetCapturedStdout().find(c.printed), std::string::npos) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(vision.landmarkBoxes.size(), c.landmarkCalls) << c.what;
        EXPECT_EQ(tracker.isTracking(), c.tracking) << c.what;
        EXPECT_EQ(r.tracking, c.tracking ? 1 : 0) << c.what;
        EXPECT_EQ(r.width, kW);
    }
    // The landmark box is the detected one, and the box is kept for the overlay.
    ASSERT_EQ(vision.landmarkBoxes.size(), 1u);
    EXPECT_NEAR(vision.landmarkBoxes[0].x + vision.landmarkBoxes[0].width / 2, 320, 1);
}

// Validation goes on after the first failure: both messages are printed, and the size test, coming
// after the confidence test, leaves its code in the result.
TEST(TrackerValidation, LaterFailingTestGivesTheCodeAndHistoriesAreEmptied) {
    tracking_test::ScriptedFaceVision vision;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    morvd::xr::DeepPartsAlignTracker tracker(vision, "lmknet-c", "c.so", true);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    FaceAlignResult r;
    // No detect or track step runs here, so the image size, landmarks, centre and size that
    // validation works on are filled in by hand.
    r.width = kW;
    r.height = kH;
    const auto parts = FrontalFace(320, 300, 20, 0.1f);  // low confidence and too small
    morvd::xr::StoreLandmarks(parts, kW, kH, r);
    morvd::xr::calc_face_center(r);
    morvd::xr::calc_face_size(kW, kH, r);
    const TrackerParams p = NodeParams();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(morvd::xr::ValidateFaceResult(tracker, r, p, 1, parts, morvd::xr::SizeMessage::WithSize));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.code, morvd::xr::kTooSmall);
    EXPECT_NE(printed.find("*** stop tracking *** : low confidence (0.1)"), std::string::npos);
    EXPECT_NE(printed.find("*** stop tracking *** : too small face : X:"), std::string::npos);
    EXPECT_TRUE(tracker.widthHistory.empty());
}

TEST(FaceGeometry, SizeIsASquareOfTheLargerRotatedSpan) {
    FaceAlignResult r;
    // The index pattern visits the four corners of an upright rectangle, x 0.4 or 0.6 and y 0.3 or
    // 0.6, in fractions of the image.
    for (int i = 0; i < 70; ++i) {
        r.landmarks[i] = {i, 0.4f + 0.2f * static_cast<float>(i % 2), 0.3f + 0.3f * static_cast<float>((i / 2) % 2)};
    }
    morvd::xr::calc_face_center(r);
    morvd::xr::calc_face_size(640, 480, r);
    // The spans are 0.2 x 640 = 128 and 0.3 x 480 = 144 pixels. The larger gives the square's
    // side: 144 / 640 = 0.225 and 144 / 480 = 0.3.
    EXPECT_NEAR(r.faceWidth, 0.225f, 1e-5);
    EXPECT_NEAR(r.faceHeight, 0.3f, 1e-5);
}

TEST(FaceGeometry, FrontalFaceHasNoYawOrPitch) {
    FaceAlignResult r;
    // The last argument turns the face by 0.2 within the image plane, which must show up in roll
    // and leave yaw and pitch near zero.
    morvd::xr::StoreLandmarks(FrontalFace(320, 240, 160, 0.9f, 0.2f), kW, kH, r);
    ASSERT_EQ(morvd::xr::calc_face_pose(kW, kH, r), 0);
    EXPECT_NEAR(r.yaw, 0, 0.05);
    EXPECT_NEAR(r.pitch, 0, 0.05);
    EXPECT_NEAR(std::fabs(r.roll), 0.2, 0.02);  // the engine turns the other way
}

}  // namespace
