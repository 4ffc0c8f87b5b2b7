#include "pose_sequence.hpp"

#include "pose_render.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace vision_test {
namespace {

// The head's moves after the first still spell: each reaches its yaw and pitch (shares of the
// sequence's turn and pitch) in its frames, easing in and out. At 30 frames a second a turn to
// 40 degrees takes 0.4 s, a brisk but ordinary look aside.
struct Move {
    int frames;
    double yaw, pitch;
};
constexpr Move kMoves[] = {{12, 1, 0}, {12, 0, 0}, {12, -1, 0}, {12, 0, 0}, {10, 0, 1}, {10, 0, 0}};
constexpr int kStillFrames = 4;  // the detector needs two accepted frames before a track starts
constexpr int kSlideFrames = 6;
constexpr int kGoneFrames = 5;  // the frames a tracker has to let go in

// In face sizes: the square of the photograph taken about the face, and the soft-edged oval of it
// that covers the backdrop (the face, hair and neck; render_pose changes nothing beyond it).
constexpr double kWindowHalf = 1.8, kMaskHalfWidth = 1.05, kMaskHalfHeight = 1.3, kMaskFeather = 0.12;
constexpr double kWallGrey = 118;

double ease(double u) { return (1 - std::cos(CV_PI * u)) / 2; }

cv::Mat grey_of(const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    return grey;
}

// A face-free packaged image covering the frame, or the plain wall; empty when the image is missing.
cv::Mat make_backdrop(const std::string& file) {
    if (file.empty()) return cv::Mat(kCameraHeight, kCameraWidth, CV_8UC1, cv::Scalar(kWallGrey));
    const cv::Mat image = read_packaged_image(file);
    if (image.empty()) return {};
    const double s =
        std::max(static_cast<double>(kCameraWidth) / image.cols, static_cast<double>(kCameraHeight) / image.rows);
    cv::Mat scaled;
    cv::resize(grey_of(image), scaled, {}, s, s, cv::INTER_AREA);
    const cv::Rect middle((scaled.cols - kCameraWidth) / 2, (scaled.rows - kCameraHeight) / 2, kCameraWidth,
                          kCameraHeight);
    return scaled(middle).clone();
}

}  // namespace

const std::vector<PoseSequenceSpec>& pose_sequences() {
    static const std::vector<PoseSequenceSpec> sequences = {
        {"astronaut", 12, 170, {310, 235}, 40, 25, 8, {30, 14}, "", Leaving::kSlideRight},
        {"groupOfThree", 7, 150, {340, 250}, -40, 25, -6, {-24, 12}, "motorcycle_left.png", Leaving::kVanish},
        {"groupOfTwo", 10, 135, {290, 220}, 40, 25, 5, {26, -10}, "smarties.png", Leaving::kSlideLeft},
        {"crowd", 1, 125, {330, 240}, -40, 25, -8, {20, 16}, "", Leaving::kVanish},
    };
    return sequences;
}

PoseSequence::PoseSequence(const PoseSequenceSpec& spec, const HeldOutSplit& split) : triangles_(split.triangles) {
    if (spec.face >= split.faces.size())
        throw std::invalid_argument(std::string("no such face in the split: ") + spec.name);
    const SplitFace& face = split.faces[spec.face];
    scale_ = spec.size / face.size;
    const int half = static_cast<int>(std::ceil(kWindowHalf * face.size));
    half_ = half;
    const cv::Point2d origin(std::round(face.centre.x) - half, std::round(face.centre.y) - half);
    for (const cv::Point3d& p : face.mesh) mesh_.emplace_back(p.x - origin.x, p.y - origin.y, p.z);

    // The poses first: the phases follow from where the face lies.
    const cv::Point2d still = spec.place;
    poses_.assign(kStillFrames, {Phase::kStill, true, 0, 0, 0, still});
    int moving = 0;
    for (const Move& m : kMoves) moving += m.frames;
    double yaw = 0, pitch = 0;
    int done = 0;
    for (const Move& m : kMoves) {
        for (int k = 1; k <= m.frames; ++k) {
            const double e = ease(static_cast<double>(k) / m.frames);
            const double t = 2 * CV_PI * (done + k) / moving;  // once round over all the moves
            const cv::Point2d sway(spec.sway.x * std::sin(t), spec.sway.y * std::sin(2 * t));
            poses_.push_back({Phase::kMoving, true, yaw + (m.yaw * spec.turn - yaw) * e,
                              pitch + (m.pitch * spec.pitch - pitch) * e, spec.roll * std::sin(t), still + sway});
        }
        yaw = m.yaw * spec.turn, pitch = m.pitch * spec.pitch, done += m.frames;
    }
    poses_.insert(poses_.end(), kStillFrames, {Phase::kStill, true, 0, 0, 0, still});
    if (spec.leaving != Leaving::kVanish) {
        // Out until no part of the oval is left in the frame, speeding up as a viewer stepping aside.
        const double reach = (kMaskHalfWidth + 3 * kMaskFeather) * spec.size + 1;
        const double end = spec.leaving == Leaving::kSlideLeft ? -reach : kCameraWidth + reach;
        for (int k = 1; k <= kSlideFrames; ++k) {
            const double u = static_cast<double>(k) / kSlideFrames;
            poses_.push_back({Phase::kLeaving, true, 0, 0, 0, {still.x + (end - still.x) * u * u, still.y}});
        }
    }
    poses_.insert(poses_.end(), kGoneFrames, {Phase::kGone, false, 0, 0, 0, still});
    for (Pose& p : poses_) {
        if (p.phase != Phase::kLeaving) continue;
        const cv::Rect2d box = face_box(p) & cv::Rect2d(0, 0, kCameraWidth, kCameraHeight);
        if (box.area() <= 0) p.phase = Phase::kGone;
    }

    const cv::Mat photograph = read_packaged_image(face.file);
    backdrop_ = make_backdrop(spec.backdrop);
    if (photograph.empty() || backdrop_.empty()) return;
    cv::Mat padded;
    cv::copyMakeBorder(grey_of(photograph), padded, 2 * half, 2 * half, 2 * half, 2 * half, cv::BORDER_REFLECT101);
    window_ = padded(cv::Rect(static_cast<int>(origin.x) + 2 * half, static_cast<int>(origin.y) + 2 * half, 2 * half,
                              2 * half))
                  .clone();
    mask_ = cv::Mat::zeros(window_.size(), CV_8U);
    const cv::Point centre(half, half);
    cv::ellipse(mask_, centre,
                cv::Size(static_cast<int>(kMaskHalfWidth * face.size), static_cast<int>(kMaskHalfHeight * face.size)),
                0, 0, 360, cv::Scalar(255), -1, cv::LINE_AA);
    cv::GaussianBlur(mask_, mask_, {}, kMaskFeather * face.size);
}

cv::Matx23d PoseSequence::placement(const Pose& pose) const {
    const float middle = static_cast<float>(half_);
    cv::Matx23d m = cv::getRotationMatrix2D(cv::Point2f(middle, middle), pose.roll, scale_);
    m(0, 2) += pose.centre.x - half_;
    m(1, 2) += pose.centre.y - half_;
    return m;
}

cv::Rect2d PoseSequence::face_box(const Pose& pose) const {
    const cv::Matx23d m = placement(pose);
    double lx = 1e300, ly = 1e300, hx = -1e300, hy = -1e300;
    for (const cv::Point3d& p : turn_mesh(mesh_, pose.yaw, pose.pitch)) {
        const cv::Vec2d q = m * cv::Vec3d(p.x, p.y, 1);
        lx = std::min(lx, q[0]), ly = std::min(ly, q[1]), hx = std::max(hx, q[0]), hy = std::max(hy, q[1]);
    }
    return {lx, ly, hx - lx, hy - ly};
}

CameraFrame PoseSequence::frame(size_t index) const {
    const Pose& pose = poses_.at(index);
    CameraFrame f{ready() ? backdrop_.clone() : cv::Mat(), pose.phase, {}, pose.yaw, pose.pitch, pose.roll};
    if (!pose.shown || !ready()) return f;
    const cv::Mat posed = render_pose(window_, mesh_, triangles_, pose.yaw, pose.pitch);
    const cv::Matx23d m = placement(pose);
    const cv::Size frameSize(kCameraWidth, kCameraHeight);
    cv::Mat viewer, cover;
    cv::warpAffine(posed, viewer, m, frameSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    cv::warpAffine(mask_, cover, m, frameSize, cv::INTER_LINEAR, cv::BORDER_CONSTANT);
    // One pass in integers: whole-frame float arithmetic took most of a frame's time.
    for (int y = 0; y < kCameraHeight; ++y) {
        std::uint8_t* out = f.grey.ptr<std::uint8_t>(y);
        const std::uint8_t* a = cover.ptr<std::uint8_t>(y);
        const std::uint8_t* v = viewer.ptr<std::uint8_t>(y);
        for (int x = 0; x < kCameraWidth; ++x) {
            if (a[x] != 0) out[x] = static_cast<std::uint8_t>((out[x] * (255 - a[x]) + v[x] * a[x] + 127) / 255);
        }
    }
    if (pose.phase != Phase::kGone) f.face = face_box(pose);
    return f;
}

}  // namespace vision_test
