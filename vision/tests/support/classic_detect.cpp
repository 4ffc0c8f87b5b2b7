/*
 * Runs one detection call over a grey copy of the image and scales the records it fills, whose
 * positions and sizes are shares of the image, to pixel boxes.
 */
#include "classic_detect.hpp"

#include <vision/qmien.hpp>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace vision_test {

std::vector<ClassicFace> ClassicDetectFaces(void* dictionary, const cv::Mat& colour) {
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    // The stride passed here is grey.cols, which equals grey.step because cvtColor allocates an
    // unpadded one-byte-per-pixel image.
    std::vector<uint8_t> work(static_cast<size_t>(qMienGetDetectionWorkSize(grey.cols, grey.rows, grey.cols, dictionary)));
    qMienDetectionParam param;
    qMienInitDetectionParam(&param);
    qMienFaceRecord faces[16];
    int32_t count = 0;
    // EXPECT and not ASSERT, which gtest allows only in functions returning void. The 16 passed is
    // the length of the faces array.
    EXPECT_EQ(qMienDetectionEx(grey.data, grey.cols, grey.rows, static_cast<int32_t>(grey.step), dictionary, &param,
                               faces, 16, &count, work.data(), static_cast<int32_t>(work.size())),
              kMienSuccess);
    std::vector<ClassicFace> found;
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(faces[i].angle1, 0.0f, 1e-6f) << "the dictionary knows upright poses only";
        // x and width scale with the columns, y and height with the rows. The casts cut towards
        // zero: a width of 0.25 in 641 columns gives 160.
        found.push_back({cv::Rect(static_cast<int>(faces[i].x * grey.cols), static_cast<int>(faces[i].y * grey.rows),
                                  static_cast<int>(faces[i].width * grey.cols), static_cast<int>(faces[i].height * grey.rows)),
                         faces[i].angle2, faces[i].angle3});
    }
    return found;
}

std::vector<cv::Rect> BoxesOf(const std::vector<ClassicFace>& faces) {
    std::vector<cv::Rect> boxes;
    for (const ClassicFace& f : faces) boxes.push_back(f.box);
    return boxes;
}

std::vector<cv::Rect> ClassicDetect(void* dictionary, const cv::Mat& colour) {
    return BoxesOf(ClassicDetectFaces(dictionary, colour));
}

}  // namespace vision_test
