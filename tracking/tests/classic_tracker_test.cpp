// The parts-align tracker's classic slots with the real classic engine: a face dictionary that
// takes every window as a face, parts classifiers that find the dot face drawn in that face's
// box, and mean-shape landmark dictionaries for the SDM start and track steps.
#include "parts_align_tracker.hpp"
#include "qmien_blocks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using morvd::xr::FaceAlignResult;
using morvd::xr::PartsAlignTracker;
using morvd::xr::TrackerParams;

constexpr int kSize = 256;

class ClassicTrackerFixture : public testing::Test {
protected:
    ClassicTrackerFixture() : image_(static_cast<size_t>(kSize) * kSize, 200) {
        testing::internal::CaptureStdout();
        tracker_ = std::make_unique<PartsAlignTracker>();
        tracker_->setFaceDictionaries(nullptr, face_.finish(), kSize, kSize);
        tracker_->setClassicDictionaries(parts_.finish(), nullptr, sdmStart_.finish(), sdmTrack_.finish(), kSize,
                                         kSize);
        testing::internal::GetCapturedStdout();
        // The accepting dictionary finds the same face in every image: draw the parts in it.
        box_ = detected_face();
        drawn_ = vision_test::DrawDotFace(image_, kSize, kSize, box_, 0);
    }
    ~ClassicTrackerFixture() override {
        testing::internal::CaptureStdout();
        tracker_.reset();
        testing::internal::GetCapturedStdout();
    }

    // The face of the tracker's detection: pyramid, then local re-detection.
    qMienFaceRecord detected_face() {
        std::vector<uint8_t> work(static_cast<size_t>(qMienGetDetectionWorkSize(kSize, kSize, kSize, face_.finish())));
        qMienDetectionParam param;
        qMienInitDetectionParam(&param);
        param.stopAtCount = 1;
        qMienFaceRecord face{}, local{};
        int32_t count = 0, localCount = 0;
        const auto size = static_cast<int32_t>(work.size());
        EXPECT_EQ(qMienDetectionEx(image_.data(), kSize, kSize, kSize, face_.finish(), &param, &face, 1, &count,
                                   work.data(), size),
                  kMienSuccess);
        EXPECT_EQ(qMienDetectionLocal(image_.data(), kSize, kSize, kSize, face_.finish(), 0.841f, 2, 2, 1, 1, 0.1f,
                                      &face, count, &local, 1, &localCount, work.data(), size),
                  kMienSuccess);
        EXPECT_EQ(localCount, 1);
        return local;
    }

    std::string detect() {
        testing::internal::CaptureStdout();
        base().detect(image_.data(), kSize, kSize, result_);
        return testing::internal::GetCapturedStdout();
    }
    std::string track(const TrackerParams& p) {
        testing::internal::CaptureStdout();
        base().track(image_.data(), kSize, kSize, result_, p);
        return testing::internal::GetCapturedStdout();
    }
    PartsAlignTracker& base() { return *tracker_; }

    static TrackerParams node_params() { return morvd::xr::MakeTrackerParams(morvd::xr::TrackerCoreSettings{}); }

    vision_test::DictionaryBlock face_ = vision_test::AcceptingFaceDictionary();
    vision_test::DictionaryBlock parts_ = vision_test::DotPartsDictionary(vision_test::FourDotClassifiers());
    static constexpr vision_test::SdmSpec kFilling{.scaleX = vision_test::kSdmFillScaleX,
                                                   .scaleY = vision_test::kSdmFillScaleY};
    vision_test::DictionaryBlock sdmStart_ = vision_test::SdmDictionary(kFilling);
    vision_test::DictionaryBlock sdmTrack_ = vision_test::SdmDictionary(kFilling);
    std::vector<uint8_t> image_;
    std::unique_ptr<PartsAlignTracker> tracker_;
    qMienFaceRecord box_{};
    std::array<std::array<float, 2>, 4> drawn_{};
    FaceAlignResult result_;
};

TEST_F(ClassicTrackerFixture, DetectAlignsThePartsFramesTheFaceAndStartsTheLandmarks) {
    ASSERT_GT(box_.width * kSize, 60);  // big enough for the dots and the size test
    EXPECT_NE(detect().find("*** Start tracking ***"), std::string::npos);
    EXPECT_TRUE(tracker_->isTracking());
    EXPECT_EQ(result_.tracking, 1);
    EXPECT_EQ(result_.stepCount, 1u);
    // A frontal, upright dot face; each part is biased towards its first window by up to the
    // scan step.
    EXPECT_NEAR(result_.roll, 0, 0.1);
    EXPECT_NEAR(result_.yaw, 0, 0.1);
    // The fitted eye centres lie between the drawn eyes, inside the face box.
    const float cx = box_.x + box_.width / 2;
    EXPECT_LT(result_.landmarks[68].x, cx);
    EXPECT_GT(result_.landmarks[69].x, cx);
    for (int j : {68, 69}) {
        EXPECT_GT(result_.landmarks[j].y, box_.y);
        EXPECT_LT(result_.landmarks[j].y, box_.y + box_.height);
    }
    EXPECT_EQ(result_.landmarks[69].index, 69);
}

TEST_F(ClassicTrackerFixture, TrackKeepsAStillFaceAndALostFitStopsAtTheFrame) {
    detect();
    ASSERT_TRUE(tracker_->isTracking());
    const TrackerParams p = node_params();
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(track(p), "");
        EXPECT_EQ(result_.code, morvd::xr::kTracked);
        EXPECT_TRUE(tracker_->isTracking());
    }
    EXPECT_GE(result_.classicTrackMs, 0);
    // The shape stays on the face: its eyes about the face's middle (the designed shape's point
    // mean lies a little left of its eyes, so each step moves it a little).
    EXPECT_NEAR((result_.landmarks[68].x + result_.landmarks[69].x) / 2, box_.x + box_.width / 2, 0.05);
    EXPECT_NEAR(result_.frameRoll, result_.roll, 1e-6);

    // Without a track dictionary the fit fails: loss reported, the flag left as it was.
    tracker_->sdmTrackDictionary = nullptr;
    EXPECT_EQ(track(p), "*** stop tracking at frame 5*** : loss tracking\n");
    EXPECT_EQ(result_.code, morvd::xr::kLostTracking);
    EXPECT_TRUE(tracker_->isTracking());
}

TEST_F(ClassicTrackerFixture, EachFailingTrackTestEndsTrackingWithItsCode) {
    struct Case {
        const char* message;
        int32_t code;
        void (*limit)(TrackerParams&);
    };
    const Case cases[] = {
        {"scale change", morvd::xr::kScaleChange, [](TrackerParams& p) { p.maxWidthChange = -1; }},
        {"aspect ratio change", morvd::xr::kAspectChange, [](TrackerParams& p) { p.maxAspectChange = -1; }},
        {"too fast face roll", morvd::xr::kRollRate, [](TrackerParams& p) { p.maxRollChangeDeg = -1; }},
        {"invalid face aspect ratio", morvd::xr::kAspect, [](TrackerParams& p) { p.minAspect = 2; }},
    };
    for (const Case& c : cases) {
        detect();
        ASSERT_TRUE(tracker_->isTracking()) << c.message;
        TrackerParams p = node_params();
        c.limit(p);
        EXPECT_EQ(track(p), std::string("*** stop tracking *** : ") + c.message + "\n");
        EXPECT_EQ(result_.code, c.code) << c.message;
        EXPECT_FALSE(tracker_->isTracking()) << c.message;
        EXPECT_EQ(result_.tracking, 0) << c.message;
        EXPECT_TRUE(tracker_->widthHistory.empty()) << c.message;
    }
}

TEST_F(ClassicTrackerFixture, WithoutPartsOrWithoutAFaceDictionaryNothingStarts) {
    image_.assign(image_.size(), 200);  // the dots gone: the parts are not found
    EXPECT_EQ(detect(), "");
    EXPECT_FALSE(tracker_->isTracking());
    EXPECT_EQ(result_.code, 0);

    tracker_->setFaceDictionaries(nullptr, nullptr, kSize, kSize);
    EXPECT_EQ(detect(), "");
    EXPECT_EQ(result_.code, morvd::xr::kNoCandidate);
    EXPECT_EQ(result_.tracking, 0);
}

}  // namespace
