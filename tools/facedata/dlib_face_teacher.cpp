// Face boxes from dlib's public-domain CNN face detector (mmod_human_face_detector.dat) over still
// images: a teacher of the detector. Prints one line per face in the labels format of the pipeline:
// file, frame (-1), x, y, w, h. Built by build_dlib_teacher.sh, never by the project's build.
//   dlib_face_teacher <mmod_human_face_detector.dat> <side> <cache> <image name>...
// Each image is doubled until its longer side reaches <side> pixels.
#include <dlib/dnn.h>
#include <dlib/image_io.h>
#include <dlib/image_transforms.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

// The network of the model file, layer for layer as dlib's own face detection example declares it.
template <long filters, typename SUBNET> using con5d = dlib::con<filters, 5, 5, 2, 2, SUBNET>;
template <long filters, typename SUBNET> using con5 = dlib::con<filters, 5, 5, 1, 1, SUBNET>;
template <typename SUBNET>
using downsampler = dlib::relu<dlib::affine<con5d<32, dlib::relu<dlib::affine<con5d<32,
                    dlib::relu<dlib::affine<con5d<16, SUBNET>>>>>>>>>;
template <typename SUBNET> using rcon5 = dlib::relu<dlib::affine<con5<45, SUBNET>>>;
using FaceNet = dlib::loss_mmod<dlib::con<1, 9, 9, 1, 1,
                rcon5<rcon5<rcon5<downsampler<dlib::input_rgb_image_pyramid<dlib::pyramid_down<6>>>>>>>>;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::cerr << "usage: dlib_face_teacher <mmod_human_face_detector.dat> <side> <cache> <image name>...\n";
        return 2;
    }
    FaceNet net;
    dlib::deserialize(argv[1]) >> net;
    const long side = std::atol(argv[2]);
    const std::string cache = argv[3];
    for (int i = 4; i < argc; ++i) {
        dlib::matrix<dlib::rgb_pixel> image;
        dlib::load_image(image, cache + "/" + argv[i]);
        // The model finds faces of about 40 pixels and up: at a longer side of 1000 pixels that is a
        // face of 12 pixels in the 288-pixel network input.
        double scale = 1.0;
        while (std::max(image.nr(), image.nc()) < side) {
            dlib::pyramid_up(image);
            scale *= 2.0;
        }
        for (const auto& face : net(image)) {
            const dlib::rectangle& r = face.rect;
            std::cout << argv[i] << " -1 " << std::lround(r.left() / scale) << ' ' << std::lround(r.top() / scale)
                      << ' ' << std::lround(r.width() / scale) << ' ' << std::lround(r.height() / scale) << std::endl;
        }
    }
    return 0;
}
