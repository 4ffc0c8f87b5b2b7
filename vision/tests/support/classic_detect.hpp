#pragma once
// The classic engine over a whole image as the plain tracker runs it (the grey image, the
// default detection parameters), for the tests that measure a face dictionary on real images.
#include <opencv2/core.hpp>

#include <vector>

namespace vision_test {

// The faces that `dictionary` finds in the colour image, as many as it holds, in image pixels.
std::vector<cv::Rect> ClassicDetect(void* dictionary, const cv::Mat& colour);

}  // namespace vision_test
