/*
 * Turns a face inside its photograph by moving mesh points in 3D and redrawing the picture
 * triangle by triangle. render_pose extends the mesh with two rings, rotates all but the outer
 * one, sorts the triangles by depth and has warp_triangle copy each from the untouched image to
 * its new place. turn_mesh applies the same centre and rotation to the mesh alone, so its points
 * lie where the rendered face does.
 */
#include "pose_render.hpp"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace vision_test {
namespace {

// The mesh's face oval, in order round the face.
constexpr int kFaceOval[] = {10,  338, 297, 332, 284, 251, 389, 356, 454, 323, 361, 288, 397, 365, 379, 378, 400, 377,
                             152, 148, 176, 149, 150, 136, 172, 58,  132, 93,  234, 127, 162, 21,  54,  103, 67,  109};
constexpr int kOval = static_cast<int>(std::size(kFaceOval));
// The inner ring turns with the head, the outer one stays where the photograph has it.
constexpr double kInnerRing = 1.35, kOuterRing = 2.2;

// Yaw is applied first, then pitch. Smaller z is nearer the viewer, so a point at z = -1 moves to
// x = 0.5 under a yaw of 30 degrees, and to y = 0.5, down the image, under a pitch of 30.
cv::Matx33d rotation(double yaw, double pitch) {
    const double y = yaw * CV_PI / 180, p = pitch * CV_PI / 180;
    const cv::Matx33d turn(std::cos(y), 0, -std::sin(y), 0, 1, 0, std::sin(y), 0, std::cos(y));
    const cv::Matx33d tip(1, 0, 0, 0, std::cos(p), -std::sin(p), 0, std::sin(p), std::cos(p));
    return tip * turn;
}

// The centre the head turns about: the mesh's mean in the image plane, at depth 0.
cv::Point3d mesh_centre(const std::vector<cv::Point3d>& mesh) {
    // The mesh must not be empty, as the sum is divided by its size.
    cv::Point3d centre(0, 0, 0);
    for (const cv::Point3d& p : mesh) centre += cv::Point3d(p.x, p.y, 0);
    return centre * (1.0 / static_cast<double>(mesh.size()));
}

cv::Point3d turned(const cv::Point3d& p, const cv::Point3d& centre, const cv::Matx33d& turn) {
    const cv::Vec3d moved = turn * cv::Vec3d(p.x - centre.x, p.y - centre.y, p.z - centre.z);
    return cv::Point3d(moved[0], moved[1], moved[2]) + centre;
}

void warp_triangle(const cv::Mat& src, cv::Mat& dst, const std::array<cv::Point2f, 3>& a,
                   const std::array<cv::Point2f, 3>& b) {
    float lx = b[0].x, ly = b[0].y, hx = b[0].x, hy = b[0].y;
    for (const cv::Point2f& p : b) {
        lx = std::min(lx, p.x), ly = std::min(ly, p.y), hx = std::max(hx, p.x), hy = std::max(hy, p.y);
    }
    const int x0 = std::max(static_cast<int>(std::floor(lx)), 0), y0 = std::max(static_cast<int>(std::floor(ly)), 0);
    // The end is exclusive, hence the extra 1: a right edge at 12.3 gives 14, so column 13 is
    // still covered.
    const int x1 = std::min(static_cast<int>(std::ceil(hx)) + 1, dst.cols);
    const int y1 = std::min(static_cast<int>(std::ceil(hy)) + 1, dst.rows);
    // Nothing of the triangle lies inside the image, and a region of that shape could not be taken
    // from dst.
    if (x1 <= x0 || y1 <= y0) return;
    std::array<cv::Point2f, 3> local;
    std::array<cv::Point, 3> corners;
    for (int i = 0; i < 3; ++i) {
        local[i] = b[i] - cv::Point2f(static_cast<float>(x0), static_cast<float>(y0));
        // Corners in sixteenths of a pixel, matching the 4 fractional bits given to
        // fillConvexPoly: 10.25 becomes 164.
        corners[i] = cv::Point(static_cast<int>(std::lround(local[i].x * 16)), static_cast<int>(std::lround(local[i].y * 16)));
    }
    const cv::Mat m = cv::getAffineTransform(a.data(), local.data());
    cv::Mat patch;
    cv::warpAffine(src, patch, m, cv::Size(x1 - x0, y1 - y0), cv::INTER_LINEAR, cv::BORDER_REFLECT);
    cv::Mat mask = cv::Mat::zeros(y1 - y0, x1 - x0, CV_8U);
    cv::fillConvexPoly(mask, corners.data(), 3, cv::Scalar(1), cv::LINE_AA, 4);
    // Only pixels under the mask are written, so the rest of the bounding box keeps what farther
    // triangles drew.
    patch.copyTo(dst(cv::Rect(x0, y0, x1 - x0, y1 - y0)), mask);
}

}  // namespace

cv::Mat render_pose(const cv::Mat& image, const std::vector<cv::Point3d>& mesh,
                    const std::vector<std::array<int, 3>>& triangles, double yaw, double pitch) {
    const int n = static_cast<int>(mesh.size());
    const cv::Point3d centre = mesh_centre(mesh);
    // The rings: the oval pushed outwards at the head centre's depth; the outer ring far behind.
    double lo = 1e300, hi = -1e300;
    // The oval's highest index is 454, so the mesh needs at least 455 points.
    for (int v : kFaceOval) {
        for (double d : {mesh[v].x - centre.x, mesh[v].y - centre.y}) lo = std::min(lo, d), hi = std::max(hi, d);
    }
    // With 478 mesh points and 36 oval points, the mesh takes indices 0 to 477, the inner ring 478
    // to 513 and the outer ring 514 to 549. The triangles below rely on this order.
    std::vector<cv::Point3d> source(mesh);
    for (double ring : {kInnerRing, kOuterRing}) {
        for (int v : kFaceOval) {
            source.emplace_back(centre.x + (mesh[v].x - centre.x) * ring, centre.y + (mesh[v].y - centre.y) * ring,
                                ring == kInnerRing ? centre.z : centre.z + 10 * (hi - lo));
        }
    }
    std::vector<cv::Point3d> target(source);
    const cv::Matx33d turn = rotation(yaw, pitch);
    // Stops before the outer ring, whose target stays equal to its source, so the redrawn area
    // meets the rest of the photograph without a step.
    for (int i = 0; i < n + kOval; ++i) target[i] = turned(source[i], centre, turn);
    std::vector<std::array<int, 3>> all(triangles);
    for (int i = 0; i < kOval; ++i) {
        const int j = (i + 1) % kOval;
        all.push_back({kFaceOval[i], kFaceOval[j], n + i});
    }
    for (int i = 0; i < kOval; ++i) {
        const int j = (i + 1) % kOval;
        all.push_back({kFaceOval[j], n + j, n + i});
    }
    // Each pair of neighbours on the two rings makes a quad, cut into two triangles. With an
    // extent of 200 the outer ring lies at depth 2000, so even the nearer triangle averages about
    // 667 and is drawn before the face.
    for (int i = 0; i < kOval; ++i) {
        const int j = (i + 1) % kOval;
        const int a = n + i, b = n + j, c = n + kOval + i, d = n + kOval + j;
        all.push_back({a, b, c});
        all.push_back({b, d, c});
    }
    std::vector<double> depth(all.size());
    for (size_t t = 0; t < all.size(); ++t) {
        depth[t] = (target[all[t][0]].z + target[all[t][1]].z + target[all[t][2]].z) / 3;
    }
    std::vector<size_t> order(all.size());
    std::iota(order.begin(), order.end(), 0);
    // Farthest first, so that nearer triangles cover those behind them. The stable sort keeps
    // triangles of equal depth in list order, which makes the picture repeatable.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return depth[a] > depth[b]; });
    // Drawing goes to a copy because every triangle must sample the original pixels, not ones
    // already moved.
    cv::Mat out = image.clone();
    for (size_t t : order) {
        std::array<cv::Point2f, 3> a, b;
        for (int k = 0; k < 3; ++k) {
            const int v = all[t][k];
            a[k] = cv::Point2f(static_cast<float>(source[v].x), static_cast<float>(source[v].y));
            b[k] = cv::Point2f(static_cast<float>(target[v].x), static_cast<float>(target[v].y));
        }
        warp_triangle(image, out, a, b);
    }
    return out;
}

std::vector<cv::Point3d> turn_mesh(const std::vector<cv::Point3d>& mesh, double yaw, double pitch) {
    const cv::Point3d centre = mesh_centre(mesh);
    const cv::Matx33d turn = rotation(yaw, pitch);
    std::vector<cv::Point3d> out;
    out.reserve(mesh.size());
    for (const cv::Point3d& p : mesh) out.push_back(turned(p, centre, turn));
    return out;
}

}  // namespace vision_test
