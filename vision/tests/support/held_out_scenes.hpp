#pragma once
// The mesh teacher's held-out split as its tests look at it: each photograph with all its faces,
// then each rendered face alone in its photograph (render_pose; the photograph's other faces stay
// as they were and are not counted).
#include "packaged_faces.hpp"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

namespace vision_test {

struct SceneFace {
    std::string bin;
    std::string skin;
    cv::Point2d centre;
    double size = 0;
    std::vector<cv::Point3d> mesh;  // as the face stands in the image, turned for a rendered one
};
struct SplitScene {
    cv::Mat image;  // 8-bit BGR
    std::vector<SceneFace> faces;
};

// Empty when a photograph of the split is missing.
std::vector<SplitScene> held_out_split_scenes(const HeldOutSplit& split);

}  // namespace vision_test
