// The classic engine's landmark fit with its trained dictionary on held-out packaged faces, called
// as the parts-align tracker calls it (mirrored mode): a start from the face's box, then tracking
// calls each from the fit before: on the older held-out faces the five points of their teacher
// (the eye corners and the nose base) in outer eye corner distances, and on the mesh teacher's
// two held-out splits (the second the photo album's people) all 68 points and the eye centres in
// eye-centre distances, per pose bin.
#include "held_out_scenes.hpp"
#include "packaged_faces.hpp"
#include "pose_bin_errors.hpp"
#include "vision/qmien.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr double kConverged = 0.08;
// The dictionary is taught the mesh teacher's points, whose eye corners and nose base lie off the
// older teacher's (dlib's) by 0.040 of the outer eye corner distance on messi5.jpg and 0.016 on the
// astronaut: on those faces it lands 0.025-0.074 from dlib's points, on basketball2.png 0.074-0.095.
constexpr double kOlderTeachersPoints = 0.12;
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

    using FitError = std::function<double(const std::vector<qMienLandmarkRecord>&)>;

    std::vector<double> StartAndTrack(const cv::Mat& grey, const cv::Rect& box, const std::vector<cv::Point2f>& five) {
        return StartAndTrack(grey, box, [&](const std::vector<qMienLandmarkRecord>& fit) {
            return TaughtPointError(fit, grey, five);
        });
    }

    // The start call from the box, then kTrackingCalls tracking calls, each from the fit before:
    // the fit's error after each call, the start's first.
    std::vector<double> StartAndTrack(const cv::Mat& grey, const cv::Rect& box, const FitError& error) {
        const qMienFaceRecord face = FaceRecord(box, grey);
        const int32_t work_size = static_cast<int32_t>(work_.size());
        std::vector<qMienLandmarkRecord> fit(kRecords);
        std::vector<double> errors;
        EXPECT_EQ(qMienStartSdmTracking(grey.data, grey.cols, grey.rows, static_cast<int32_t>(grey.step),
                                        dictionary_.data(), kMirroredMode, &face, fit.data(), work_.data(), work_size),
                  kMienSuccess);
        errors.push_back(error(fit));
        for (int call = 1; call <= kTrackingCalls; ++call) {
            EXPECT_EQ(qMienTrackSdm(grey.data, grey.cols, grey.rows, static_cast<int32_t>(grey.step), dictionary_.data(),
                                    kMirroredMode, fit.data(), fit.data(), work_.data(), work_size),
                      kMienSuccess);
            errors.push_back(error(fit));
        }
        return errors;
    }

    // Over a held-out split's scenes, per pose bin, against the bounds (below).
    void ExpectStartAndTrackingFollowTheSplit(const vision_test::HeldOutSplit& split,
                                              const std::vector<vision_test::BinBound>& bounds);

    std::vector<uint64_t> dictionary_ = TrainedLandmarkDictionary();
    std::vector<uint8_t> work_ = std::vector<uint8_t>(static_cast<size_t>(qmien::SdmWorkSize(dictionary_.data())));
    std::vector<vision_test::FaceWithPoints> faces_ = vision_test::held_out_face_points();
};

void PrintErrors(const std::string& what, const std::vector<double>& errors) {
    std::printf("%s: start %.3f, then tracking", what.c_str(), errors.front());
    for (size_t i = 1; i < errors.size(); ++i) std::printf(" %.3f", errors[i]);
    std::printf("\n");
}

TEST_F(RealFaceLandmarkFit, StartAndTrackingLandTheFivePointTeachersPointsOnHeldOutFaces) {
    for (const vision_test::FaceWithPoints& f : faces_) {
        SCOPED_TRACE(f.face.file);
        const std::vector<double> errors = StartAndTrack(GreyImage(f.face), f.face.box, f.five);
        PrintErrors(f.face.file, errors);
        for (size_t call = 0; call < errors.size(); ++call) {
            EXPECT_LT(errors[call], kOlderTeachersPoints) << "call " << call;
        }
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

// The face detectors' box of a mesh-labelled face, as tools/facedata/mesh_boxes.py places it with
// its fitted side and offset: a square whose side follows the head's size in 3D (the 68 layout
// points' spread about their centre), so a turned face keeps its frontal box, centred below the 68
// points' centre along the face's down axis.
constexpr double kMeshBoxSide = 2.781, kMeshBoxDown = -0.269;
cv::Rect MeshDetectorBox(const vision_test::HeldOutSplit& split, const std::vector<cv::Point3d>& mesh) {
    const std::vector<cv::Point3d> layout = split.layout_points(mesh);
    cv::Point3d centre(0, 0, 0);
    for (const cv::Point3d& p : layout) centre += p / static_cast<double>(layout.size());
    double spread = 0;
    for (const cv::Point3d& p : layout) spread += (p - centre).dot(p - centre) / static_cast<double>(layout.size());
    spread = std::sqrt(spread);
    const cv::Point3d across = (mesh[263] - mesh[33]) / cv::norm(mesh[263] - mesh[33]);
    cv::Point3d down = (mesh[61] + mesh[291]) / 2 - (mesh[33] + mesh[263]) / 2;
    down -= across * down.dot(across);
    down /= cv::norm(down);
    const double side = kMeshBoxSide * spread;
    const double x = centre.x + down.x * kMeshBoxDown * spread, y = centre.y + down.y * kMeshBoxDown * spread;
    return {cvRound(x - side / 2), cvRound(y - side / 2), cvRound(side), cvRound(side)};
}

// All 68 points, then the eye centres (the means of each eye's two corners, as the teacher's 70
// points have them), against the teacher's, over its eye-centre distance.
vision_test::PointErrors MeshPointErrors(const std::vector<qMienLandmarkRecord>& fit, const cv::Mat& image,
                                         const std::vector<cv::Point2d>& taught) {
    const auto point = [&](int i) {
        const qMienLandmarkRecord& p = fit[static_cast<size_t>(i)];
        return cv::Point2d(p.x * image.cols, p.y * image.rows);
    };
    const double unit = cv::norm(taught[69] - taught[68]);
    vision_test::PointErrors e;
    for (int i = 0; i < 68; ++i) e.all_points += cv::norm(point(i) - taught[static_cast<size_t>(i)]) / unit / 68;
    const cv::Point2d eyes[2] = {(point(36) + point(39)) / 2, (point(42) + point(45)) / 2};
    for (int k = 0; k < 2; ++k) e.eye_centres += cv::norm(eyes[k] - taught[68 + static_cast<size_t>(k)]) / unit / 2;
    return e;
}

// Over a held-out split (people in no training image), photographed and rendered turned or pitched
// down, from the face detectors' box of each face: the start and the last tracking call, per pose
// bin. The goal is 0.08 for all 68 points and 0.05 for the eye centres; each bound holds what the
// shipped dictionary reaches, with a little room.
// The mesh teacher's split: all 68 points 0.069, 0.083 and 0.064 from the start (frontal, turned,
// pitched), 0.066, 0.084 and 0.065 tracked; eye centres 0.043, 0.058 and 0.047 (0.043, 0.055,
// 0.041). The dictionary taught five points a face before it reached 0.150, 0.277 and 0.281 (0.144,
// 0.459, 0.407); eye centres 0.046, 0.113 and 0.086 (0.038, 0.204, 0.085).
const std::vector<vision_test::BinBound> kSdmBinBounds = {
    {"frontal", 0.08, 0.055}, {"turned", 0.095, 0.07}, {"pitched-down", 0.08, 0.06}};
// The photo album's people: from the start frontal and pitched faces meet the goal (0.067 and 0.068,
// eye centres 0.033 and 0.040), turned ones not (0.092, 0.058); tracking carries turned faces off
// (0.166, eye centres 0.088) and adds to the others (0.074 and 0.076; 0.043 and 0.053).
const std::vector<vision_test::BinBound> kSdmAlbumBinBounds = {
    {"frontal", 0.085, 0.055}, {"turned", 0.19, 0.105}, {"pitched-down", 0.09, 0.065}};

void RealFaceLandmarkFit::ExpectStartAndTrackingFollowTheSplit(const vision_test::HeldOutSplit& split,
                                                               const std::vector<vision_test::BinBound>& bounds) {
    const std::vector<vision_test::SplitScene> scenes = vision_test::held_out_split_scenes(split);
    SKIP_WITHOUT_PACKAGED_FACES(scenes.empty() ? cv::Mat() : scenes.front().image);
    vision_test::PoseBinErrors bins;
    for (const vision_test::SplitScene& scene : scenes) {
        cv::Mat grey;
        cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
        for (const vision_test::SceneFace& f : scene.faces) {
            const std::vector<cv::Point2d> taught = split.points70(f.mesh);
            std::vector<vision_test::PointErrors> calls;
            StartAndTrack(grey, MeshDetectorBox(split, f.mesh), [&](const std::vector<qMienLandmarkRecord>& fit) {
                calls.push_back(MeshPointErrors(fit, grey, taught));
                return calls.back().all_points;
            });
            bins.add(f.bin, calls.front(), calls.back());
        }
    }
    bins.print("face_landmarks68.qmd from the start", 68);
    bins.expect_below(bounds);
}

TEST_F(RealFaceLandmarkFit, StartAndTrackingFollowTheMeshSplitsHeldOutFacesInEveryPoseBin) {
    ExpectStartAndTrackingFollowTheSplit(vision_test::held_out_mesh_split(), kSdmBinBounds);
}

TEST_F(RealFaceLandmarkFit, StartAndTrackingFollowThePhotoAlbumsPeopleAsFarAsTheyReach) {
    ExpectStartAndTrackingFollowTheSplit(vision_test::held_out_album_split(), kSdmAlbumBinBounds);
}

}  // namespace
