#pragma once
// The viewer's head and eyes as every head-pose producer publishes them.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::head_pose {

// One pose with its viewing frustum.
struct ViewPose {
    float position[3] = {0.0f, 0.0f, 0.0f};          // metres, tracking coordinates
    float orientation[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // quaternion x, y, z, w
    float fov[4] = {0.0f, 0.0f, 0.0f, 0.0f};          // angleLeft, angleRight, angleUp, angleDown
};
static_assert(sizeof(ViewPose) == 44);
static_assert(offsetof(ViewPose, position) == 0);
static_assert(offsetof(ViewPose, orientation) == 12);
static_assert(offsetof(ViewPose, fov) == 28);

struct HeadPose {
    static constexpr std::string_view kDataName = "HeadPose";

    ViewPose views[3];  // 0 head centre, 1 the eye at +IPD/2, 2 the eye at -IPD/2
    std::uint8_t tracked = 0;  // 1 when the pose comes from a current measurement
    std::uint8_t padding[3] = {0, 0, 0};
    std::uint64_t frameNumber = 0;  // source frame counter, 0 when the writer has none
    std::uint64_t timestamp = 0;    // source time stamp, 0 when the writer has none
};
static_assert(sizeof(HeadPose) == 152);
static_assert(offsetof(HeadPose, views) == 0);
static_assert(offsetof(HeadPose, views) + sizeof(ViewPose) == 44);
static_assert(offsetof(HeadPose, views) + 2 * sizeof(ViewPose) == 88);
static_assert(offsetof(HeadPose, tracked) == 132);
static_assert(offsetof(HeadPose, frameNumber) == 136);
static_assert(offsetof(HeadPose, timestamp) == 144);

}  // namespace vaxo::zorq::head_pose
