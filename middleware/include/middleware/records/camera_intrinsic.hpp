#pragma once
// Camera matrix and rational-model distortion, in OpenCV order.
#include <cstddef>
#include <string_view>

namespace vaxo::zorq::camera_intrinsic {

struct CameraIntrinsic {
    static constexpr std::string_view kDataName = "CameraIntrinsic";

    double cameraMatrix[9] = {};  // 3 x 3, row by row
    double distortion[8] = {};
};
static_assert(sizeof(CameraIntrinsic) == 136);
static_assert(offsetof(CameraIntrinsic, cameraMatrix) == 0);
static_assert(offsetof(CameraIntrinsic, distortion) == 72);

}  // namespace vaxo::zorq::camera_intrinsic
