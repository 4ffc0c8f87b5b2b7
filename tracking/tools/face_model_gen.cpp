// Writes the tracker's parameter file: the 70-point 3D face model (the 68 points of the usual
// face layout, then the two eye centres) in millimetres, x to the image's right, y up and z
// towards the camera, scrambled as the tracker reads it. The points follow adult anthropometric
// averages (Farkas): intercanthal width 32, biocular width 90, bizygomatic width 136, mouth
// width 50, nose tip about 30 in front of the eye corners and the chin 120 below the eye line.
// The loader rescales the model to its eye distance, so only the proportions matter.
#include "face_pose_solver.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct Point {
    double x, y, z;
};

// The half of the face left of the midline (negative x), or on it, by landmark index; the other
// half is its mirror image.
struct HalfPoint {
    int index;
    int mirror;  // the index of the mirrored point, itself on the midline
    Point p;
};

constexpr HalfPoint kHalf[] = {
    // brow, outer to inner
    {17, 26, {-58, 25, -18}}, {18, 25, {-48, 32, -8}}, {19, 24, {-36, 35, -2}}, {20, 23, {-25, 34, 2}},
    {21, 22, {-14, 30, 4}},
    // nose bridge and base
    {27, 27, {0, 20, 8}}, {28, 28, {0, 8, 15}}, {29, 29, {0, -4, 22}}, {30, 30, {0, -16, 30}},
    {31, 35, {-14, -26, 10}}, {32, 34, {-7, -29, 16}}, {33, 33, {0, -31, 20}},
    // eye, outer corner, upper lid, inner corner, lower lid
    {36, 45, {-45, 0, -8}}, {37, 44, {-36, 5, -2}}, {38, 43, {-25, 5, -1}}, {39, 42, {-16, 0, -3}},
    {40, 47, {-25, -4, -2}}, {41, 46, {-36, -4, -3}},
    // outer lip from the corner over the top, then the bottom
    {48, 54, {-25, -52, 0}}, {49, 53, {-16, -46, 8}}, {50, 52, {-6, -43, 12}}, {51, 51, {0, -44, 12}},
    {59, 55, {-16, -59, 6}}, {58, 56, {-7, -62, 10}}, {57, 57, {0, -63, 10}},
    // inner lip
    {60, 64, {-21, -52, 2}}, {61, 63, {-7, -50, 9}}, {62, 62, {0, -50, 10}}, {67, 65, {-7, -54, 9}},
    {66, 66, {0, -55, 10}},
};

std::vector<Point> FaceModel() {
    std::vector<Point> model(70);
    // The jaw line from the right ear (image left) over the chin: half of a widened ellipse,
    // receding from the cheeks to the ears.
    for (int k = 0; k <= 16; ++k) {
        const double phi = std::numbers::pi * k / 16.0;
        const double down = std::pow(std::sin(phi), 1.5);
        model[k] = {-68.0 * std::cos(phi), -5.0 - 115.0 * down, -70.0 + 65.0 * std::sin(phi)};
    }
    for (const HalfPoint& h : kHalf) {
        model[h.index] = h.p;
        model[h.mirror] = {-h.p.x, h.p.y, h.p.z};
    }
    // The two eye centres: the means of each eye's six points.
    for (int eye = 0; eye < 2; ++eye) {
        Point c{0, 0, 0};
        for (int i = 0; i < 6; ++i) {
            const Point& p = model[36 + 6 * eye + i];
            c = {c.x + p.x / 6, c.y + p.y / 6, c.z + p.z / 6};
        }
        model[68 + eye] = c;
    }
    return model;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: face_model_gen <param.bin>\n";
        return 2;
    }
    std::string text = "# 3D face model, millimetres: 68 face points, then the two eye centres\n";
    char line[96];
    for (const Point& p : FaceModel()) {
        std::snprintf(line, sizeof line, "v %.3f %.3f %.3f\n", p.x, p.y, p.z);
        text += line;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    const std::string stored = morvd::xr::ScrambleBytes(text);
    out.write(stored.data(), static_cast<std::streamsize>(stored.size()));
    if (!out.flush()) {
        std::cerr << "face_model_gen: cannot write " << argv[1] << "\n";
        return 1;
    }
    return 0;
}
