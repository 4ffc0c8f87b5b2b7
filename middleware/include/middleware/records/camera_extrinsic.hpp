#pragma once
// Camera-to-tracking transform applied to (x, y, z, 1).
#include <cstddef>
#include <string_view>

namespace vaxo::zorq::camera_extrinsic {

struct CameraExtrinsic {
    static constexpr std::string_view kDataName = "CameraExtrinsic";

    float matrix[16] = {};  // 4 x 4, column by column
};
static_assert(sizeof(CameraExtrinsic) == 64);

}  // namespace vaxo::zorq::camera_extrinsic
