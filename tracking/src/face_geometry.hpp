#pragma once
// Face geometry shared by all trackers; positions are fractions of the image size.
#include "tracker_params.hpp"

#include <vision/qlumo_records.hpp>
#include <vision/qmien.hpp>

#include <array>
#include <vector>

namespace morvd::xr {

// Right eye centre, left eye centre, nose, mouth.
std::array<qMienPartRecord, 4> buildKeyParts(const LandmarkPoint (&landmarks)[kLandmarkCount]);
// The face engine's result; roll, pitch and yaw of `face` on success.
int calc_face_pose(int width, int height, FaceAlignResult& face);
void calc_face_center(FaceAlignResult& face);
void calc_face_size(int width, int height, FaceAlignResult& face);
// The landmark-run box grown by `scale` around the last face.
qLumo::_QLumoFaceBox get_tracking_roi(const FaceAlignResult& face, int width, int height, float scale);
// Landmarks {j, x / width, y / height} from the network parts (missing parts stay 0).
void StoreLandmarks(const std::vector<qLumo::_QLumoPart>& parts, int width, int height, FaceAlignResult& face);
// Mean score of the two eye points 68 and 69; 0 when the network gave fewer parts.
float EyeCertainty(const std::vector<qLumo::_QLumoPart>& parts);

}  // namespace morvd::xr
