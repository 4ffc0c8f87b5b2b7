// The face tracker core: initialisation from the install folder, image preparation, the frame
// pipeline with smoothing, prediction and head position, and mode changes.
#include "object_detector_trackers.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/os/registry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace {

using morvd::xr::DeepPartsAlignTrackerDictSwitch;
using morvd::xr::TrackerCore;
using morvd::xr::TrackerCoreSettings;
using tracking_test::Box;
using tracking_test::FrontalFace;

// Gives each test its own install folder, registry file and tracker core driven by the scripted
// vision. Tests adjust `settings_` first, call init() once, then script `vision_` and step the
// core with frame().
class CoreFixture : public testing::Test {
protected:
    void SetUp() override {
        root_ = tracking_test::UniqueTempPath("install");
        const std::filesystem::path config = std::filesystem::path(root_) / "config";
        std::filesystem::create_directories(config / "param");
        // No library files are placed here: the scripted vision just records the module path and
        // opens nothing.
        std::filesystem::create_directories(config / "dict/dan/mod/win/x64/dan_tvm");
        tracking_test::WriteParameterFile((config / "param/param.bin").string());
        registry_ = root_ + ".ini";
        // Set before the write below, so that the install path goes into this test's own registry
        // file.
        setenv("ORVANE_REGISTRY_FILE", registry_.c_str(), 1);
        ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", root_ + "/"));
        settings_.imageWidth = 560;
        settings_.imageHeight = 470;
        // Focal length 1000 with the principal point at the middle of the 560 x 470 image, which
        // keeps the expected positions easy to work out by hand.
        const double k[9] = {1000, 0, 280, 0, 1000, 235, 0, 0, 1};
        std::copy(std::begin(k), std::end(k), settings_.cameraMatrix);
    }
    void TearDown() override {
        std::filesystem::remove_all(root_);
        std::filesystem::remove(registry_);
    }

    // Keeps what initialisation printed in `stdout_` and `stderr_` for the tests to search. Both
    // captures end here, because gtest allows one capture per stream at a time and frame() starts
    // its own.
    void init() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_TRUE(core_.InitializeTracker(settings_));
        stderr_ = testing::internal::GetCapturedStderr();
        stdout_ = testing::internal::GetCapturedStdout();
    }

    // Runs one flat grey frame; its content does not matter, as the detections come from
    // `vision_`. The result starts fresh on each call, so any value in it was written by the core
    // during that frame.
    morvd::xr::FaceTrackResult frame() {
        const cv::Mat image(470, 560, CV_8UC1, cv::Scalar(90));
        morvd::xr::FaceTrackResult out;
        testing::internal::CaptureStdout();
        core_.FaceDetection(image, &out);
        testing::internal::GetCapturedStdout();
        return out;
    }

    std::string root_, registry_, stdout_, stderr_;
    TrackerCoreSettings settings_;
    // Must stay declared before `core_`, which is constructed on it and keeps using it: tests
    // change the script between frames and the core sees the change. Members are destroyed in
    // reverse order, so the core also goes first.
    tracking_test::ScriptedFaceVision vision_;
    TrackerCore core_{vision_};
};

TEST_F(CoreFixture, ModelEightMakesTheMaskSwitchingTrackerFromTheInstallFolder) {
    settings_.objectDetectorVariant = 0;  // not looked at for model 8
    settings_.startCentreMode = 1;
    init();
    // The cast is the check on which tracker class was made; it yields null for any other kind.
    auto* tracker = dynamic_cast<DeepPartsAlignTrackerDictSwitch*>(core_.tracker.get());
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->mode, 2);
    EXPECT_NE(stdout_.find("DANX64:lmknet-b\n"), std::string::npos);
    EXPECT_NE(stdout_.find("init end.\n"), std::string::npos);
    const std::string dict = root_ + "/config/dict/";
    EXPECT_EQ(tracker->detectorContext().modulePath, dict + "sod/mod/win/x64/sod_tvm/libdetnet_win_x64_CPU.so");
    EXPECT_EQ(tracker->normalContext().modulePath, dict + "dan/mod/win/x64/dan_tvm/liblmknet-b_win_x64_CPU.so");
    EXPECT_EQ(tracker->maskContext().modelName, "lmknet-a");
    // One filter for each of the 70 landmarks, and two smoothing histories for each, hence 140.
    EXPECT_EQ(core_.kalman.size(), 70u);
    EXPECT_EQ(core_.smoother.histories.size(), 140u);
    EXPECT_EQ(core_.solvers[0].model.size(), 70u);
}

TEST_F(CoreFixture, OtherModelsMakeTheObjectDetectorOrThePlainTracker) {
    settings_.landmarkModel = 4;
    init();
    EXPECT_NE(dynamic_cast<morvd::xr::DeepPartsAlignTrackerSOD*>(core_.tracker.get()), nullptr);
    EXPECT_NE(stdout_.find("DANX64:lmknet-c\n"), std::string::npos);

    // A second core with its own vision, so that the failing model does not touch the fixture's.
    // The failed landmark network is printed but does not fail InitializeTracker; the core then
    // runs frames and finds no candidate.
    tracking_test::ScriptedFaceVision vision;
    TrackerCore plain(vision);
    settings_.landmarkModel = 1;
    settings_.objectDetectorVariant = 0;
    vision.failingModels = {"Dummy"};
    testing::internal::CaptureStdout();
    ASSERT_TRUE(plain.InitializeTracker(settings_));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("qLumo: [ERROR] DAN initialization failed"), std::string::npos);
    morvd::xr::FaceTrackResult out;
    plain.FaceDetection(cv::Mat(470, 560, CV_8UC1, cv::Scalar(0)), &out);
    EXPECT_EQ(out.code, morvd::xr::kNoCandidate);
    EXPECT_EQ(out.faceFound, 0);
}

TEST_F(CoreFixture, BlendModesAndContrastTablePrepareTheImage) {
    settings_.contrastTable = 1;  // filled at initialisation for gain 0
    init();
    struct Case {
        int mode;
        std::vector<int> frames, expected;
    };
    // With weight 0.5, mode 1 blends with the previous output: (200 + 100) / 2 = 150, then (50 +
    // 150) / 2 = 100. Mode 2 blends with the previous input instead: 150 again, then (50 + 200) /
    // 2 = 125.
    const Case cases[] = {{1, {100, 200, 50}, {100, 150, 100}}, {2, {100, 200, 50}, {100, 150, 125}}};
    for (const Case& c : cases) {
        // Dropping the held frame makes each case's first frame come out unblended, 100 staying
        // 100, instead of mixing with the case before.
        core_.blendA.release();
        morvd::xr::TrackerParams p = core_.params;
        // The settings switched the table on, and at gain 0 it would flatten every pixel and hide
        // the blending.
        p.contrastTable = false;
        p.blendMode = c.mode;
        p.blendWeight = 0.5f;
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            cv::Mat image(4, 4, CV_8UC1, cv::Scalar(c.frames[i]));
            testing::internal::CaptureStdout();
            core_.qMien_processFace(image, p, core_.perFrame);
            testing::internal::GetCapturedStdout();
            EXPECT_EQ(image.at<std::uint8_t>(0, 0), c.expected[i]) << "mode " << c.mode << " frame " << i;
        }
    }
    morvd::xr::TrackerParams p = core_.params;
    p.contrastTable = true;
    p.contrastGain = 0;
    // At gain 0 the curve is level at half of 255, so darkest, middle and brightest input all
    // become 127.
    cv::Mat image = (cv::Mat_<std::uint8_t>(1, 3) << 0, 128, 255);
    core_.qMien_processFace(image, p, core_.perFrame);
    EXPECT_EQ(cv::countNonZero(image != 127), 0);
}

TEST_F(CoreFixture, DistanceEstimateReportsOnlyFromTheTrackStep) {
    settings_.faceModelFit = 0;
    init();
    vision_.objects = {Box(280, 235, 250)};
    vision_.parts = FrontalFace(280, 235, 250, 0.9f);  // eye centres 100 pixels apart
    // It takes three frames to get a report: the first accepts the detection, the second still
    // reports no face, and the third is the first with `faceFound` set.
    EXPECT_EQ(frame().code, morvd::xr::kAccepted);
    const morvd::xr::FaceTrackResult started = frame();
    EXPECT_EQ(started.faceFound, 0);  // an accepted detection is never reported
    const morvd::xr::FaceTrackResult tracked = frame();
    ASSERT_EQ(tracked.faceFound, 1);
    // Depth falls as the eyes move apart in the image: 65 x 1000 / 100 pixels = 650.
    EXPECT_NEAR(tracked.headZ, 650.0, 1e-3);
    // The head point lies 44 pixels right of the principal point, so x = 44 x 650 / 1000 = 28.6.
    EXPECT_NEAR(tracked.headX, (280 + 44 - 280) * 650.0 / 1000, 0.2);
    // The left eye has the larger x, as the face looks towards the camera.
    EXPECT_NEAR(tracked.eyeLeftX - tracked.eyeRightX, 100, 1e-3);
    EXPECT_NEAR(tracked.roll, 0, 1e-6);
    EXPECT_NEAR(tracked.faceWidth, 250, 1);

    // Both changes are needed to lose the face completely: the weak eye scores end the tracking,
    // and the empty object list leaves nothing to detect again.
    vision_.objects.clear();
    vision_.parts = FrontalFace(280, 235, 250, 0.1f);  // tracking lost, nothing detected
    const morvd::xr::FaceTrackResult lost = frame();
    EXPECT_EQ(lost.faceFound, 0);
    EXPECT_EQ(lost.code, morvd::xr::kNoCandidate);
    EXPECT_NEAR(lost.headZ, 650.0, 1e-3);  // the old face values stay
    // Emptied so that landmarks from the lost face are not averaged into the next one.
    EXPECT_TRUE(core_.smoother.histories[0].empty());
}

TEST_F(CoreFixture, FaceModelFitSetsAndClearsTheStartingGuess) {
    init();
    vision_.objects = {Box(280, 235, 200)};
    vision_.parts = FrontalFace(280, 235, 200, 0.9f);
    // Two frames to accept the detection and start; the third is the tracked one.
    frame();
    frame();
    const morvd::xr::FaceTrackResult tracked = frame();
    ASSERT_EQ(tracked.faceFound, 1);
    EXPECT_TRUE(std::isfinite(tracked.headZ));
    EXPECT_TRUE(core_.solvers[0].guessValid);
    // The detector still offers its box here, so losing the landmarks is enough to drop the
    // solver's starting guess. A kept guess would start the next fit from the old pose.
    vision_.parts = FrontalFace(280, 235, 200, 0.1f);
    frame();
    EXPECT_FALSE(core_.solvers[0].guessValid);
}

// With no objects scripted, the landmarks come from the filters alone. Starting at x = 0 with
// velocity 1, two steps of prediction give the 2 expected below. The core's own state counts as
// tracking, while the caller is still told that no face was found.
TEST_F(CoreFixture, KalmanPredictionKeepsAFaceTrackedWhileNoneIsFound) {
    settings_.kalmanPrediction = 1;
    settings_.kalmanLookAhead = 1;
    init();
    const morvd::xr::FaceTrackResult none = frame();
    EXPECT_EQ(none.code, morvd::xr::kNoCandidate);
    EXPECT_EQ(none.faceFound, 0);
    // The untouched filters predict from their starting state (0, 0, 1, 1): x + vx = 1 after one step.
    EXPECT_NEAR(core_.perFrame.landmarks[5].x, 2.0f, 1e-5);
    EXPECT_EQ(core_.perFrame.tracking, 1);
}

TEST_F(CoreFixture, SetModeNormalisesAndAlwaysForcesADetection) {
    init();
    auto* tracker = dynamic_cast<DeepPartsAlignTrackerDictSwitch*>(core_.tracker.get());
    ASSERT_NE(tracker, nullptr);
    struct Case {
        int mode;
        bool restart;
        int expectedMode;
        bool expectedRestart;
    };
    // The cases run in order on one tracker with no frame between them, so each starts from the
    // mode and restart flag the previous one left; reordering them can change the expected values.
    // Modes 7 and 0 both become 2, while 1 and 2 are kept.
    const Case cases[] = {{2, false, 2, false}, {7, true, 2, true}, {0, false, 2, true}, {1, false, 1, true}};
    for (const Case& c : cases) {
        // Switched on again for each case, so that the final check shows the call itself cleared
        // it, even for the first case, which leaves mode and restart as they were.
        tracker->setTracking(true);
        core_.SetTrackerMode(c.mode, c.restart);
        EXPECT_EQ(tracker->mode, c.expectedMode) << c.mode;
        EXPECT_EQ(tracker->restart, c.expectedRestart) << c.mode;
        EXPECT_FALSE(tracker->isTracking());
    }
}

TEST_F(CoreFixture, DebugOverlayDrawsTheFaceAndTheStatusIntoTheCallersImageOnlyWhenOn) {
    // Magenta-ish pixels (the face rectangle and the texts) in a region of a colour frame.
    const auto magenta = [](const cv::Mat& image, const cv::Rect& region) {
        int n = 0;
        for (int y = region.y; y < region.y + region.height; ++y) {
            for (int x = region.x; x < region.x + region.width; ++x) {
                const cv::Vec3b v = image.at<cv::Vec3b>(y, x);
                // OpenCV stores blue, green, red: strong blue and red with little green. The loose
                // limits also count the softened edges of drawn text.
                n += v[0] > 100 && v[1] < 60 && v[2] > 100 ? 1 : 0;
            }
        }
        return n;
    };
    // Starts from a black image, so any non-zero pixel afterwards was drawn by the core. The image
    // is returned because the overlay goes into the caller's own pixels.
    const auto colourFrame = [&](morvd::xr::FaceTrackResult& out) {
        cv::Mat image(470, 560, CV_8UC3, cv::Scalar(0, 0, 0));
        testing::internal::CaptureStdout();
        core_.FaceDetection(image, &out);
        testing::internal::GetCapturedStdout();
        return image;
    };
    settings_.debugOverlay = 1;
    init();
    vision_.objects = {Box(280, 235, 250)};
    vision_.parts = FrontalFace(280, 235, 250, 0.9f);
    morvd::xr::FaceTrackResult out;
    // The first two frames accept and start the face; the overlay of a tracked face needs the
    // third.
    colourFrame(out);
    colourFrame(out);
    const cv::Mat tracked = colourFrame(out);
    ASSERT_EQ(out.faceFound, 1);
    EXPECT_GT(magenta(tracked, {0, 388, 300, 14}), 20);  // "Detected By ..." at row 400
    EXPECT_GT(magenta(tracked, {370, 25, 180, 60}), 20);  // the HEAD, FACE and SIZE lines
    // The face box starts at column 280 - 125 = 155, so this region, ending at column 139, stays
    // clear of its outline.
    EXPECT_EQ(magenta(tracked, {0, 338, 140, 36}), 0);   // no error texts (left of the face)
    // The reshape turns the three channels into one, which countNonZero requires.
    EXPECT_GT(cv::countNonZero(tracked.reshape(1) == 255), 0);  // white landmark circles

    vision_.parts = FrontalFace(280, 235, 250, 0.1f);  // tracking lost; the detection accepted again
    const cv::Mat lost = colourFrame(out);
    EXPECT_EQ(out.faceFound, 0);
    EXPECT_GT(magenta(lost, {0, 338, 140, 16}), 20);  // "TError: Lost Detection"

    // Changed in the live parameters, without initialising again. The three frames cover
    // accepting, starting and tracking, and each must leave the black image untouched.
    core_.params.debugOverlay = false;
    vision_.parts = FrontalFace(280, 235, 250, 0.9f);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cv::countNonZero(colourFrame(out).reshape(1)), 0);
    EXPECT_EQ(out.faceFound, 1);
}

TEST_F(CoreFixture, MissingParameterFileFailsTheEntryAndFramesWaitForASuccessfulRetry) {
    std::filesystem::remove(std::filesystem::path(root_) / "config/param/param.bin");
    // The entry functions work on one core shared by the whole process, so this test installs its
    // own, built on the fixture's vision.
    morvd::xr::InstallProcessTrackerCore(std::make_unique<TrackerCore>(vision_));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvd::xr::TrackerCoreInit(&settings_), 1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("qMien init Error."), std::string::npos);
    testing::internal::GetCapturedStderr();
    morvd::xr::FaceTrackResult out;
    const cv::Mat image(470, 560, CV_8UC1, cv::Scalar(90));
    // Until an initialisation has succeeded, a frame is refused with 1.
    EXPECT_EQ(morvd::xr::TrackerCoreProcess(image, &out), 1);

    tracking_test::WriteParameterFile((std::filesystem::path(root_) / "config/param/param.bin").string());
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(morvd::xr::TrackerCoreInit(&settings_), 0);
    // 0 means that the frame was processed, not that a face was found: nothing is scripted for the
    // detector here.
    EXPECT_EQ(morvd::xr::TrackerCoreProcess(image, &out), 0);
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    // Takes the core out before the fixture's `vision_` is destroyed, and leaves no process core
    // behind for the entry test below, which expects none.
    morvd::xr::InstallProcessTrackerCore(nullptr);
}

// Runs without the fixture and with no core installed; the last check shows that the refused calls
// did not create one.
TEST(TrackerCoreEntry, NullArgumentsAnswerOneAndRunNothing) {
    EXPECT_EQ(morvd::xr::TrackerCoreInit(nullptr), 1);
    EXPECT_EQ(morvd::xr::TrackerCoreProcess(cv::Mat(4, 4, CV_8UC1), nullptr), 1);
    EXPECT_EQ(morvd::xr::ProcessTrackerCore(), nullptr);
}

TEST(ContrastTable, LogisticCurveAroundTheMiddle) {
    const auto table = morvd::xr::ContrastTable(10.0f);
    // Input 128 is the centre of the curve, where the result is half of 255: 127.5, stored as 127.
    // This holds at any gain; the gain sets how far the two ends move apart.
    EXPECT_EQ(table[128], 127);
    EXPECT_LT(table[0], table[128]);
    EXPECT_GT(table[255], table[128]);
}

}  // namespace
