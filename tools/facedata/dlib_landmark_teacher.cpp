// Five face landmarks from dlib's public-domain 5-point shape predictor
// (shape_predictor_5_face_landmarks.dat) inside given face boxes: a teacher of the landmark fitter.
// The boxes are used as given, not detected again, so that the points pair with the pipeline's boxes.
//   dlib_landmark_teacher <shape_predictor_5_face_landmarks.dat> <cache> < boxes
// Reads label lines of still images (file, frame -1, x, y, w, h; '#' lines are skipped) and prints each
// with the five points appended as x y pairs in image pixels (pixel centres at whole numbers).
// dlib's point order, as seen on the astronaut: 0 and 1 the outer and inner corner of the eye on the
// image's right (the person's left eye), 2 and 3 the outer and inner corner of the eye on the image's
// left, 4 the base of the nose between the nostrils, where it meets the upper lip.
// Built by build_dlib_teacher.sh, never by the project's build.
#include <dlib/image_io.h>
#include <dlib/image_processing.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// The predictor returns whole pixels: a pixel is 2.6% of a 38-pixel face but under 1% at this size.
constexpr long kMinWorkingSide = 128;

struct FaceBox {
    std::string file;
    long frame = -1;
    long x = 0, y = 0, w = 0, h = 0;
};

// The five points of the face in image pixels. The face's surroundings are cut out and enlarged by
// the smallest power of two that makes the box kMinWorkingSide; n pixels become scale * (n - 1) + 1,
// so that pixel centres map exactly to scale times their coordinate (dlib's pyramid_up does not match
// its pyramid's point mapping, which shifted the points by up to a pixel).
std::array<dlib::dpoint, 5> FivePoints(const dlib::shape_predictor& predictor,
                                       const dlib::matrix<dlib::rgb_pixel>& image, const FaceBox& face) {
    // One box side around the box holds every pixel the predictor compares: unenlarged, the points
    // are those found on the whole image.
    const dlib::rectangle area =
        dlib::rectangle(face.x - face.w, face.y - face.h, face.x + 2 * face.w - 1, face.y + 2 * face.h - 1)
            .intersect(dlib::get_rect(image));
    long scale = 1;
    while (scale * std::min(face.w, face.h) < kMinWorkingSide) scale *= 2;
    dlib::matrix<dlib::rgb_pixel> working(scale * (area.height() - 1) + 1, scale * (area.width() - 1) + 1);
    dlib::resize_image(dlib::sub_image(image, area), working);
    const dlib::point origin = area.tl_corner();
    const dlib::rectangle box(scale * (face.x - origin.x()), scale * (face.y - origin.y()),
                              scale * (face.x + face.w - 1 - origin.x()), scale * (face.y + face.h - 1 - origin.y()));
    const dlib::full_object_detection shape = predictor(working, box);
    std::array<dlib::dpoint, 5> points;
    for (unsigned long i = 0; i < points.size(); ++i) {
        points[i] = dlib::dpoint(shape.part(i)) / static_cast<double>(scale) + dlib::dpoint(origin);
    }
    return points;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: dlib_landmark_teacher <shape_predictor_5_face_landmarks.dat> <cache> < boxes\n";
        return 2;
    }
    dlib::shape_predictor predictor;
    dlib::deserialize(argv[1]) >> predictor;
    if (predictor.num_parts() != 5) {
        std::cerr << argv[1] << " predicts " << predictor.num_parts() << " points, not 5\n";
        return 2;
    }
    const std::string cache = argv[2];
    std::string line, loaded_path;
    dlib::matrix<dlib::rgb_pixel> image;
    while (std::getline(std::cin, line)) {
        if (line.empty() || line[0] == '#') continue;
        FaceBox face;
        if (!(std::istringstream(line) >> face.file >> face.frame >> face.x >> face.y >> face.w >> face.h) ||
            face.frame != -1 || face.w <= 0 || face.h <= 0) {
            std::cerr << "not a label line of a still image: " << line << '\n';
            return 1;
        }
        const std::string path = cache + "/" + face.file;
        // Faces of one image come in a row: load it once.
        if (path != loaded_path) {
            dlib::load_image(image, path);
            loaded_path = path;
        }
        std::printf("%s %ld %ld %ld %ld %ld", face.file.c_str(), face.frame, face.x, face.y, face.w, face.h);
        for (const dlib::dpoint& p : FivePoints(predictor, image, face)) std::printf(" %.2f %.2f", p.x(), p.y());
        std::printf("\n");
    }
    return 0;
}
