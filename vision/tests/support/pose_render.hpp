#pragma once
// A face turned to another head pose in its own photograph, from its teacher mesh: the same
// rendering that tools/facedata/pose_render.py makes (triangle by triangle, far to near, two rings
// around the face carrying its surroundings into the unmoved picture).
#include <opencv2/core.hpp>

#include <array>
#include <vector>

namespace vision_test {

// The image with the face of `mesh` (478 points, image pixels, z in the scale of x) turned by
// `yaw` (towards the image's right) and tipped down by `pitch`, both in degrees.
cv::Mat render_pose(const cv::Mat& image, const std::vector<cv::Point3d>& mesh,
                    const std::vector<std::array<int, 3>>& triangles, double yaw, double pitch);

// The mesh's points as render_pose turns them: about the mesh's centre in the image plane.
std::vector<cv::Point3d> turn_mesh(const std::vector<cv::Point3d>& mesh, double yaw, double pitch);

}  // namespace vision_test
