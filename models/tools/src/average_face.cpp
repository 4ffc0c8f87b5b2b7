// The average adult face as 70 points in millimetres. Its proportions are anchored on the classic
// engine's four-point face model (the face frame): eye centres 61 units apart, the nose tip 34
// below the eye line and 38 in front of the eye centres, the mouth 68 below and 13 in front. The
// other points follow adult anthropometric averages (intercanthal width 32, biocular width 90,
// bizygomatic width 136, mouth width 50, chin about 120 below the eye line) and are placed
// relative to those anchors.
#include "models_tools/average_face.hpp"

#include <cmath>
#include <cstddef>
#include <numbers>

namespace vaxo::models::tools {
namespace {

// The anchors of the face frame's model, relative to the eye centres' midpoint.
constexpr double kNoseTipBelowEyes = 34, kNoseTipDepth = 38;
constexpr double kMouthBelowEyes = 68, kMouthDepth = 13;

// The half of the face left of the midline (negative x), or on it, by landmark index; the other
// half is its mirror image. Points are relative to their group's origin.
struct AverageFaceHalfPoint {
    int index;
    int mirror;  // the index of the mirrored point, itself on the midline
    FacePoint p;
};

// Eyes (corners on the eye line), brows and the nose bridge's top, from the eye line's midpoint.
constexpr AverageFaceHalfPoint kUpperFace[] = {
    // brow, outer to inner
    {17, 26, {-58, 25, -18}}, {18, 25, {-48, 32, -8}}, {19, 24, {-36, 35, -2}}, {20, 23, {-25, 34, 2}},
    {21, 22, {-14, 30, 4}},
    {27, 27, {0, 20, 8}},  // nasion
    // eye, outer corner, upper lid, inner corner, lower lid
    {36, 45, {-45, 0, -8}}, {37, 44, {-36, 5, -2}}, {38, 43, {-25, 5, -1}}, {39, 42, {-16, 0, -3}},
    {40, 47, {-25, -4, -2}}, {41, 46, {-36, -4, -3}},
};
// The nose base, from the nose tip (landmark 30).
constexpr AverageFaceHalfPoint kNoseBase[] = {
    {30, 30, {0, 0, 0}}, {31, 35, {-14, -10, -20}}, {32, 34, {-7, -13, -14}}, {33, 33, {0, -15, -10}},
};
// The lips, from the middle of the inner upper lip (landmark 62).
constexpr AverageFaceHalfPoint kLips[] = {
    // outer lip from the corner over the top, then the bottom
    {48, 54, {-25, -2, -10}}, {49, 53, {-16, 4, -2}}, {50, 52, {-6, 7, 2}}, {51, 51, {0, 6, 2}},
    {59, 55, {-16, -9, -4}}, {58, 56, {-7, -12, 0}}, {57, 57, {0, -13, 0}},
    // inner lip
    {60, 64, {-21, -2, -8}}, {61, 63, {-7, 0, -1}}, {62, 62, {0, 0, 0}}, {67, 65, {-7, -4, -1}},
    {66, 66, {0, -5, 0}},
};

template <size_t N>
void PlaceAverageFaceGroup(std::vector<FacePoint>& model, const AverageFaceHalfPoint (&points)[N], const FacePoint& origin) {
    for (const AverageFaceHalfPoint& h : points) {
        model[static_cast<size_t>(h.index)] = {origin.x + h.p.x, origin.y + h.p.y, origin.z + h.p.z};
        model[static_cast<size_t>(h.mirror)] = {origin.x - h.p.x, origin.y + h.p.y, origin.z + h.p.z};
    }
}

}  // namespace

std::vector<FacePoint> average_face_model() {
    std::vector<FacePoint> model(70);
    // The jaw line from the right ear (image left) over the chin: half of a widened ellipse,
    // receding from the cheeks to the ears.
    for (int k = 0; k <= 16; ++k) {
        const double phi = std::numbers::pi * k / 16.0;
        const double down = std::pow(std::sin(phi), 1.5);
        model[k] = {-68.0 * std::cos(phi), -5.0 - 115.0 * down, -70.0 + 65.0 * std::sin(phi)};
    }
    PlaceAverageFaceGroup(model, kUpperFace, {0, 0, 0});
    // The eye centres' depth: the mean of the two corners.
    const double eyes = (model[36].z + model[39].z) / 2;
    const FacePoint nose_tip{0, -kNoseTipBelowEyes, eyes + kNoseTipDepth};
    PlaceAverageFaceGroup(model, kNoseBase, nose_tip);
    // The bridge descends evenly from the nasion to the tip.
    const FacePoint& nasion = model[27];
    for (int k = 1; k <= 2; ++k) {
        const double t = k / 3.0;
        model[27 + static_cast<size_t>(k)] = {0, nasion.y + t * (nose_tip.y - nasion.y),
                                              nasion.z + t * (nose_tip.z - nasion.z)};
    }
    PlaceAverageFaceGroup(model, kLips, {0, -kMouthBelowEyes, eyes + kMouthDepth});
    for (int eye = 0; eye < 2; ++eye) {
        const FacePoint& a = model[36 + 6 * static_cast<size_t>(eye)];
        const FacePoint& b = model[39 + 6 * static_cast<size_t>(eye)];
        model[68 + static_cast<size_t>(eye)] = {(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2};
    }
    return model;
}

}  // namespace vaxo::models::tools
