#pragma once
// The 70-point average face (the 68 points of the usual face layout, then the two eye centres,
// each the mean of its eye's two corners) in millimetres, x to the image's right, y up and z
// towards the camera. The tracker's 3D face model and the landmark networks' starting shape.
#include <vector>

namespace vaxo::models::tools {

struct FacePoint {
    double x, y, z;
};

std::vector<FacePoint> average_face_model();

}  // namespace vaxo::models::tools
