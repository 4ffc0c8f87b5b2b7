// classic_face_boxes [--detections] [--first] <dictionary.qmd> <image folder> <image>...: for each
// image (a path below the folder), one line per face the classic engine finds, "image x y w h" in
// pixels: the box in which the trackers hand the face to the landmark network (the detector's
// faces, each searched again as qmien::HandOverBox does), or with --detections the detector's own
// box, as the detection tests count faces. The detector scans the whole image for every face, so
// that each face of a photograph gets its box; with --first it stops at the first, as the plain
// tracker's detection does. For tools/facedata.
#include <vision/classic_hand_over.hpp>
#include <vision/qmien.hpp>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kMostFaces = 64;

bool ReadDictionary(const char* path, std::vector<std::uint64_t>& block) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return false;
    // The engine relocates the block in place and reads it as 8-byte words.
    block.assign((bytes.size() + 7) / 8, 0);
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(block.data()));
    return true;
}

void PrintBox(const std::string& name, const qMienFaceRecord& box, const cv::Mat& grey) {
    std::printf("%s %.1f %.1f %.1f %.1f\n", name.c_str(), box.x * static_cast<float>(grey.cols),
                box.y * static_cast<float>(grey.rows), box.width * static_cast<float>(grey.cols),
                box.height * static_cast<float>(grey.rows));
}

struct Options {
    bool detections = false;  // the detector's boxes rather than the hand-over boxes
    bool first = false;       // the first face only
};

bool PrintBoxes(void* dictionary, const std::string& folder, const std::string& name, const Options& options) {
    const cv::Mat colour = cv::imread(folder + "/" + name, cv::IMREAD_COLOR);
    if (colour.empty()) {
        std::fprintf(stderr, "classic_face_boxes: cannot read %s\n", name.c_str());
        return false;
    }
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const std::int32_t size = qMienGetDetectionWorkSize(grey.cols, grey.rows, grey.cols, dictionary);
    if (size <= 0) {
        std::fprintf(stderr, "classic_face_boxes: the dictionary or %s does not fit the engine\n", name.c_str());
        return false;
    }
    std::vector<std::uint8_t> work(static_cast<std::size_t>(size));
    qMienDetectionParam param = qmien::HandOverDetectionParam();
    param.stopAtCount = options.first ? 1 : 0;
    std::vector<qMienFaceRecord> faces(kMostFaces);
    std::int32_t count = 0;
    if (qMienDetectionEx(grey.data, grey.cols, grey.rows, grey.cols, dictionary, &param, faces.data(),
                         options.first ? 1 : kMostFaces, &count, work.data(), size) != kMienSuccess) {
        std::fprintf(stderr, "classic_face_boxes: the detector refused %s\n", name.c_str());
        return false;
    }
    for (std::int32_t i = 0; i < count; ++i) {
        const qMienFaceRecord& face = faces[static_cast<std::size_t>(i)];
        qMienFaceRecord box{};
        if (options.detections) {
            PrintBox(name, face, grey);
        } else if (qmien::HandOverBox(grey.data, grey.cols, grey.rows, dictionary, face, box, work)) {
            PrintBox(name, box, grey);
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string flag = argv[first];
        if (flag == "--detections") {
            options.detections = true;
        } else if (flag == "--first") {
            options.first = true;
        } else {
            break;
        }
    }
    if (argc < first + 3 || argv[first][0] == '-') {
        std::fprintf(stderr,
                     "usage: classic_face_boxes [--detections] [--first] <dictionary.qmd> <image folder> <image>...\n");
        return 2;
    }
    std::vector<std::uint64_t> dictionary;
    if (!ReadDictionary(argv[first], dictionary)) {
        std::fprintf(stderr, "classic_face_boxes: cannot read the dictionary %s\n", argv[first]);
        return 1;
    }
    int failures = 0;
    for (int i = first + 2; i < argc; ++i) {
        failures += PrintBoxes(dictionary.data(), argv[first + 1], argv[i], options) ? 0 : 1;
    }
    return failures == 0 ? 0 : 1;
}
