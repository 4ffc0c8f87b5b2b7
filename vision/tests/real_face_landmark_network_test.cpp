// The shipped default landmark network (lmknet-a, trained landmark path) on held-out packaged
// faces, and lmknet-b, d, e and f, which carry the same path, called as the trackers call them: the
// grey image, first the face box, then track steps each from the box around the landmarks before.
// Only the five taught points (the eye corners and the nose base) are measured, against the
// teacher's, in outer eye corner distances; the same network with the heads that answer the
// average face in the box is measured beside it.
#include "dan_attr.hpp"
#include "models_tools/lmknet_plan.hpp"
#include "packaged_faces.hpp"
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

using namespace qLumo;
namespace tools = vaxo::models::tools;

// What the shipped weights reach on the held-out faces (0.025 to 0.082 per face; the average-face
// heads 0.147 to 0.228), with a little room.
constexpr double kMaxError = 0.1;
constexpr int kTrackSteps = 3;
// The track step's box around the landmarks: their square side times these, centred on their mean.
constexpr float kTrackWidth = 1.15f, kTrackHeight = 1.05f * 1.15f;

// lmknet-a as the generator builds it without a trained landmark path.
const char* register_average_face_network() {
    static const char* name = [] {
        const auto model = tools::build_lmknet_model(tools::LmknetVariant::A);
        auto params = tools::make_lmknet_params(model, 1);
        tools::start_heads_from_average_face(model, params);
        vision_test::register_container("lmknet-a-average-face",
                                        {vaxo::models::runtime::write_graph_json(model.graph),
                                         vaxo::models::runtime::write_param_blob(params),
                                         {tools::lmknet_meta_section(tools::LmknetVariant::A)}});
        return "lmknet-a-average-face";
    }();
    return name;
}

class LandmarkNetwork {
public:
    // The model's container on the kernel library of `library` (the model's own by default), behind
    // the multitask detector (landmarks and attributes, lmknet-a and lmknet-b) or the plain one.
    LandmarkNetwork(const char* model, bool multitask, const char* library = nullptr)
        : multitask_(multitask),
          handle_(multitask ? CreateDanAttrTVM() : CreateDanTVM()),
          context_(model, vision_test::library_for(library ? library : model), kDeviceCpu, 0) {
        EXPECT_EQ(Initialize(handle_, &context_), kSuccess) << model;
    }
    ~LandmarkNetwork() {
        Finalize(handle_);
        if (multitask_) {
            DisposeDanAttrTVM(&handle_);
        } else {
            DisposeDanTVM(&handle_);
        }
    }
    std::vector<_QLumoPart> parts(const cv::Mat& grey, const _QLumoFaceBox& box) {
        std::vector<_QLumoPart> parts;
        std::vector<std::pair<std::string, int>> ints;
        std::vector<std::pair<std::string, float>> floats;
        const int stride = static_cast<int>(grey.step);
        EXPECT_EQ(multitask_ ? DetectInstancePartsAttribute(handle_, grey.data, grey.cols, grey.rows, stride, kImageGray8,
                                                            box, parts, ints, floats)
                             : DetectInstanceParts(handle_, grey.data, grey.cols, grey.rows, stride, kImageGray8, box, parts),
                  kSuccess);
        return parts;
    }

private:
    bool multitask_;
    void* handle_;
    QLumoContextTVM context_;
};

_QLumoFaceBox track_box(const std::vector<_QLumoPart>& parts) {
    float cx = 0, cy = 0, x0 = 1e30f, x1 = -1e30f, y0 = 1e30f, y1 = -1e30f;
    for (const _QLumoPart& p : parts) {
        cx += p.x / static_cast<float>(parts.size());
        cy += p.y / static_cast<float>(parts.size());
        x0 = std::min(x0, p.x), x1 = std::max(x1, p.x), y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
    }
    const float side = std::max(x1 - x0, y1 - y0);
    return {cx - side * kTrackWidth / 2, cy - side * kTrackHeight / 2, side * kTrackWidth, side * kTrackHeight, 0};
}

double taught_point_error(const std::vector<_QLumoPart>& parts, const std::vector<cv::Point2f>& five) {
    return vision_test::taught_point_error(
        [&](int i) { return cv::Point2f(parts[static_cast<size_t>(i)].x, parts[static_cast<size_t>(i)].y); }, five);
}

struct Errors {
    double first;  // from the face box
    double tracked;  // after the track steps
};

Errors measure(LandmarkNetwork& network, const cv::Mat& grey, const vision_test::FaceWithPoints& f) {
    const cv::Rect& b = f.face.box;
    std::vector<_QLumoPart> parts = network.parts(
        grey, {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.width), static_cast<float>(b.height), 0});
    const double first = taught_point_error(parts, f.five);
    for (int step = 0; step < kTrackSteps; ++step) parts = network.parts(grey, track_box(parts));
    return {first, taught_point_error(parts, f.five)};
}

TEST(RealFaceLandmarkNetwork, TrainedPathLandsTheTaughtPointsOnHeldOutFaces) {
    const std::vector<vision_test::FaceWithPoints> faces = vision_test::held_out_face_points();
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(faces.front().face.file, faces.front().face.frame));
    LandmarkNetwork trained("lmknet-a", true), average(register_average_face_network(), true, "lmknet-a");
    // The networks that carry the same landmark path.
    std::vector<std::unique_ptr<LandmarkNetwork>> sharing;
    sharing.push_back(std::make_unique<LandmarkNetwork>("lmknet-b", true));
    for (const char* model : {"lmknet-d", "lmknet-e", "lmknet-f"}) sharing.push_back(std::make_unique<LandmarkNetwork>(model, false));
    double trained_sum = 0, average_sum = 0;
    for (const vision_test::FaceWithPoints& f : faces) {
        SCOPED_TRACE(f.face.file + " frame " + std::to_string(f.face.frame));
        cv::Mat grey;
        cv::cvtColor(vision_test::read_packaged_image(f.face.file, f.face.frame), grey, cv::COLOR_BGR2GRAY);
        const Errors t = measure(trained, grey, f), a = measure(average, grey, f);
        std::printf("%s frame %d: trained %.3f (tracked %.3f), average-face heads %.3f (tracked %.3f)\n",
                    f.face.file.c_str(), f.face.frame, t.first, t.tracked, a.first, a.tracked);
        EXPECT_LT(t.first, kMaxError);
        EXPECT_LT(t.tracked, kMaxError);
        // The same landmark path on kernels of the same arithmetic.
        for (size_t k = 0; k < sharing.size(); ++k) {
            const Errors same = measure(*sharing[k], grey, f);
            EXPECT_EQ(same.first, t.first) << "network " << k;
            EXPECT_EQ(same.tracked, t.tracked) << "network " << k;
        }
        trained_sum += t.first + t.tracked;
        average_sum += a.first + a.tracked;
    }
    std::printf("mean: trained %.3f, average-face heads %.3f\n", trained_sum / (2 * faces.size()),
                average_sum / (2 * faces.size()));
    EXPECT_LT(trained_sum, average_sum) << "the trained path must beat the average face placed in the box";
}

}  // namespace
