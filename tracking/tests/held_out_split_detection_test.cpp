// The face detector as the trackers use it (the grey image in three equal channels, candidates
// below the trackers' score dropped) on the mesh teacher's held-out split, people in no training
// image, photographed and rendered turned or pitched down, beside OpenCV's Haar alt2 and LBP
// frontal-face cascades on the same images: per pose bin it finds at least as many faces as the
// better cascade, it finds the faces of every skin-tone group alike (the groups the split's people
// were judged by eye to be in), and on face-free images it takes next to nothing for a face. The
// classic engine with its trained dictionary (the plain tracker's detector) is measured on the
// same images. On the second held-out split, the photo album's people, and its face-free
// photographs both are held to what they reach.
#include "classic_detect.hpp"
#include "object_detector_trackers.hpp"
#include "held_out_scenes.hpp"
#include "packaged_faces.hpp"

#include "vision/qlumo.hpp"
#include "vision/trained_face_dictionary.hpp"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace qLumo;

constexpr double kMaxFalsePerFaceFreeImage = 0.05;
// No skin-tone group's recall lies more than this below the other groups' together. The split's
// people are light (15 faces with their renderings) and medium (28); detnet finds 14 and 27 of
// them, the classic engine all.
constexpr double kMostSkinGroupShortfall = 0.05;
// The classic dictionary, its pose classes (frontal, turned either way, pitched down) taught the
// faces of the detector's data in their head-pose ranges: what it reaches (8 of 8 frontal, 18 of
// 18 turned, 8 of 8 pitched down, where the better cascade finds 8, 13 and 8; 15 false faces on
// the 5 face-free images, which the plain tracker's landmark certainty refuses), with a face of room.
struct PoseBin {
    const char* name;
    double classicMinRecall;
};
constexpr PoseBin kBins[] = {{"frontal", 0.85}, {"turned", 0.9}, {"pitched-down", 0.85}};
constexpr double kClassicMaxFalsePerFaceFreeImage = 3.2;
// The photo album's people, whom the nine training photographs' people do not teach: neither
// detector reaches the better cascade there (Haar alt2: 9 of 9 frontal, 15 of 19 turned, 15 of 15
// pitched down), so each bound holds what it reaches, with a face of room. detnet: 6, 9 and 12; the
// classic engine: 9, 14 and 15.
struct AlbumBin {
    const char* name;
    double detnetMinRecall, classicMinRecall;
};
// GoogleTest names a case's parameter by this.
void PrintTo(const AlbumBin& bin, std::ostream* out) { *out << bin.name; }
constexpr AlbumBin kAlbumBins[] = {{"frontal", 0.55, 0.85}, {"turned", 0.4, 0.65}, {"pitched-down", 0.7, 0.9}};
// On the album's ten face-free photographs detnet takes no face, the classic engine 54 (16 in one).
constexpr double kClassicAlbumMaxFalsePerFaceFreeImage = 6.0;
// A face's classes name a turn or pitch beyond this (radians); the frontal class names none. The
// engine blends the angles of the windows it merges into a face, so a face's may mix classes.
constexpr float kNamedAngle = 0.1f;
// Of the faces it finds it names 14 turned faces turned, 13 of them their own way, and 7
// pitched-down faces pitched, all down.
constexpr int kClassicMinTurnedOwnWay = 12;
constexpr int kClassicMinPitchedDown = 6;
constexpr int kClassicMostNamedTheWrongWay = 2;
constexpr const char* kHaarAlt2 = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt2.xml";
constexpr const char* kLbp = "/usr/share/opencv4/lbpcascades/lbpcascade_frontalface.xml";

using Detector = std::function<std::vector<cv::Rect>(const cv::Mat&)>;

struct Target {
    cv::Point2d centre;
    double size;
};

// A box finds a face when its centre lies within half the face's size of the face's centre and
// its side is 0.5 to 2 times the face's size; each box finds at most one face. Returns for each
// face the box that found it, -1 for none; `unused` gets the number of boxes that found none.
std::vector<int> Match(const std::vector<Target>& faces, const std::vector<cv::Rect>& boxes, int* unused = nullptr) {
    std::vector<bool> used(boxes.size(), false);
    std::vector<int> found;
    for (const Target& f : faces) {
        int hit = -1;
        for (size_t i = 0; i < boxes.size() && hit < 0; ++i) {
            const cv::Rect& b = boxes[i];
            const double side = std::max(b.width, b.height);
            const cv::Point2d centre(b.x + b.width / 2.0, b.y + b.height / 2.0);
            if (!used[i] && cv::norm(centre - f.centre) <= f.size / 2 && side >= 0.5 * f.size && side <= 2 * f.size) {
                used[i] = true;
                hit = static_cast<int>(i);
            }
        }
        found.push_back(hit);
    }
    if (unused) *unused = static_cast<int>(std::count(used.begin(), used.end(), false));
    return found;
}

class HeldOutSplitDetection : public testing::Test {
protected:
    void SetUp() override {
        handle_ = CreateSodTVM();
        context_ = std::make_unique<QLumoContextTVM>("detnet", DETNET_LIBRARY_PATH, kDeviceCpu, 0);
        ASSERT_EQ(Initialize(handle_, context_.get()), kSuccess);
    }
    void TearDown() override {
        Finalize(handle_);
        DisposeSodTVM(&handle_);
    }

    // The detector's candidates that the trackers keep.
    std::vector<cv::Rect> detect(const cv::Mat& image) {
        cv::Mat grey, three;
        cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
        cv::cvtColor(grey, three, cv::COLOR_GRAY2BGR);
        std::vector<_QLumoObject> objects;
        EXPECT_EQ(DetectObject(handle_, three.data, three.cols, three.rows, static_cast<int>(three.step), kImageColor24,
                               objects),
                  kSuccess);
        morvd::xr::DropWeakCandidates(objects);
        std::vector<cv::Rect> boxes;
        for (const _QLumoObject& o : objects) {
            boxes.emplace_back(cv::Point(static_cast<int>(o.rect.xmin), static_cast<int>(o.rect.ymin)),
                               cv::Point(static_cast<int>(o.rect.xmax), static_cast<int>(o.rect.ymax)));
        }
        return boxes;
    }

    // The cascades as evaluate_mesh_split.py runs them: the grey image, steps of 1.1, 3 neighbours,
    // 20 pixels and up. Empty without Debian's opencv-data.
    static std::map<std::string, Detector> cascades() {
        std::map<std::string, Detector> out;
        for (const auto& [name, path] : {std::pair{"haar alt2", kHaarAlt2}, std::pair{"lbp", kLbp}}) {
            auto cascade = std::make_shared<cv::CascadeClassifier>();
            if (!cascade->load(path)) return {};
            out[name] = [cascade](const cv::Mat& image) {
                cv::Mat grey;
                cv::cvtColor(image, grey, cv::COLOR_BGR2GRAY);
                std::vector<cv::Rect> boxes;
                cascade->detectMultiScale(grey, boxes, 1.1, 3, 0, cv::Size(20, 20));
                return boxes;
            };
        }
        return out;
    }

    // The detector beside the cascades; empty without the cascades.
    std::map<std::string, Detector> detnet_beside_cascades() {
        std::map<std::string, Detector> out = cascades();
        if (!out.empty()) out["detnet"] = [this](const cv::Mat& image) { return detect(image); };
        return out;
    }

    static const vision_test::HeldOutSplit& split() {
        static const vision_test::HeldOutSplit all = vision_test::held_out_mesh_split();
        return all;
    }
    // The split's images, rendered on first use (the face-free case needs none of them).
    static const std::vector<vision_test::SplitScene>& scenes() {
        static const std::vector<vision_test::SplitScene> all = vision_test::held_out_split_scenes(split());
        return all;
    }
    // The first scene's image, empty without the packaged images.
    static cv::Mat first_image() { return scenes().empty() ? cv::Mat() : scenes().front().image; }
    // The photo album's people, the second held-out split; empty without its photographs.
    static const std::vector<vision_test::SplitScene>& album_scenes() {
        static const std::vector<vision_test::SplitScene> all =
            vision_test::held_out_split_scenes(vision_test::held_out_album_split());
        return all;
    }
    // The album's first scene's image, empty without its photographs.
    static cv::Mat first_album_image() { return album_scenes().empty() ? cv::Mat() : album_scenes().front().image; }

    // Faces each detector takes on face-free images, per image, against its bound; each image's
    // count printed.
    void expect_next_to_nothing_on(const std::vector<std::string>& images, double classicMaxPerImage) {
        SKIP_WITHOUT_PACKAGED_FACES(vision_test::read_packaged_image(images.front()));
        std::vector<std::uint64_t> dictionary = qmien::TrainedFaceDictionary();
        int falseFaces = 0, classicFalseFaces = 0;
        for (const std::string& file : images) {
            const cv::Mat image = vision_test::read_packaged_image(file);
            EXPECT_FALSE(image.empty()) << file;
            if (image.empty()) continue;
            int unused = 0, classicUnused = 0;
            Match({}, detect(image), &unused);
            Match({}, vision_test::ClassicDetect(dictionary.data(), image), &classicUnused);
            std::printf("%s: %d false faces, classic %d\n", file.c_str(), unused, classicUnused);
            falseFaces += unused;
            classicFalseFaces += classicUnused;
        }
        const double count = static_cast<double>(images.size());
        EXPECT_LE(falseFaces / count, kMaxFalsePerFaceFreeImage);
        EXPECT_LE(classicFalseFaces / count, classicMaxPerImage);
    }

    void* handle_ = nullptr;
    std::unique_ptr<QLumoContextTVM> context_;
};

std::vector<Target> Targets(const vision_test::SplitScene& scene) {
    std::vector<Target> faces;
    for (const vision_test::SceneFace& f : scene.faces) faces.push_back({f.centre, f.size});
    return faces;
}

// Per detector, pose bin and skin-tone group ("skin light", ...): faces found, faces; printed.
using Tally = std::map<std::string, std::map<std::string, std::pair<int, int>>>;
std::string SkinGroup(const std::string& skin) { return "skin " + skin; }
Tally CountPerPoseBinAndSkinGroup(const std::vector<vision_test::SplitScene>& scenes,
                                  const std::map<std::string, Detector>& detectors) {
    Tally tally;
    for (const vision_test::SplitScene& scene : scenes) {
        const std::vector<Target> faces = Targets(scene);
        for (const auto& [name, run] : detectors) {
            const std::vector<int> found = Match(faces, run(scene.image));
            for (size_t i = 0; i < faces.size(); ++i) {
                for (const std::string& key : {scene.faces[i].bin, SkinGroup(scene.faces[i].skin)}) {
                    tally[name][key].first += found[i] >= 0;
                    tally[name][key].second += 1;
                }
            }
        }
    }
    for (const auto& [name, bins] : tally) {
        for (const auto& [bin, c] : bins) std::printf("%-10s %-13s %2d of %2d\n", name.c_str(), bin.c_str(), c.first, c.second);
    }
    return tally;
}

// Whether a face is turned towards the image's right: its nose tip lies right of its eyes' middle.
bool TurnsTowardsTheImagesRight(const vision_test::HeldOutSplit& split, const vision_test::SceneFace& face) {
    const std::vector<cv::Point2d> points = split.points70(face.mesh);
    double eyes = 0;
    for (int i = 36; i < 48; ++i) eyes += points[static_cast<size_t>(i)].x / 12;
    return points[30].x > eyes;
}

double Recall(Tally& tally, const std::string& detector, const std::string& bin) {
    const auto [found, faces] = tally[detector][bin];
    return faces ? static_cast<double>(found) / faces : 0.0;
}

// Each skin-tone group's recall against the other groups' together.
void ExpectSkinGroupsAlike(Tally& tally, const std::string& detector) {
    std::map<std::string, std::pair<int, int>> groups;
    for (const auto& [key, count] : tally[detector]) {
        if (key.rfind(SkinGroup(""), 0) == 0) groups[key] = count;
    }
    ASSERT_GE(groups.size(), 2u) << "the split's people are of more than one skin-tone group";
    for (const auto& [group, count] : groups) {
        int found = 0, faces = 0;
        for (const auto& [other, c] : groups) {
            if (other != group) found += c.first, faces += c.second;
        }
        EXPECT_GE(Recall(tally, detector, group), static_cast<double>(found) / faces - kMostSkinGroupShortfall)
            << detector << ", " << group;
        testing::Test::RecordProperty(detector + "_recall_" + group.substr(SkinGroup("").size()),
                                      std::to_string(Recall(tally, detector, group)));
    }
}

TEST_F(HeldOutSplitDetection, FindsPerPoseBinAtLeastAsManyFacesAsTheBetterCascadeAndEverySkinGroupAlike) {
    SKIP_WITHOUT_PACKAGED_FACES(first_image());
    const std::map<std::string, Detector> detectors = detnet_beside_cascades();
    if (detectors.empty()) GTEST_SKIP() << "the cascades of Debian's opencv-data are not installed";
    Tally tally = CountPerPoseBinAndSkinGroup(scenes(), detectors);
    for (const PoseBin& bin : kBins) {
        ASSERT_GT(tally["detnet"][bin.name].second, 0) << "the split has faces in every bin: " << bin.name;
        EXPECT_GE(Recall(tally, "detnet", bin.name), std::max(Recall(tally, "haar alt2", bin.name), Recall(tally, "lbp", bin.name)))
            << bin.name;
        testing::Test::RecordProperty(std::string("recall_") + bin.name, std::to_string(Recall(tally, "detnet", bin.name)));
    }
    ExpectSkinGroupsAlike(tally, "detnet");
}

// The classic engine on its own, which the plain tracker detects with: a case of its own, since
// its scan of every image is the longest part under the sanitizers. The pose classes of the faces
// it finds name their turn and pitch: turned faces are named turned their own way, pitched-down
// faces pitched down.
TEST_F(HeldOutSplitDetection, ClassicEngineFindsPerPoseBinWhatItsDictionaryReachesAndEverySkinGroupAlike) {
    SKIP_WITHOUT_PACKAGED_FACES(first_image());
    std::vector<std::uint64_t> dictionary = qmien::TrainedFaceDictionary();
    std::vector<std::vector<vision_test::ClassicFace>> found;  // per scene
    const Detector classic = [&](const cv::Mat& image) {
        found.push_back(vision_test::ClassicDetectFaces(dictionary.data(), image));
        return vision_test::BoxesOf(found.back());
    };
    Tally tally = CountPerPoseBinAndSkinGroup(scenes(), {{"classic", classic}});
    for (const PoseBin& bin : kBins) {
        ASSERT_GT(tally["classic"][bin.name].second, 0) << "the split has faces in every bin: " << bin.name;
        EXPECT_GE(Recall(tally, "classic", bin.name), bin.classicMinRecall) << bin.name;
        testing::Test::RecordProperty(std::string("classic_recall_") + bin.name,
                                      std::to_string(Recall(tally, "classic", bin.name)));
    }
    ExpectSkinGroupsAlike(tally, "classic");
    ASSERT_EQ(found.size(), scenes().size());
    int turnedNamed = 0, turnedOwnWay = 0, pitchedNamed = 0, pitchedDown = 0;
    for (size_t s = 0; s < scenes().size(); ++s) {
        const vision_test::SplitScene& scene = scenes()[s];
        const std::vector<int> match = Match(Targets(scene), vision_test::BoxesOf(found[s]));
        for (size_t i = 0; i < scene.faces.size(); ++i) {
            if (match[i] < 0) continue;
            const vision_test::ClassicFace& c = found[s][static_cast<size_t>(match[i])];
            if (scene.faces[i].bin == "turned" && std::fabs(c.yaw) > kNamedAngle) {
                ++turnedNamed;
                turnedOwnWay += (c.yaw > 0) == TurnsTowardsTheImagesRight(split(), scene.faces[i]);
            }
            if (scene.faces[i].bin == "pitched-down" && std::fabs(c.pitch) > kNamedAngle) {
                ++pitchedNamed;
                pitchedDown += c.pitch > 0;
            }
        }
    }
    std::printf("classic names %d turned faces turned, %d of them their own way; %d pitched-down faces pitched, %d down\n",
                turnedNamed, turnedOwnWay, pitchedNamed, pitchedDown);
    EXPECT_GE(turnedOwnWay, kClassicMinTurnedOwnWay);
    EXPECT_LE(turnedNamed - turnedOwnWay, kClassicMostNamedTheWrongWay);
    EXPECT_GE(pitchedDown, kClassicMinPitchedDown);
    EXPECT_LE(pitchedNamed - pitchedDown, kClassicMostNamedTheWrongWay);
}

TEST_F(HeldOutSplitDetection, FindsOnThePhotoAlbumsPeopleWhatTheShippedWeightsReach) {
    SKIP_WITHOUT_PACKAGED_FACES(first_album_image());
    const std::map<std::string, Detector> detectors = detnet_beside_cascades();
    if (detectors.empty()) GTEST_SKIP() << "the cascades of Debian's opencv-data are not installed";
    Tally tally = CountPerPoseBinAndSkinGroup(album_scenes(), detectors);
    for (const AlbumBin& bin : kAlbumBins) {
        ASSERT_GT(tally["detnet"][bin.name].second, 0) << "the album has faces in every bin: " << bin.name;
        EXPECT_GE(Recall(tally, "detnet", bin.name), bin.detnetMinRecall) << bin.name;
        testing::Test::RecordProperty(std::string("album_recall_") + bin.name,
                                      std::to_string(Recall(tally, "detnet", bin.name)));
    }
}

// The classic engine on the album, one case per pose bin over the scenes that hold a face of it:
// its scans of the album's larger images take minutes under the sanitizers.
class AlbumClassicDetection : public HeldOutSplitDetection, public testing::WithParamInterface<AlbumBin> {};

TEST_P(AlbumClassicDetection, FindsOnThePhotoAlbumsPeopleWhatItsDictionaryReaches) {
    SKIP_WITHOUT_PACKAGED_FACES(first_album_image());
    const AlbumBin& bin = GetParam();
    std::vector<vision_test::SplitScene> scenes;
    for (const vision_test::SplitScene& scene : album_scenes()) {
        vision_test::SplitScene mine{scene.image, {}};
        for (const vision_test::SceneFace& f : scene.faces) {
            if (f.bin == bin.name) mine.faces.push_back(f);
        }
        if (!mine.faces.empty()) scenes.push_back(std::move(mine));
    }
    std::vector<std::uint64_t> dictionary = qmien::TrainedFaceDictionary();
    const Detector classic = [&](const cv::Mat& image) {
        return vision_test::BoxesOf(vision_test::ClassicDetectFaces(dictionary.data(), image));
    };
    Tally tally = CountPerPoseBinAndSkinGroup(scenes, {{"classic", classic}});
    ASSERT_GT(tally["classic"][bin.name].second, 0) << "the album has faces in every bin";
    EXPECT_GE(Recall(tally, "classic", bin.name), bin.classicMinRecall);
    testing::Test::RecordProperty(std::string("album_classic_recall_") + bin.name,
                                  std::to_string(Recall(tally, "classic", bin.name)));
}

// A case's name: its bin's, "pitched-down" as "pitched_down".
std::string AlbumBinName(const testing::TestParamInfo<AlbumBin>& info) {
    std::string name = info.param.name;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(PoseBins, AlbumClassicDetection, testing::ValuesIn(kAlbumBins), AlbumBinName);

TEST_F(HeldOutSplitDetection, TakesNextToNothingOnFaceFreeImagesForAFace) {
    expect_next_to_nothing_on(vision_test::held_out_face_free_images(), kClassicMaxFalsePerFaceFreeImage);
}

TEST_F(HeldOutSplitDetection, TakesNextToNothingOnThePhotoAlbumsFaceFreePhotographsForAFace) {
    expect_next_to_nothing_on(vision_test::held_out_album_face_free_images(), kClassicAlbumMaxFalsePerFaceFreeImage);
}

}  // namespace
