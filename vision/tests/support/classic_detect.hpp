#pragma once
// The classic engine over a whole image as the plain tracker runs it (the grey image, the
// default detection parameters), for the tests that measure a face dictionary on real images.
#include <opencv2/core.hpp>

#include <vector>

namespace vision_test {

// A face the engine found, in image pixels, with the pitch and yaw of its dictionary's pose class
// (radians).
struct ClassicFace {
    cv::Rect box;
    float pitch, yaw;
};

// The faces that `dictionary` finds in the colour image, as many as it holds.
std::vector<ClassicFace> ClassicDetectFaces(void* dictionary, const cv::Mat& colour);
std::vector<cv::Rect> BoxesOf(const std::vector<ClassicFace>& faces);
// Their boxes alone.
std::vector<cv::Rect> ClassicDetect(void* dictionary, const cv::Mat& colour);

}  // namespace vision_test
