// The shipped face detectors on held-out packaged photographs and video frames: the network fed
// as the tracker feeds it (the grey image in three equal channels), and the classic engine with
// its trained dictionary on the grey image. Both find the labelled faces and little else.
#include "classic_detect.hpp"
#include "packaged_faces.hpp"
#include "vision/qlumo.hpp"
#include "vision/qmien.hpp"
#include "vision/trained_face_dictionary.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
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
// The classic dictionary, its pose classes taught the faces of the detector's data: what it
// reaches (1.0, and 32 false detections on 13 images), with a little room. It reports every
// window that passes its stages: the plain tracker's landmark certainty, not the engine, refuses
// what is not a face (tracking_real_networks_test's face-free views).
constexpr double kClassicMinRecall = 0.85;
constexpr double kClassicMaxFalsePerImage = 2.8;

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

struct HeldOutScore {
    double recall;
    double falsePerImage;
};

// Runs `detect` over the held-out images; a detection finds a labelled face when their boxes
// overlap enough, every other detection is false.
HeldOutScore ScoreOnHeldOutImages(const std::function<std::vector<cv::Rect>(const cv::Mat&)>& detect) {
    std::map<std::pair<std::string, int>, std::vector<cv::Rect>> labels;
    for (const auto& f : vision_test::held_out_faces()) labels[{f.file, f.frame}].push_back(f.box);
    for (const std::string& file : vision_test::held_out_face_free_images()) labels[{file, -1}];

    int faces = 0, found = 0, wrong = 0;
    for (const auto& [image_id, truth] : labels) {
        const std::vector<cv::Rect> detections = detect(vision_test::read_packaged_image(image_id.first, image_id.second));
        int image_found = 0;
        for (const cv::Rect& t : truth) {
            bool hit = false;
            for (const cv::Rect& d : detections) hit = hit || vision_test::box_overlap(t, d) >= kFound;
            image_found += hit;
        }
        int image_wrong = 0;
        for (const cv::Rect& d : detections) {
            bool matches = false;
            for (const cv::Rect& t : truth) matches = matches || vision_test::box_overlap(t, d) >= kFound;
            image_wrong += !matches;
        }
        std::printf("%s frame %d: %d of %zu faces found, %d false detections\n", image_id.first.c_str(),
                    image_id.second, image_found, truth.size(), image_wrong);
        faces += static_cast<int>(truth.size());
        found += image_found;
        wrong += image_wrong;
    }
    const HeldOutScore score{static_cast<double>(found) / faces,
                             static_cast<double>(wrong) / static_cast<double>(labels.size())};
    std::printf("recall %.2f, false detections per image %.2f over %zu images\n", score.recall, score.falsePerImage,
                labels.size());
    testing::Test::RecordProperty("recall", std::to_string(score.recall));
    testing::Test::RecordProperty("false_detections_per_image", std::to_string(score.falsePerImage));
    return score;
}

TEST_F(RealFaceDetection, FindsHeldOutFacesWithFewFalseDetections) {
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(vision_test::held_out_faces().front().file,
                                                                 vision_test::held_out_faces().front().frame));
    const HeldOutScore score = ScoreOnHeldOutImages([this](const cv::Mat& image) {
        std::vector<cv::Rect> boxes;
        for (const Detection& d : detect(image)) {
            EXPECT_EQ(d.classId, 1) << "the held-out faces are upright";
            boxes.push_back(d.box);
        }
        return boxes;
    });
    EXPECT_GE(score.recall, kMinRecall);
    EXPECT_LE(score.falsePerImage, kMaxFalsePerImage);
}

TEST(ClassicFaceDetection, TrainedDictionaryFindsHeldOutFaces) {
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(vision_test::held_out_faces().front().file,
                                                                 vision_test::held_out_faces().front().frame));
    std::vector<std::uint64_t> dictionary = qmien::TrainedFaceDictionary();
    const HeldOutScore score =
        ScoreOnHeldOutImages([&dictionary](const cv::Mat& image) { return vision_test::ClassicDetect(dictionary.data(), image); });
    EXPECT_GE(score.recall, kClassicMinRecall);
    EXPECT_LE(score.falsePerImage, kClassicMaxFalsePerImage);
}

// Where the trained block's stage tree lies: after 32 bytes of head and 48 of body the 40-byte
// nodes, then each node's child ids and as many margins, one stage pointer per node, the stages.
struct TrainedLayout {
    size_t children;  // the first child id, when the root has children
    size_t firstStage;
    bool tree;
};
TrainedLayout LayoutOf(const std::vector<std::uint64_t>& block) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    auto word = [bytes](size_t at) {
        int32_t v = 0;
        std::memcpy(&v, bytes + at, 4);
        return static_cast<size_t>(v);
    };
    constexpr size_t kNodes = 32 + 48, kNodeBytes = 40, kChildCount = 12;
    const size_t nodes = word(32);
    size_t children = 0;
    for (size_t n = 0; n < nodes; ++n) children += word(kNodes + kNodeBytes * n + kChildCount);
    const size_t after_nodes = kNodes + kNodeBytes * nodes;
    return {after_nodes, after_nodes + 8 * children + 8 * nodes, word(kNodes + kChildCount) > 0};
}

TEST(ClassicFaceDetection, DamagedTrainedDictionaryIsRefused) {
    const TrainedLayout layout = LayoutOf(qmien::TrainedFaceDictionary());
    struct TrainedDictionaryDamage {
        const char* what;
        size_t at;
        const char bytes[5];
    };
    std::vector<TrainedDictionaryDamage> cases = {
        {"kind tag", 0, "PART"}, {"format tag", 8, "CHK2"}, {"unlisted stage type", layout.firstStage + 8, "\x63\0\0\0"}};
    if (layout.tree) cases.push_back({"child past the nodes", layout.children, "\x63\0\0\0"});
    for (const TrainedDictionaryDamage& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint64_t> block = qmien::TrainedFaceDictionary();
        std::memcpy(reinterpret_cast<uint8_t*>(block.data()) + c.at, c.bytes, 4);
        EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 640, block.data()), 0);
    }
    std::vector<std::uint64_t> block = qmien::TrainedFaceDictionary();
    int32_t size = 0;
    std::memcpy(&size, reinterpret_cast<uint8_t*>(block.data()) + 4, 4);
    reinterpret_cast<uint8_t*>(block.data())[size - 4] ^= 1;  // the trailing size
    EXPECT_EQ(qMienGetDetectionWorkSize(640, 480, 640, block.data()), 0);
    EXPECT_GT(qMienGetDetectionWorkSize(640, 480, 640, qmien::TrainedFaceDictionary().data()), 0);
}

}  // namespace
