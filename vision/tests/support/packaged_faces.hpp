#pragma once
// Face images that Debian packages ship, fetched at test time (tools/facedata/fetch_faces.sh),
// and the committed label fixtures that go with them.
#include <opencv2/core.hpp>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace vision_test {

struct LabelledFace {
    std::string file;
    int frame = -1;  // a frame of a video, -1 for a still image
    cv::Rect box;
};

// The folder the set-up step filled; ORVANE_FACE_IMAGES overrides the build's default.
std::string packaged_face_folder();
// Empty when the set-up step could not fetch the images (no network, no apt): callers skip.
cv::Mat read_packaged_image(const std::string& file, int frame = -1);
// The held-out faces' labels, committed beside the tests.
std::vector<LabelledFace> held_out_faces();
// A held-out face with its five teacher points (image pixels): the outer and inner corners of the
// eye on the image's right, the outer and inner corners of the other eye, the nose base.
struct FaceWithPoints {
    LabelledFace face;
    std::vector<cv::Point2f> five;
};
std::vector<FaceWithPoints> held_out_face_points();
// The 68-point indices of the teacher's five points, in the fixture's order.
inline constexpr int kFiveIn68[5] = {45, 42, 36, 39, 33};
// Mean distance of a fit's five taught points (its 68-point layout's point by index, image pixels)
// from the teacher's, over the teacher's outer eye corner distance.
double taught_point_error(const std::function<cv::Point2f(int)>& point68, const std::vector<cv::Point2f>& five);
// Images without a human face that the detector never saw in training.
std::vector<std::string> held_out_face_free_images();
// The mesh teacher's held-out split (people in no training image): the photographed faces with
// their meshes, and the same faces rendered turned or pitched (render_pose). A face's centre and
// size are its 68 points' centre and the longer side of their extent; its pose bin is one of
// "frontal", "turned" (30-45 degrees), "pitched-down" (15-30 degrees) or "other"; its skin-tone
// group, judged by eye on the photograph, "light", "medium" or "dark" (its renderings share it).
struct SplitFace {
    std::string file;
    std::string bin;
    std::string skin;
    cv::Point2d centre;
    double size = 0;
    std::vector<cv::Point3d> mesh;
};
struct PosedFace {
    size_t face = 0;  // the photographed face it is rendered from
    std::string bin;
    cv::Point2d centre;
    double size = 0;
    double turn = 0, tip = 0;  // degrees, as render_pose takes them
};
struct HeldOutSplit {
    std::vector<SplitFace> faces;
    std::vector<PosedFace> posed;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::vector<int>> layout;  // the mesh vertices of each 68-layout point, of which it is the mean

    // The 68-layout's points of a mesh, in the mesh's 3D coordinates (x, y image pixels).
    std::vector<cv::Point3d> layout_points(const std::vector<cv::Point3d>& mesh) const;
    // The teacher's 70 points of a mesh (image pixels): the 68-layout's, then the eye centres on
    // the image's left and right, each the mean of its eye's corners.
    std::vector<cv::Point2d> points70(const std::vector<cv::Point3d>& mesh) const;
};
HeldOutSplit held_out_mesh_split();
// The second held-out split, of the same form: the people of Debian's kphotoalbum demo album, all
// light-skinned, in no training image; and the album's photographs without a human face.
HeldOutSplit held_out_album_split();
std::vector<std::string> held_out_album_face_free_images();
// Overlap of two boxes over their union.
double box_overlap(const cv::Rect& a, const cv::Rect& b);

#define SKIP_WITHOUT_PACKAGED_FACES(image)                                                                 \
    if ((image).empty())                                                                                   \
    GTEST_SKIP() << "packaged face images are missing in " << vision_test::packaged_face_folder()         \
                 << "; fill it with tools/facedata/fetch_faces.sh (needs apt-get and the package archive)"

}  // namespace vision_test
