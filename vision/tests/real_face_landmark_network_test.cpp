// The shipped landmark networks with trained landmark paths and score heads, called as the
// trackers call them (the grey image, first the face box, then track steps each from the box
// around the landmarks before): the default lmknet-a (and lmknet-b, d, e and f, which carry the
// same path) and lmknet-c with its own. The landmarks: the five points of the older teacher (the
// eye corners and the nose base) on held-out faces, in outer eye corner distances, beside the same
// network with the heads that answer the average face in the box; and all 70 points against the
// mesh teacher's on its two held-out splits (the second the photo album's people), per pose bin.
// The scores: on held-out faces and on boxes over held-out face-free images. The mask heads of the
// multitask networks: on the held-out faces bare and with a mask drawn over the lower face.
#include "dan_attr.hpp"
#include "models_tools/lmknet_plan.hpp"
#include "held_out_scenes.hpp"
#include "packaged_faces.hpp"
#include "pose_bin_errors.hpp"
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
        std::vector<std::pair<std::string, float>> floats;
        return parts(grey, box, floats);
    }
    // The mask class of the network's mask head (multitask networks).
    float mask(const cv::Mat& grey, const _QLumoFaceBox& box) {
        std::vector<std::pair<std::string, float>> floats;
        parts(grey, box, floats);
        EXPECT_EQ(floats.size(), 1u);
        return floats.empty() ? -1.0f : floats.front().second;
    }

private:
    std::vector<_QLumoPart> parts(const cv::Mat& grey, const _QLumoFaceBox& box,
                                  std::vector<std::pair<std::string, float>>& floats) {
        std::vector<_QLumoPart> parts;
        std::vector<std::pair<std::string, int>> ints;
        const int stride = static_cast<int>(grey.step);
        EXPECT_EQ(multitask_ ? DetectInstancePartsAttribute(handle_, grey.data, grey.cols, grey.rows, stride, kImageGray8,
                                                            box, parts, ints, floats)
                             : DetectInstanceParts(handle_, grey.data, grey.cols, grey.rows, stride, kImageGray8, box, parts),
                  kSuccess);
        return parts;
    }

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

_QLumoFaceBox face_box(const cv::Rect& b) {
    return {static_cast<float>(b.x), static_cast<float>(b.y), static_cast<float>(b.width), static_cast<float>(b.height), 0};
}

// A packaged image in grey, as the trackers feed the landmark networks.
cv::Mat grey_image(const std::string& file, int frame = -1) {
    cv::Mat grey;
    cv::cvtColor(vision_test::read_packaged_image(file, frame), grey, cv::COLOR_BGR2GRAY);
    return grey;
}

struct Errors {
    double first;  // from the face box
    double tracked;  // after the track steps
};

Errors measure(LandmarkNetwork& network, const cv::Mat& grey, const vision_test::FaceWithPoints& f) {
    std::vector<_QLumoPart> parts = network.parts(grey, face_box(f.face.box));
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
    // The score head: held-out faces whose own box may fall short of the detection certainty, and
    // the share of boxes on the face-free images that may reach the tracking certainty.
    int faces_refused;
    double face_free_share;
    std::vector<Model> sharing;
};

// What the shipped weights reach, with a little room. Landmarks (both taught by the mesh, not
// these points): lmknet-a 0.030 to 0.056 per face, lmknet-c 0.018 to 0.061; the average-face heads
// 0.147 to 0.228. Scores: lmknet-a every face (the lowest 0.988 from its box), no face-free box
// (the highest 0.128); lmknet-c every face (messi5.jpg's small pitched one 0.890 from its box), no
// face-free box (the highest 0.177).
const TrainedNetwork kTrainedNetworks[] = {
    {tools::LmknetVariant::A,
     {"lmknet-a", true},
     0.1,
     0,
     0.0,
     {{"lmknet-b", true}, {"lmknet-d", false}, {"lmknet-e", false}, {"lmknet-f", false}}},
    {tools::LmknetVariant::C, {"lmknet-c", false}, 0.08, 0, 0.0, {}},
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
            const cv::Mat grey = grey_image(f.face.file, f.face.frame);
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

// The trackers' default certainties (the mean score of the eye centres, points 68 and 69): a
// detection needs kDetectionConfidence, tracking goes on while kTrackingConfidence holds.
constexpr float kDetectionConfidence = 0.7f, kTrackingConfidence = 0.6f;
// The face-free grid: square boxes of these sides, placed side by side over each image.
constexpr int kGridSides[] = {64, 128, 256};

float certainty(const std::vector<_QLumoPart>& parts) { return (parts[68].score + parts[69].score) / 2; }

// The score head tells a face from a face-free view: the held-out faces pass the detection
// certainty from their boxes and after track steps, the boxes on the held-out face-free images
// fall short of the tracking certainty, each but for the few the network's row allows. The
// networks sharing a landmark path share its score head.
TEST(RealFaceLandmarkNetwork, TrainedScoresTellHeldOutFacesFromFaceFreeViews) {
    const std::vector<vision_test::LabelledFace> faces = vision_test::held_out_faces();
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(faces.front().file, faces.front().frame));
    for (const TrainedNetwork& n : kTrainedNetworks) {
        SCOPED_TRACE(n.model.name);
        LandmarkNetwork network(n.model.name, n.model.multitask);
        std::vector<std::unique_ptr<LandmarkNetwork>> sharing;
        for (const Model& m : n.sharing) sharing.push_back(std::make_unique<LandmarkNetwork>(m.name, m.multitask));
        int refused = 0;
        for (const vision_test::LabelledFace& f : faces) {
            SCOPED_TRACE(f.file + " frame " + std::to_string(f.frame));
            const cv::Mat grey = grey_image(f.file, f.frame);
            std::vector<_QLumoPart> parts = network.parts(grey, face_box(f.box));
            const float first = certainty(parts);
            for (int step = 0; step < kTrackSteps; ++step) parts = network.parts(grey, track_box(parts));
            std::printf("%s, %s frame %d: certainty %.3f (tracked %.3f)\n", n.model.name, f.file.c_str(), f.frame, first,
                        certainty(parts));
            refused += first < kDetectionConfidence;
            EXPECT_GE(certainty(parts), kDetectionConfidence) << "tracked";
            // The same score head on kernels of the same arithmetic.
            for (size_t k = 0; k < sharing.size(); ++k) {
                EXPECT_EQ(certainty(sharing[k]->parts(grey, face_box(f.box))), first) << n.sharing[k].name;
            }
        }
        EXPECT_LE(refused, n.faces_refused);
        int boxes = 0, certain = 0;
        for (const std::string& file : vision_test::held_out_face_free_images()) {
            const cv::Mat grey = grey_image(file);
            float highest = 0;
            for (int side : kGridSides) {
                for (int y = 0; y + side <= grey.rows; y += side) {
                    for (int x = 0; x + side <= grey.cols; x += side) {
                        const float c = certainty(network.parts(grey, face_box({x, y, side, side})));
                        highest = std::max(highest, c);
                        ++boxes;
                        certain += c >= kTrackingConfidence;
                    }
                }
            }
            std::printf("%s, %s: certainty at most %.3f\n", n.model.name, file.c_str(), highest);
        }
        std::printf("%s: %d of %d face-free boxes at the tracking certainty\n", n.model.name, certain, boxes);
        EXPECT_LE(certain, n.face_free_share * boxes);
    }
}

// A plain cloth mask drawn over the lower face from a network's own landmarks: the jaw below the
// ears round the chin, closed over the middle of the nose bridge.
cv::Mat with_mask(const cv::Mat& grey, const std::vector<_QLumoPart>& parts, int shade) {
    std::vector<cv::Point> outline;
    for (int i = 1; i <= 15; ++i) outline.emplace_back(cvRound(parts[i].x), cvRound(parts[i].y));
    outline.emplace_back(cvRound((parts[28].x + parts[30].x) / 2), cvRound((parts[28].y + parts[30].y) / 2));
    cv::Mat out = grey.clone();
    cv::fillPoly(out, std::vector<std::vector<cv::Point>>{outline}, cv::Scalar(shade), cv::LINE_AA);
    return out;
}

// The mask-switching tracker's default rules: the normal model (lmknet-b) switches to the mask
// model (lmknet-a) at a mask class of kToMask or more, the mask model back below kToNormal.
constexpr float kToMask = 0.99f, kToNormal = 0.5f;

// The mask heads tell a masked face from a bare one: on the held-out faces from their boxes the
// normal model stays and the mask model hands back; with a light or a dark mask drawn over the
// lower face the mask model keeps itself, and the normal model's mask class rises to at least
// kNormalMasked. What the shipped heads reach, with a little room: bare, lmknet-b 0.000-0.002 and
// lmknet-a 0.000; masked, lmknet-a 0.999-1.000 and lmknet-b 0.998-1.000 (every masked crop reaches
// the normal model's switch).
constexpr float kNormalMasked = 0.8f;
TEST(RealFaceLandmarkNetwork, TrainedMaskHeadsTellMaskedHeldOutFacesFromBareOnes) {
    const std::vector<vision_test::FaceWithPoints> faces = vision_test::held_out_face_points();
    SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(faces.front().face.file, faces.front().face.frame));
    LandmarkNetwork normal("lmknet-b", true), mask("lmknet-a", true);
    for (const vision_test::FaceWithPoints& f : faces) {
        SCOPED_TRACE(f.face.file + " frame " + std::to_string(f.face.frame));
        const cv::Mat grey = grey_image(f.face.file, f.face.frame);
        const _QLumoFaceBox box = face_box(f.face.box);
        const float bare_normal = normal.mask(grey, box), bare_mask = mask.mask(grey, box);
        std::printf("%s bare: lmknet-b %.3f, lmknet-a %.3f\n", f.face.file.c_str(), bare_normal, bare_mask);
        EXPECT_LT(bare_normal, kToMask);
        EXPECT_LT(bare_mask, kToNormal);
        const std::vector<_QLumoPart> parts = normal.parts(grey, box);
        for (int shade : {40, 210}) {
            const cv::Mat masked = with_mask(grey, parts, shade);
            const float masked_normal = normal.mask(masked, box), masked_mask = mask.mask(masked, box);
            std::printf("%s masked in %d: lmknet-b %.3f, lmknet-a %.3f\n", f.face.file.c_str(), shade, masked_normal,
                        masked_mask);
            EXPECT_GE(masked_normal, kNormalMasked) << "shade " << shade;
            EXPECT_GE(masked_mask, kToNormal) << "shade " << shade;
        }
    }
}

// Over a held-out split (people in no training image), photographed and rendered turned or pitched
// down, every one of the 70 points against the teacher's, in eye-centre distances, per pose bin:
// from the track step's box around the teacher's points, as a tracked face is handed over, then
// after the track steps. The goal is 0.05 for the eye centres and 0.08 for all 70 points; each
// network's row holds what its shipped path reaches, with a little room. Both paths were taught all
// 70 by the mesh.
struct SplitNetwork {
    Model model;
    std::vector<vision_test::BinBound> bounds;
};
// The mesh teacher's split. lmknet-a's: all points 0.066, 0.083 and 0.061 from the box (frontal,
// turned, pitched), 0.060, 0.082 and 0.061 tracked; eye centres 0.046, 0.065 and 0.044 (0.038,
// 0.062, 0.049). lmknet-c's: 0.063, 0.081 and 0.063 (0.062, 0.083, 0.060); eye centres 0.043, 0.064
// and 0.051 (0.041, 0.064, 0.048) before the face-api photographs taught it, since 0.058, 0.081 and
// 0.059 (0.062, 0.085, 0.056); eye centres 0.040, 0.066 and 0.044 (0.038, 0.069, 0.041).
const SplitNetwork kSplitNetworks[] = {
    {{"lmknet-a", true}, {{"frontal", 0.075, 0.05}, {"turned", 0.1, 0.08}, {"pitched-down", 0.075, 0.06}}},
    {{"lmknet-c", false}, {{"frontal", 0.075, 0.05}, {"turned", 0.1, 0.08}, {"pitched-down", 0.075, 0.05}}},
};
// The photo album's people, whom the training photographs' people do not teach: no bin meets the
// goal. lmknet-a's: all points 0.093, 0.108 and 0.090 from the box, 0.094, 0.129 and 0.098
// tracked; eye centres 0.050, 0.077 and 0.066 (0.049, 0.078, 0.067). lmknet-c's: 0.085, 0.104 and
// 0.096 (0.085, 0.112, 0.097); eye centres 0.047, 0.076 and 0.056 (0.048, 0.085, 0.058).
const SplitNetwork kAlbumNetworks[] = {
    {{"lmknet-a", true}, {{"frontal", 0.105, 0.06}, {"turned", 0.14, 0.09}, {"pitched-down", 0.11, 0.08}}},
    {{"lmknet-c", false}, {{"frontal", 0.095, 0.06}, {"turned", 0.125, 0.095}, {"pitched-down", 0.105, 0.07}}},
};

vision_test::PointErrors point_errors(const std::vector<_QLumoPart>& parts, const std::vector<cv::Point2d>& taught) {
    const double unit = cv::norm(taught[68] - taught[69]);
    vision_test::PointErrors e;
    for (size_t i = 0; i < taught.size(); ++i) {
        const double d = cv::norm(cv::Point2d(parts[i].x, parts[i].y) - taught[i]) / unit;
        e.all_points += d / static_cast<double>(taught.size());
        if (i >= 68) e.eye_centres += d / 2;
    }
    return e;
}

void ExpectTrainedPathsFollowTheSplit(const vision_test::HeldOutSplit& split, const std::string& property_prefix,
                                      const std::vector<SplitNetwork>& networks) {
    const std::vector<vision_test::SplitScene> scenes = vision_test::held_out_split_scenes(split);
    SKIP_WITHOUT_PACKAGED_FACES(scenes.empty() ? cv::Mat() : scenes.front().image);
    // Each face as the network sees it: the grey image, its bin and the teacher's points.
    struct Sample {
        cv::Mat grey;
        std::string bin;
        std::vector<cv::Point2d> taught;
    };
    std::vector<Sample> samples;
    for (const vision_test::SplitScene& scene : scenes) {
        cv::Mat grey;
        cv::cvtColor(scene.image, grey, cv::COLOR_BGR2GRAY);
        for (const vision_test::SceneFace& f : scene.faces) samples.push_back({grey, f.bin, split.points70(f.mesh)});
    }
    for (const SplitNetwork& n : networks) {
        SCOPED_TRACE(n.model.name);
        LandmarkNetwork network(n.model.name, n.model.multitask);
        vision_test::PoseBinErrors bins;
        for (const Sample& s : samples) {
            std::vector<_QLumoPart> taught;
            for (const cv::Point2d& t : s.taught) taught.push_back({static_cast<float>(t.x), static_cast<float>(t.y), 0});
            std::vector<_QLumoPart> parts = network.parts(s.grey, track_box(taught));
            const vision_test::PointErrors first = point_errors(parts, s.taught);
            for (int step = 0; step < kTrackSteps; ++step) parts = network.parts(s.grey, track_box(parts));
            bins.add(s.bin, first, point_errors(parts, s.taught));
        }
        bins.print(n.model.name, 70);
        bins.expect_below(n.bounds);
        for (const vision_test::BinBound& b : n.bounds) {
            testing::Test::RecordProperty(property_prefix + n.model.name + "_" + b.bin + "_eye_centres",
                                          std::to_string(bins.mean_last(b.bin).eye_centres));
        }
    }
}

TEST(RealFaceLandmarkNetwork, TrainedPathFollowsHeldOutFacesInEveryPoseBin) {
    ExpectTrainedPathsFollowTheSplit(vision_test::held_out_mesh_split(), "",
                                     {std::begin(kSplitNetworks), std::end(kSplitNetworks)});
}

TEST(RealFaceLandmarkNetwork, TrainedPathFollowsThePhotoAlbumsPeopleAsFarAsItReaches) {
    ExpectTrainedPathsFollowTheSplit(vision_test::held_out_album_split(), "album_",
                                     {std::begin(kAlbumNetworks), std::end(kAlbumNetworks)});
}

}  // namespace
