/*
 * Turns the landmarks of one face into angles, a centre, a size and a search box. The
 * FaceAlignResult passed in carries all state between the calls: StoreLandmarks fills the points,
 * from which the pose and the centre are derived. calc_face_size needs that roll and centre, and
 * get_tracking_roi needs the size as well, so it comes last.
 */
#include "face_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace morvd::xr {

// Each eye point is the midpoint of two landmarks; nose and mouth are single landmarks. The ids
// run from 1 to 4 in array order.
std::array<qMienPartRecord, 4> buildKeyParts(const LandmarkPoint (&l)[kLandmarkCount]) {
    const auto mean = [&](int a, int b, int id) {
        return qMienPartRecord{id, (l[a].x + l[b].x) / 2, (l[a].y + l[b].y) / 2, 0};
    };
    return {mean(36, 39, 1), mean(42, 45, 2), qMienPartRecord{3, l[30].x, l[30].y, 0},
            qMienPartRecord{4, l[62].x, l[62].y, 0}};
}

int calc_face_pose(int width, int height, FaceAlignResult& face) {
    const float box[7] = {0, 0, 1, 1, 0, 0, 0};
    const std::array<qMienPartRecord, 4> parts = buildKeyParts(face.landmarks);
    float angles[3] = {0, 0, 0};
    float frame[8] = {};
    const int result = qMienEstimateFaceFrame(width, height, box, parts.data(), 4, angles, frame);
    // The angles pass through a local array, so a failed call leaves the face's earlier roll,
    // pitch and yaw in place.
    if (result == kMienSuccess) {
        face.roll = angles[0];
        face.pitch = angles[1];
        face.yaw = angles[2];
    }
    return result;
}

void calc_face_center(FaceAlignResult& face) {
    double x = 0, y = 0;
    for (const LandmarkPoint& p : face.landmarks) {
        x += p.x;
        y += p.y;
    }
    face.centreX = static_cast<float>(x / kLandmarkCount);
    face.centreY = static_cast<float>(y / kLandmarkCount);
}

void calc_face_size(int width, int height, FaceAlignResult& face) {
    const float c = std::cos(face.roll), s = std::sin(face.roll);
    float minX = 1e30f, maxX = -1e30f, minY = 1e30f, maxY = -1e30f;
    for (const LandmarkPoint& p : face.landmarks) {
        const float dx = p.x - face.centreX, dy = p.y - face.centreY;
        const float x = dx * c - dy * s + face.centreX;
        const float y = dy * c + dx * s + face.centreY;
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    // The larger extent in pixels becomes the side of a square. In a 640 x 480 image, extents of
    // 0.25 and 0.5 are 160 and 240 pixels, so the size is 240 / 640 = 0.375 by 240 / 480 = 0.5.
    const float side = std::max((maxX - minX) * static_cast<float>(width), (maxY - minY) * static_cast<float>(height));
    face.faceWidth = side / static_cast<float>(width);
    face.faceHeight = side / static_cast<float>(height);
}

qLumo::_QLumoFaceBox get_tracking_roi(const FaceAlignResult& f, int width, int height, float s) {
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    qLumo::_QLumoFaceBox box;
    // Growth is split evenly to both sides, so the centre stays. With centreX 0.5, faceWidth
    // 0.375, W 640 and s 1.2, x is 200 - 24 = 176 and the width 288, centred on 320.
    box.x = (f.centreX - f.faceWidth / 2) * W - (s - 1) * f.faceWidth * W / 2;
    box.y = (f.centreY - f.faceHeight / 2) * H - (1.05f * s - 1) * f.faceHeight * H / 2;
    box.width = f.faceWidth * W * s;
    box.height = 1.05f * s * f.faceHeight * H;
    box.angle = f.roll;
    // The box's two further words carry pitch and yaw bit for bit.
    static_assert(sizeof(float) == sizeof(box.extra0));
    std::memcpy(&box.extra0, &f.pitch, sizeof(float));
    std::memcpy(&box.extra1, &f.yaw, sizeof(float));
    return box;
}

void StoreLandmarks(const std::vector<qLumo::_QLumoPart>& parts, int width, int height, FaceAlignResult& face) {
    // Surplus parts are dropped; slots without a part are not written and keep what the face held
    // before.
    const std::size_t n = std::min<std::size_t>(parts.size(), kLandmarkCount);
    for (std::size_t j = 0; j < n; ++j) {
        face.landmarks[j] = {static_cast<std::int32_t>(j), parts[j].x / static_cast<float>(width),
                             parts[j].y / static_cast<float>(height)};
    }
}

float EyeCertainty(const std::vector<qLumo::_QLumoPart>& parts) {
    if (parts.size() < kLandmarkCount) return 0.0f;
    return (parts[68].score + parts[69].score) / 2;
}

}  // namespace morvd::xr
