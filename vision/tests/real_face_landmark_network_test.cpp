// The shipped landmark networks with trained landmark paths on held-out packaged faces: the
// default lmknet-a (and lmknet-b, d, e and f, which carry the same path) and lmknet-c with its own,
// called as the trackers call them: the grey image, first the face box, then track steps each from
// the box around the landmarks before.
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
#include <set>
#include <string>
#include <vector>

namespace {

using namespace qLumo;
namespace tools = vaxo::models::tools;

constexpr int kTrackSteps = 3;
// The track step's box around the landmarks: their square side times these, centred on their mean.
constexpr float kTrackWidth = 1.15f, kTrackHeight = 1.05f * 1.15f;

// The network as the generator builds it without a trained landmark path.
std::string register_average_face_network(tools::LmknetVariant v) {
    static std::set<std::string> registered;
    const std::string name = std::string("lmknet-") + tools::lmknet_letter(v) + "-average-face";
    if (registered.insert(name).second) {
        const auto model = tools::build_lmknet_model(v);
        auto params = tools::make_lmknet_params(model, 1);
        tools::start_heads_from_average_face(model, params);
        vision_test::register_container(name, {vaxo::models::runtime::write_graph_json(model.graph),
                                               vaxo::models::runtime::write_param_blob(params),
                                               {tools::lmknet_meta_section(v)}});
    }
    return name;
}

class LandmarkNetwork {
public:
    // The model's container on the kernel library of `library` (the model's own by default), behind
    // the multitask detector (landmarks and attributes, lmknet-a and lmknet-b) or the plain one.
    LandmarkNetwork(const std::string& model, bool multitask, const std::string& library = "")
        : multitask_(multitask),
          handle_(multitask ? CreateDanAttrTVM() : CreateDanTVM()),
          context_(model, vision_test::library_for(library.empty() ? model : library), kDeviceCpu, 0) {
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

struct Model {
    const char* name;
    bool multitask;  // behind the landmark-and-attribute detector
};

// Each shipped network with a trained landmark path of its own, the error its weights stay below on
// every held-out face, and the networks that carry the same path.
struct TrainedNetwork {
    tools::LmknetVariant variant;
    Model model;
    double max_error;
    std::vector<Model> sharing;
};

// What the shipped weights reach, with a little room: lmknet-a 0.025 to 0.082 per face, lmknet-c's
// narrower trunk 0.037 to 0.109 (messi5.jpg from the face box); the average-face heads 0.147 to 0.228.
const TrainedNetwork kTrainedNetworks[] = {
    {tools::LmknetVariant::A,
     {"lmknet-a", true},
     0.1,
     {{"lmknet-b", true}, {"lmknet-d", false}, {"lmknet-e", false}, {"lmknet-f", false}}},
    {tools::LmknetVariant::C, {"lmknet-c", false}, 0.12, {}},
};

TEST(RealFaceLandmarkNetwork, TrainedPathLandsTheTaughtPointsOnHeldOutFaces) {
    const std::vector<vision_test::FaceWithPoints> faces = vision_test::held_out_face_points();
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(faces.front().face.file, faces.front().face.frame));
    for (const TrainedNetwork& n : kTrainedNetworks) {
        SCOPED_TRACE(n.model.name);
        LandmarkNetwork trained(n.model.name, n.model.multitask),
            average(register_average_face_network(n.variant), n.model.multitask, n.model.name);
        std::vector<std::unique_ptr<LandmarkNetwork>> sharing;
        for (const Model& m : n.sharing) sharing.push_back(std::make_unique<LandmarkNetwork>(m.name, m.multitask));
        double trained_sum = 0, average_sum = 0;
        for (const vision_test::FaceWithPoints& f : faces) {
            SCOPED_TRACE(f.face.file + " frame " + std::to_string(f.face.frame));
            cv::Mat grey;
            cv::cvtColor(vision_test::read_packaged_image(f.face.file, f.face.frame), grey, cv::COLOR_BGR2GRAY);
            const Errors t = measure(trained, grey, f), a = measure(average, grey, f);
            std::printf("%s, %s frame %d: trained %.3f (tracked %.3f), average-face heads %.3f (tracked %.3f)\n",
                        n.model.name, f.face.file.c_str(), f.face.frame, t.first, t.tracked, a.first, a.tracked);
            EXPECT_LT(t.first, n.max_error);
            EXPECT_LT(t.tracked, n.max_error);
            // The trained path must beat the average face placed in the box, face by face.
            EXPECT_LT(t.first, a.first);
            EXPECT_LT(t.tracked, a.tracked);
            // The same landmark path on kernels of the same arithmetic.
            for (size_t k = 0; k < sharing.size(); ++k) {
                const Errors same = measure(*sharing[k], grey, f);
                EXPECT_EQ(same.first, t.first) << n.sharing[k].name;
                EXPECT_EQ(same.tracked, t.tracked) << n.sharing[k].name;
            }
            trained_sum += t.first + t.tracked;
            average_sum += a.first + a.tracked;
        }
        std::printf("%s mean: trained %.3f, average-face heads %.3f\n", n.model.name, trained_sum / (2 * faces.size()),
                    average_sum / (2 * faces.size()));
    }
}

}  // namespace
