// The classic engine's landmark fit with its trained dictionary on held-out packaged faces, called
// as the parts-align tracker calls it (mirrored mode): a start from the face's box, then tracking
// calls each from the fit before. Only the five points the dictionary was taught (the eye corners
// and the nose base) are measured, against the teacher's points, in outer eye corner distances.
#include "packaged_faces.hpp"
#include "vision/qmien.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

constexpr double kConverged = 0.08;
constexpr int kTrackingCalls = 5;
constexpr int32_t kMirroredMode = 2;
constexpr int32_t kRecords = 74;

// The dictionary block as the engine takes it: 8-byte aligned and writable (it relocates in place).
std::vector<uint64_t> TrainedLandmarkDictionary() {
    std::ifstream in(SDM_DICTIONARY_FILE, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint64_t> block((bytes.size() + 7) / 8, 0);
    std::memcpy(block.data(), bytes.data(), bytes.size());
    return block;
}

double TaughtPointError(const std::vector<qMienLandmarkRecord>& fit, const cv::Mat& image,
                        const std::vector<cv::Point2f>& five) {
    return vision_test::taught_point_error(
        [&](int i) {
            const qMienLandmarkRecord& p = fit[static_cast<size_t>(i)];
            return cv::Point2f(p.x * static_cast<float>(image.cols), p.y * static_cast<float>(image.rows));
        },
        five);
}

qMienFaceRecord FaceRecord(const cv::Rect& box, const cv::Mat& image) {
    const float w = static_cast<float>(image.cols), h = static_cast<float>(image.rows);
    return {static_cast<float>(box.x) / w, static_cast<float>(box.y) / h, static_cast<float>(box.width) / w,
            static_cast<float>(box.height) / h, 0, 0, 0, 1};
}

cv::Mat GreyImage(const vision_test::LabelledFace& face) {
    cv::Mat grey;
    cv::cvtColor(vision_test::read_packaged_image(face.file, face.frame), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

class RealFaceLandmarkFit : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(work_.size(), 0u) << "the trained dictionary is refused";
        SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(faces_.front().face.file, faces_.front().face.frame));
    }

    // The start call from the box, then kTrackingCalls tracking calls, each from the fit before:
    // the taught points' error after each call, the start's first.
    std::vector<double> StartAndTrack(const cv::Mat& grey, const cv::Rect& box, const std::vector<cv::Point2f>& five) {
        const qMienFaceRecord face = FaceRecord(box, grey);
        const int32_t work_size = static_cast<int32_t>(work_.size());
        std::vector<qMienLandmarkRecord> fit(kRecords);
        std::vector<double> errors;
        EXPECT_EQ(qMienStartSdmTracking(grey.data, grey.cols, grey.rows, static_cast<int32_t>(grey.step),
                                        dictionary_.data(), kMirroredMode, &face, fit.data(), work_.data(), work_size),
                  kMienSuccess);
        errors.push_back(TaughtPointError(fit, grey, five));
        for (int call = 1; call <= kTrackingCalls; ++call) {
            EXPECT_EQ(qMienTrackSdm(grey.data, grey.cols, grey.rows, static_cast<int32_t>(grey.step), dictionary_.data(),
                                    kMirroredMode, fit.data(), fit.data(), work_.data(), work_size),
                      kMienSuccess);
            errors.push_back(TaughtPointError(fit, grey, five));
        }
        return errors;
    }

    std::vector<uint64_t> dictionary_ = TrainedLandmarkDictionary();
    std::vector<uint8_t> work_ = std::vector<uint8_t>(static_cast<size_t>(qmien::SdmWorkSize(dictionary_.data())));
    std::vector<vision_test::FaceWithPoints> faces_ = vision_test::held_out_face_points();
};

void PrintErrors(const std::string& what, const std::vector<double>& errors) {
    std::printf("%s: start %.3f, then tracking", what.c_str(), errors.front());
    for (size_t i = 1; i < errors.size(); ++i) std::printf(" %.3f", errors[i]);
    std::printf("\n");
}

TEST_F(RealFaceLandmarkFit, StartAndTrackingLandTheTaughtPointsOnHeldOutFaces) {
    for (const vision_test::FaceWithPoints& f : faces_) {
        SCOPED_TRACE(f.face.file);
        const std::vector<double> errors = StartAndTrack(GreyImage(f.face), f.face.box, f.five);
        PrintErrors(f.face.file, errors);
        for (size_t call = 0; call < errors.size(); ++call) EXPECT_LT(errors[call], kConverged) << "call " << call;
    }
}

// A face box off the face, as a detector's box of another frame or another detector: the start
// lands off the face, and tracking pulls the fit onto it and keeps it there.
TEST_F(RealFaceLandmarkFit, TrackingPullsAFitStartedFromAnOffsetBoxOntoTheFace) {
    struct Offset {
        const char* what;
        double right, down, grow;  // shares of the box side
    } const offsets[] = {
        {"right and down", 0.15, 0.1, 0},
        {"left and up", -0.15, -0.1, 0},
        {"smaller", 0, 0, -0.25},
    };
    const vision_test::FaceWithPoints& f = faces_.front();
    const cv::Mat grey = GreyImage(f.face);
    for (const Offset& o : offsets) {
        SCOPED_TRACE(o.what);
        const cv::Rect& b = f.face.box;
        const double side = b.width * (1 + o.grow);
        const cv::Rect box(cvRound(b.x + b.width / 2.0 - side / 2 + o.right * b.width),
                           cvRound(b.y + b.height / 2.0 - side / 2 + o.down * b.height), cvRound(side), cvRound(side));
        const std::vector<double> errors = StartAndTrack(grey, box, f.five);
        PrintErrors(f.face.file + " " + o.what, errors);
        EXPECT_LT(errors.back(), kConverged);
        EXPECT_LT(errors.back(), errors.front());
    }
}

}  // namespace
