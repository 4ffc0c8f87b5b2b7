#pragma once
// The 3D face model fitted to the 70 landmarks by a perspective-n-point solve, and the scrambled
// parameter file the model is read from.
#include "tracker_params.hpp"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace morvd::xr {

inline constexpr std::uint32_t kParamFileSeed = 0x5A3C96E1u;

// Plain word i = stored word i XOR stored word i - 1 (the seed before the first); a short last
// word reads as zero-extended and is kept whole.
std::string DescrambleBytes(const std::string& stored);
std::string ScrambleBytes(const std::string& plain);  // the writing side, for tools and tests

// 1 (after "fopen: <reason>" on the error stream) when the file cannot be opened, else 0.
int readScrambledFile(const std::string& path, std::string& text);

// The landmark indices of a subset number (0 or less: all 70); empty for an unknown number.
std::vector<int> LandmarkSubset(int subset);

struct FacePoseSolver {
    FacePoseSolver();

    // Throws the conversion error for a malformed number and a runtime error for a file that
    // cannot be opened.
    void load(const std::string& path, const cv::Matx33d& cameraMatrix, const cv::Mat& distortion, int originX,
              int originY, float eyeDistance, bool distanceCorrectionOn, int subset);
    void scaleModelToEyeDistance(float eyeDistance);
    // Translation (x, y, z) in millimetres; the flag is not used.
    std::array<double, 3> solve(const FaceAlignResult& face, bool flag);

    std::vector<cv::Point3f> model;
    bool guessValid = false;
    cv::Mat cameraMatrix = cv::Mat(3, 3, CV_64F);
    cv::Mat distortion = cv::Mat(1, 5, CV_64F);
    cv::Mat rotation = cv::Mat(1, 3, CV_64F);
    cv::Mat translation = cv::Mat(1, 3, CV_64F);
    int originX = 0, originY = 0;
    float distanceGain = 1.0f, distanceOffset = 0.0f;
    float scaleX = 1.0f, scaleY = 1.0f, scaleZ = 1.0f;
    bool distanceCorrection = true;
    int landmarkSubset = 0;
};

}  // namespace morvd::xr
