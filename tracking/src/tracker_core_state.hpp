#pragma once
// The state of the face tracker core and its frame pipeline. The process has one instance behind
// the morvd::xr entry points; tests build their own with designed face-vision outputs.
#include "face_pose_solver.hpp"
#include "face_vision_api.hpp"
#include "move_ave_smoother.hpp"
#include "parts_align_tracker.hpp"
#include "tracker_params.hpp"

#include <opencv2/video/tracking.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace morvd::xr {

// Where the core finds its parameter file and kernel libraries.
struct TrackerPaths {
    std::string landmarkFolder;
    std::string parameterFile;
    std::string detectorLibrary;
};
// The install folder's paths when the machine key names one whose folders exist, else the
// defaults relative to the current folder (the detector library keeps the install folder).
TrackerPaths ResolveTrackerPaths();
// The landmark model names by model index; 0 to 3 name no model.
inline constexpr std::array<const char*, 10> kLandmarkModels = {
    "Dummy", "Dummy", "Dummy", "Dummy", "lmknet-c", "lmknet-f", "lmknet-d", "lmknet-e", "lmknet-b", "lmknet-a"};
// A library file of the landmark folder, in this platform's naming.
std::string LandmarkLibraryPath(const std::string& folder, const std::string& model);

// 256 entries of the logistic contrast curve for gain g.
std::array<std::uint8_t, 256> ContrastTable(float gain);

class TrackerCore {
public:
    explicit TrackerCore(FaceVisionApi& vision = QLumoFaceVision());

    // Fills the block and calls qMien_init; false when it gives a negative result.
    bool InitializeTracker(const TrackerCoreSettings& settings);
    int qMien_init(int width, int height, TrackerParams params);
    int FaceDetection(cv::InputArray image, FaceTrackResult* out);
    void SetTrackerMode(int mode, bool restart);

    // The stages, public so that tests can drive them.
    cv::Mat process(const cv::Mat& input, TrackerParams params);
    bool qMien_processFace(cv::Mat& image, TrackerParams params, FaceAlignResult& perFrame);
    bool qMien_RenderResult(cv::Mat& image, FaceAlignResult& perFrame, const TrackerParams& params);

    TrackerParams params;
    // The plain tracker's face dictionary; declared before the tracker, which reads it to the end.
    std::vector<std::uint64_t> faceDictionary;
    std::unique_ptr<PartsAlignTracker> tracker;
    std::vector<cv::KalmanFilter> kalman;
    MoveAveSmoother smoother;
    std::array<std::uint8_t, 256> contrast{};
    float contrastGain = 0;
    float blendWeight = 0;
    cv::Mat blendA, blendB;
    FacePoseSolver solvers[2];
    FaceAlignResult working, perFrame;
    FaceTrackResult output;
    cv::Matx33d cameraMatrix = cv::Matx33d::zeros();
    int cropX = 0, cropY = 0;
    std::string normalModelName, maskModelName;

private:
    void preFilter(cv::Mat& image, const TrackerParams& p);
    void postFilter(const TrackerParams& p);
    void to3D(const cv::Mat& image, const TrackerParams& p);

    FaceVisionApi& vision_;
    // Mode changes arrive from query threads; they wait for a running frame to end.
    std::mutex frameLock_;
};

// The process-wide core behind the entry points; null before TrackerCoreInit.
TrackerCore* ProcessTrackerCore();
// Puts a core built on another face-vision source behind the entry points, before their first use.
void InstallProcessTrackerCore(std::unique_ptr<TrackerCore> core);

}  // namespace morvd::xr
