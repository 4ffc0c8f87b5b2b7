#pragma once
// Camera frames of a viewer at a desktop display: a real face of the mesh teacher's held-out split
// (people in no training image) placed at a viewer's size in a grey 640 x 480 camera frame, held
// still, turned one way and the other, pitched down as to a keyboard, rolling and swaying a
// little, still again, and then gone from the view. Each pose is rendered from the face's mesh in
// its own photograph (render_pose).
#include "packaged_faces.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <string>
#include <vector>

namespace vision_test {

inline constexpr int kCameraWidth = 640, kCameraHeight = 480;

// How the viewer leaves: slid out over the frame's left or right edge, or gone between two frames.
enum class Leaving { kSlideLeft, kSlideRight, kVanish };

struct PoseSequenceSpec {
    const char* name;
    size_t face;           // the split's photographed face
    double size;           // its size in the camera frame, pixels (the split's measure of a face)
    cv::Point2d place;     // its centre, still
    double turn;           // the first turn's yaw, degrees towards the image's right; the second goes as far back
    double pitch;          // how far it pitches down, degrees
    double roll;           // the largest roll on the way, degrees
    cv::Point2d sway;      // the largest move of the centre on the way, pixels
    std::string backdrop;  // a face-free packaged image behind the viewer; empty for a plain grey wall
    Leaving leaving;
};

// The sequences the trackers are held to: different people, sizes, places, backdrops and exits.
const std::vector<PoseSequenceSpec>& pose_sequences();

enum class Phase {
    kStill,    // frontal, not moving
    kMoving,   // turning, pitching, rolling, swaying; wholly in the frame
    kLeaving,  // sliding out, partly in the frame
    kGone,     // out of the frame
};

struct CameraFrame {
    cv::Mat grey;  // kCameraWidth x kCameraHeight, 8 bits
    Phase phase;
    cv::Rect2d face;  // the extent of the posed face's mesh in the frame; empty once gone
    double yaw, pitch, roll;
};

class PoseSequence {
public:
    // Throws when the split has no such face; not ready() without the packaged images.
    PoseSequence(const PoseSequenceSpec& spec, const HeldOutSplit& split);
    bool ready() const { return !window_.empty(); }
    size_t size() const { return poses_.size(); }
    Phase phase(size_t index) const { return poses_.at(index).phase; }
    // Rendered on demand: a test that needs only the end renders only the end. An empty image
    // without the packaged images.
    CameraFrame frame(size_t index) const;

private:
    struct Pose {
        Phase phase;
        bool shown;  // the viewer drawn at all
        double yaw, pitch, roll;
        cv::Point2d centre;
    };
    // The window's pixels to the camera frame's at a pose.
    cv::Matx23d placement(const Pose& pose) const;
    cv::Rect2d face_box(const Pose& pose) const;

    std::vector<Pose> poses_;
    std::vector<cv::Point3d> mesh_;  // the face's mesh in the window
    std::vector<std::array<int, 3>> triangles_;
    cv::Mat window_;    // grey: the face and its surroundings in the photograph, a square about its centre
    cv::Mat mask_;      // how much of each window pixel covers the backdrop, 0 to 255
    cv::Mat backdrop_;  // grey, kCameraWidth x kCameraHeight
    double half_ = 0;   // half the window's side; the face's centre lies there
    double scale_ = 1;  // camera frame pixels per photograph pixel
};

}  // namespace vision_test
