// The shipped face detector on held-out packaged photographs and video frames, fed as the tracker
// feeds it (the grey image in three equal channels): it finds the labelled faces and little else.
#include "packaged_faces.hpp"
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <map>
#include <memory>

namespace {

using namespace qLumo;

// A detection finds a face when the boxes overlap by this share of their union.
constexpr double kFound = 0.3;
// Held-out faces with the detector's default class thresholds: what the shipped weights reach,
// with a little room (the goals are a recall of 0.9 at 0.1 false detections per image).
constexpr double kMinRecall = 0.85;
constexpr double kMaxFalsePerImage = 0.1;

class RealFaceDetection : public testing::Test {
protected:
    void SetUp() override {
        handle_ = CreateSodTVM();
        context_ = std::make_unique<QLumoContextTVM>("detnet", vision_test::detnet_library(), kDeviceCpu, 0);
        ASSERT_EQ(Initialize(handle_, context_.get()), kSuccess);
    }
    void TearDown() override {
        Finalize(handle_);
        DisposeSodTVM(&handle_);
    }

    struct Detection {
        cv::Rect box;
        int32_t classId;
    };
    std::vector<Detection> detect(const cv::Mat& image) {
        cv::Mat grey, three;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, three, cv::COLOR_GRAY2BGR);
        std::vector<_QLumoObject> objects;
        EXPECT_EQ(DetectObject(handle_, three.data, three.cols, three.rows, static_cast<int>(three.step), kImageColor24,
                               objects),
                  kSuccess);
        std::vector<Detection> found;
        for (const _QLumoObject& o : objects) {
            found.push_back({cv::Rect(cv::Point(static_cast<int>(o.rect.xmin), static_cast<int>(o.rect.ymin)),
                                      cv::Point(static_cast<int>(o.rect.xmax), static_cast<int>(o.rect.ymax))),
                             o.classId});
        }
        return found;
    }

    void* handle_ = nullptr;
    std::unique_ptr<QLumoContextTVM> context_;
};

TEST_F(RealFaceDetection, FindsHeldOutFacesWithFewFalseDetections) {
    std::map<std::pair<std::string, int>, std::vector<cv::Rect>> labels;
    for (const auto& f : vision_test::held_out_faces()) labels[{f.file, f.frame}].push_back(f.box);
    for (const std::string& file : vision_test::held_out_face_free_images()) labels[{file, -1}];

    int faces = 0, found = 0, wrong = 0;
    for (const auto& [image_id, truth] : labels) {
        const cv::Mat image = vision_test::read_packaged_image(image_id.first, image_id.second);
        SKIP_WITHOUT_PACKAGED_FACES(image);
        const std::vector<Detection> detections = detect(image);
        int image_found = 0;
        for (const cv::Rect& t : truth) {
            bool hit = false;
            for (const Detection& d : detections) {
                if (vision_test::box_overlap(t, d.box) < kFound) continue;
                EXPECT_EQ(d.classId, 1) << "the held-out faces are upright";
                hit = true;
            }
            image_found += hit;
        }
        int image_wrong = 0;
        for (const Detection& d : detections) {
            bool matches = false;
            for (const cv::Rect& t : truth) matches = matches || vision_test::box_overlap(t, d.box) >= kFound;
            image_wrong += !matches;
        }
        std::printf("%s frame %d: %d of %zu faces found, %d false detections\n", image_id.first.c_str(),
                    image_id.second, image_found, truth.size(), image_wrong);
        faces += static_cast<int>(truth.size());
        found += image_found;
        wrong += image_wrong;
    }
    const double recall = static_cast<double>(found) / faces;
    const double false_per_image = static_cast<double>(wrong) / static_cast<double>(labels.size());
    std::printf("recall %.2f, false detections per image %.2f over %zu images\n", recall, false_per_image,
                labels.size());
    RecordProperty("recall", std::to_string(recall));
    RecordProperty("false_detections_per_image", std::to_string(false_per_image));
    EXPECT_GE(recall, kMinRecall);
    EXPECT_LE(false_per_image, kMaxFalsePerImage);
}

}  // namespace
