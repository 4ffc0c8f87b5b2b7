// The tracker core on the real face-vision library and kernel libraries of this build, found
// through an install folder, with the node's default settings: initialisation succeeds, frames
// run, and on packaged face images the tracker detects, then tracks the face, and the head
// position it reports projects into the labelled face box; so does the plain tracker, which
// detects with the classic engine's trained dictionary; a tracked face that leaves the view
// stops being tracked; and a face-free view starts no track.
#include "object_detector_trackers.hpp"
#include "packaged_faces.hpp"
#include "real_networks_fixture.hpp"
#include "scripted_face_vision.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

// The node's crop of the camera image and a camera matrix for it.
constexpr int kCropWidth = 560, kCropHeight = 470;
constexpr double kFocal = 800, kCropOriginX = 44, kCropOriginY = 2;
constexpr double kCentreX = kCropOriginX + kCropWidth / 2.0, kCentreY = kCropOriginY + kCropHeight / 2.0;

class RealNetworks : public tracking_test::RealNetworks {
protected:
    // The node's default settings on the crop's geometry, or those of the plain tracker.
    void initialise(bool plain = false) {
        morvd::xr::TrackerCoreSettings s;
        s.imageWidth = kCropWidth;
        s.imageHeight = kCropHeight;
        s.cropX = static_cast<int>(kCropOriginX);
        s.cropY = static_cast<int>(kCropOriginY);
        const double k[9] = {kFocal, 0, kCentreX, 0, kFocal, kCentreY, 0, 0, 1};
        std::copy(std::begin(k), std::end(k), s.cameraMatrix);
        tracking_test::RealNetworks::initialise(s, plain);
    }
};

TEST_F(RealNetworks, InstallFolderLibrariesInitialiseAndFramesRun) {
    initialise();
    cv::Mat image(kCropHeight, kCropWidth, CV_8UC1, cv::Scalar(60));
    cv::ellipse(image, {280, 235}, {80, 110}, 0, 0, 360, cv::Scalar(170), -1);
    morvd::xr::FaceTrackResult out;
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) core_.FaceDetection(image, &out);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.faceFound == 0 || out.faceFound == 1);
    EXPECT_GE(core_.working.stepCount, 3u);
}

// A packaged image as the node's grey crop: scaled to fit, centred; the label box goes along.
struct CropImage {
    cv::Mat grey;
    cv::Rect2d face;
};
CropImage ToCrop(const cv::Mat& colour, const cv::Rect& label) {
    const double scale = std::min(static_cast<double>(kCropWidth) / colour.cols, static_cast<double>(kCropHeight) / colour.rows);
    const double ox = (kCropWidth - colour.cols * scale) / 2, oy = (kCropHeight - colour.rows * scale) / 2;
    cv::Mat grey, scaled;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    cv::resize(grey, scaled, {}, scale, scale, cv::INTER_AREA);
    CropImage c{cv::Mat(kCropHeight, kCropWidth, CV_8UC1, cv::Scalar(96)), {}};
    scaled.copyTo(c.grey(cv::Rect(static_cast<int>(ox), static_cast<int>(oy), scaled.cols, scaled.rows)));
    c.face = {static_cast<int>(ox) + label.x * scale, static_cast<int>(oy) + label.y * scale, label.width * scale,
              label.height * scale};
    return c;
}

struct RealFaceCase {
    const char* name;
    std::string file;
    int firstFrame, lastFrame;  // video frames fed evenly from first to last; one frame (or -1, a still) repeated
    int frames;                 // frames fed
    std::int32_t code;          // the result code of the last frame: tracked, or why not
    bool plain = false;         // the plain tracker instead of the node's default
};

void PrintTo(const RealFaceCase& c, std::ostream* os) { *os << c.name; }

class RealFaceTracking : public RealNetworks, public testing::WithParamInterface<RealFaceCase> {};

TEST_P(RealFaceTracking, DetectsThenTracksAndTheHeadProjectsIntoTheFaceBox) {
    // A face under 30 pixels is found but refused as too small, on every frame.
    const RealFaceCase& c = GetParam();
    std::map<int, cv::Rect> labels;
    for (const vision_test::LabelledFace& f : vision_test::held_out_faces()) {
        if (f.file == c.file) labels[f.frame] = f.box;
    }
    ASSERT_FALSE(labels.empty()) << "no label for " << c.file;
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(c.file, labels.begin()->first));
    initialise(c.plain);

    struct Report {
        int frame;
        morvd::xr::FaceTrackResult out;
        cv::Rect2d face;  // the label box in the crop, when this frame has one
    };
    std::vector<Report> reports;
    testing::internal::CaptureStdout();
    for (int i = 0; i < c.frames; ++i) {
        const int frame = c.firstFrame + i * (c.lastFrame - c.firstFrame) / (c.frames - 1);
        const auto label = labels.find(frame);
        const CropImage crop = ToCrop(vision_test::read_packaged_image(c.file, frame),
                                      label != labels.end() ? label->second : cv::Rect());
        Report r{frame, {}, label != labels.end() ? crop.face : cv::Rect2d()};
        core_.FaceDetection(crop.grey, &r.out);
        reports.push_back(r);
    }
    const std::string log = testing::internal::GetCapturedStdout();

    int tracked = 0, judged = 0;
    for (const Report& r : reports) {
        if (r.out.faceFound != 1) continue;
        ++tracked;
        if (r.face.empty()) continue;
        ++judged;
        ASSERT_GT(r.out.headZ, 0);
        const double u = kFocal * r.out.headX / r.out.headZ + kCentreX - kCropOriginX;
        const double v = kFocal * r.out.headY / r.out.headZ + kCentreY - kCropOriginY;
        EXPECT_TRUE(r.face.contains({u, v})) << "frame " << r.frame << ": head at " << u << ", " << v
                                             << " outside the face box " << r.face;
    }
    EXPECT_EQ(reports.back().out.code, c.code) << log;
    if (c.code != morvd::xr::kTracked) {
        EXPECT_EQ(tracked, 0) << log;
        return;
    }
    // Two accepted detections, then every frame tracked.
    EXPECT_GE(tracked, c.frames - 2) << log;
    EXPECT_GT(judged, 0) << log;
}

// A tracked face that leaves the view: the landmark network's scores drop on the face-free view,
// so the tracker stops with low confidence and reports no face on the frames that follow, rather
// than a head where the face was. The same for the plain tracker and its landmark network.
TEST_F(RealNetworks, TrackingStopsWhenTheFaceLeavesTheView) {
    const std::vector<std::string> faceFree = vision_test::held_out_face_free_images();
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image("Megamind.avi", 230));
    for (const bool plain : {false, true}) {
        SCOPED_TRACE(plain ? "plain tracker" : "default tracker");
        initialise(plain);
        const cv::Mat face = ToCrop(vision_test::read_packaged_image("Megamind.avi", 230), {}).grey;
        morvd::xr::FaceTrackResult out;
        testing::internal::CaptureStdout();
        for (int i = 0; i < 6; ++i) core_.FaceDetection(face, &out);
        const bool trackedFirst = out.faceFound == 1 && core_.tracker->isTracking();
        std::vector<morvd::xr::FaceTrackResult> after;
        for (const std::string& file : faceFree) {
            core_.FaceDetection(ToCrop(vision_test::read_packaged_image(file), {}).grey, &out);
            after.push_back(out);
        }
        const std::string log = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(trackedFirst) << log;
        EXPECT_NE(log.find("*** stop tracking *** : low confidence"), std::string::npos) << log;
        // The frame that ends the track looks for a face again and takes none: the default tracker's
        // detector finds no candidate; the classic engine may report a window of the view, which the
        // landmark certainty then refuses.
        if (plain) {
            const std::int32_t code = after.front().code;
            EXPECT_TRUE(code == morvd::xr::kNoCandidate || code == morvd::xr::kLowConfidence) << log;
        } else {
            EXPECT_EQ(after.front().code, morvd::xr::kNoCandidate) << log;
        }
        for (const morvd::xr::FaceTrackResult& r : after) EXPECT_EQ(r.faceFound, 0) << log;
        EXPECT_FALSE(core_.tracker->isTracking());
        core_.tracker.reset();
    }
}

// Face-free views held before the camera for a while, each on a fresh tracker: neither tracker
// reports a face on more than one in twenty. The classic engine takes false faces in most of them;
// the landmark network's certainty refuses them before the plain tracker starts.
class FaceFreeViews : public RealNetworks, public testing::WithParamInterface<bool> {
protected:
    static constexpr int kFramesPerView = 6;
    static constexpr double kMostViewsWithAFace = 0.05;

    void expect_no_track_on(const std::vector<std::string>& files) {
        SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(files.front()));
        std::string withAFace;
        int views = 0, faced = 0;
        for (const std::string& file : files) {
            const cv::Mat image = vision_test::read_packaged_image(file);
            EXPECT_FALSE(image.empty()) << file;
            if (image.empty()) continue;
            initialise(GetParam());
            const cv::Mat grey = ToCrop(image, {}).grey;
            morvd::xr::FaceTrackResult out;
            bool found = false;
            testing::internal::CaptureStdout();
            for (int i = 0; i < kFramesPerView; ++i) {
                core_.FaceDetection(grey, &out);
                found = found || out.faceFound == 1;
            }
            testing::internal::GetCapturedStdout();
            if (found) {
                withAFace += " " + file;
                ++faced;
            }
            ++views;
            core_.tracker.reset();
        }
        EXPECT_LE(faced, kMostViewsWithAFace * views) << "a face reported on" << withAFace;
    }
};

TEST_P(FaceFreeViews, StartNoTrackOnTheHeldOutFaceFreeImages) {
    expect_no_track_on(vision_test::held_out_face_free_images());
}

TEST_P(FaceFreeViews, StartNoTrackOnThePhotoAlbumsFaceFreePhotographs) {
    expect_no_track_on(vision_test::held_out_album_face_free_images());
}

INSTANTIATE_TEST_SUITE_P(Trackers, FaceFreeViews, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "plain" : "default"; });

INSTANTIATE_TEST_SUITE_P(PackagedFaces, RealFaceTracking,
                         testing::Values(RealFaceCase{"video", "Megamind.avi", 200, 250, 26, morvd::xr::kTracked},
                                         RealFaceCase{"heldFrame", "Megamind.avi", 230, 230, 6, morvd::xr::kTracked},
                                         RealFaceCase{"smallFace", "basketball2.png", -1, -1, 6, morvd::xr::kTooSmall},
                                         RealFaceCase{"plainTracker", "Megamind.avi", 200, 250, 26, morvd::xr::kTracked,
                                                      true}),
                         [](const testing::TestParamInfo<RealFaceCase>& info) { return std::string(info.param.name); });

}  // namespace
