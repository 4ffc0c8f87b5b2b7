/*
 * Finds a face with an object-detector network and then fits landmarks to it, in two trackers
 * built on DeepPartsAlignTracker. In both, detect turns the grey frame into a three-channel one,
 * drops and orders the candidates, aligns one of them and lets validation decide whether tracking
 * starts. DeepPartsAlignTrackerDictSwitch also overrides track, and after each successful
 * alignment it feeds the mask score to switchMode to choose the landmark model for the next frame.
 * The return value is 0 throughout; the outcome is in the result's tracking flag and code.
 */
#include "object_detector_trackers.hpp"

#include "face_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace morvd::xr {
namespace {

float SizeKey(const qLumo::_QLumoObject& o) {
    // The longer side counts, not the area: a 100 by 20 box ranks above an 80 by 80 one. Absolute
    // differences keep the key positive if the corners come swapped.
    return std::max(std::fabs(o.rect.xmax - o.rect.xmin), std::fabs(o.rect.ymax - o.rect.ymin));
}

// Only reports the status; the constructors carry on after a failure, so a tracker can exist whose
// network did not start.
void PrintInit(const char* what, qLumo::qLumoResult n) {
    if (n != qLumo::kSuccess) {
        std::cerr << "qLumo: [ERROR] " << what << " initialization failed (" << n << ")" << std::endl;
    } else {
        std::cerr << "[DEBUG] " << what << " initialization OK (" << 0 << ")" << std::endl;
    }
}

void PrintSwitch(const char* text, float limit, const char* relation, float score) {
    std::printf("=== Mode Switch === : %s%f%s%f\n", text, static_cast<double>(limit), relation, static_cast<double>(score));
    std::fflush(stdout);
}

float MaskAttribute(const FloatAttributes& floats) {
    for (const auto& [name, value] : floats) {
        if (name == "mask") return value;
    }
    return 0.0f;
}

bool CentreInsideWindow(const qLumo::_QLumoFaceBox& box, int width, int height, const TrackerParams& p) {
    // The box is in pixels and the window in fractions of the frame, so the centre is divided by
    // the frame size: x 200 and width 80 in a 640-wide frame give 240 / 640 = 0.375. The bounds
    // are exclusive, so a centre exactly on an edge is rejected.
    const float cx = (box.x + 0.5f * box.width) / static_cast<float>(width);
    const float cy = (box.y + 0.5f * box.height) / static_cast<float>(height);
    return cx > p.centreMinX && cx < p.centreMaxX && cy > p.centreMinY && cy < p.centreMaxY;
}

void StoreBox(const qLumo::_QLumoFaceBox& box, FaceAlignResult& r) {
    r.boxX = box.x;
    r.boxY = box.y;
    r.boxW = box.width;
    r.boxH = box.height;
}

}  // namespace

void DropWeakCandidates(std::vector<qLumo::_QLumoObject>& objects) {
    std::erase_if(objects, [](const qLumo::_QLumoObject& o) { return o.score < kFaceCandidateScore; });
}

void OrderCandidates(std::vector<qLumo::_QLumoObject>& objects, int mode, int width, int height) {
    if (mode == 2) {
        // Halves are whole pixels, so a 641-wide frame uses 320. Squared distance sorts the same
        // as distance and spares the root.
        const float hw = static_cast<float>(width / 2), hh = static_cast<float>(height / 2);
        const auto centreKey = [&](const qLumo::_QLumoObject& o) {
            const float dx = o.rect.xmin + 0.5f * (o.rect.xmax - o.rect.xmin) - hw;
            const float dy = o.rect.ymin + 0.5f * (o.rect.ymax - o.rect.ymin) - hh;
            return dx * dx + dy * dy;
        };
        std::sort(objects.begin(), objects.end(),
                  [&](const auto& a, const auto& b) { return centreKey(a) < centreKey(b); });
    } else {
        std::sort(objects.begin(), objects.end(), [](const auto& a, const auto& b) { return SizeKey(a) > SizeKey(b); });
    }
}

DeepPartsAlignTrackerSOD::DeepPartsAlignTrackerSOD(FaceVisionApi& vision, const std::string& detectorModel,
                                                   const std::string& detectorPath, const std::string& landmarkModel,
                                                   const std::string& landmarkPath, bool grey, int, int)
    : DeepPartsAlignTracker(vision, landmarkModel, landmarkPath, grey),
      detectorContext_(detectorModel, detectorPath, qLumo::kDeviceCpu, 0),
      detectorHandle_(vision.CreateSod()) {
    std::cerr << "[DEBUG] SOD Initialization " << detectorModel << std::endl;
    PrintInit("SOD", vision_.Initialize(detectorHandle_, detectorContext_));
}

DeepPartsAlignTrackerSOD::~DeepPartsAlignTrackerSOD() {
    // The detector is released with the tracker, which the library needs to unload its network.
    vision_.Finalize(detectorHandle_);
    vision_.Dispose(&detectorHandle_);
}

int DeepPartsAlignTrackerSOD::detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r,
                                     TrackerParams p) {
    tracking = false;
    // The detector is called with colour images, so the grey frame is expanded to three equal
    // channels even when the landmark model takes grey.
    FillPixelBuffer(pixels, width, height, 3, colourBuffer_);
    std::vector<qLumo::_QLumoObject> objects;
    const qLumo::qLumoResult d = vision_.DetectObject(detectorHandle_, colourBuffer_.data(), width, height, width * 3,
                                                      qLumo::kImageColor24, objects);
    ++r.stepCount;
    r.width = width;
    r.height = height;
    DropWeakCandidates(objects);
    OrderCandidates(objects, 1, width, height);
    if (d == qLumo::kSuccess) {
        if (objects.empty()) {
            r.code = kNoCandidate;
        } else {
            // Only the first candidate after ordering, here the largest, is tried; if its centre
            // is outside the window, smaller faces are not considered in this frame.
            const qLumo::_QLumoFaceBox box = qLumo::ConvertRect2FaceBox(objects.front().rect);
            StoreBox(box, r);
            if (!CentreInsideWindow(box, width, height, p)) {
                std::cout << "*** Not Center. ***" << std::endl;
            } else {
                const std::uint8_t* image = imageType_ == qLumo::kImageGray8 ? pixels : colourBuffer_.data();
                parts_.clear();
                vision_.DetectInstanceParts(landmarkHandle_, image, width, height, width * channels_, imageType_, box,
                                            parts_);
                StoreLandmarks(parts_, width, height, r);
                calc_face_pose(width, height, r);
                calc_face_center(r);
                calc_face_size(width, height, r);
                // Mode 0 is the detection check, which passes only from the second accepted frame
                // in a row, so the first good frame still adds to failCount.
                tracking = DeepPartsAlignTracker::ValidateResult(r, p, 0);
            }
        }
    }
    if (tracking) {
        std::cout << "*** Start tracking ***" << std::endl;
        failCount = 0;
    } else {
        ++failCount;
    }
    r.tracking = tracking;
    return 0;
}

// The base gets the normal model for its own landmark handle, while this class creates separate
// handles for the detector and the two attribute models. currentHandle_ stays null until detect or
// track first picks the normal model.
DeepPartsAlignTrackerDictSwitch::DeepPartsAlignTrackerDictSwitch(
    FaceVisionApi& vision, const std::string& detectorModel, const std::string& detectorPath,
    const std::string& normalModel, const std::string& normalPath, const std::string& maskModelName,
    const std::string& maskPath, bool grey)
    : DeepPartsAlignTracker(vision, normalModel, normalPath, grey),
      detectorContext_(detectorModel, detectorPath, qLumo::kDeviceCpu, 0),
      normalContext_(normalModel, normalPath, qLumo::kDeviceCpu, 0),
      maskContext_(maskModelName, maskPath, qLumo::kDeviceCpu, 0),
      detectorHandle_(vision.CreateSod()),
      normalHandle_(vision.CreateDanAttr()),
      maskHandle_(vision.CreateDanAttr()) {
    std::cerr << "[DEBUG] SOD Initialization " << detectorModel << std::endl;
    PrintInit("SOD", vision_.Initialize(detectorHandle_, detectorContext_));
    std::cerr << "[DEBUG] AT-DAN for normal Initialization " << normalModel << std::endl;
    PrintInit("AT-DAN for normal", vision_.Initialize(normalHandle_, normalContext_));
    std::cerr << "[DEBUG] AT-DAN for mask Initialization " << maskModelName << std::endl;
    PrintInit("AT-DAN for mask", vision_.Initialize(maskHandle_, maskContext_));
}

DeepPartsAlignTrackerDictSwitch::~DeepPartsAlignTrackerDictSwitch() {
    if (vision_.Finalize(detectorHandle_) != qLumo::kSuccess) std::cerr << "qLumo: [ERROR] SOD Finalization failed" << std::endl;
    vision_.Dispose(&detectorHandle_);
    // currentHandle_ only points at the normal or the mask handle and owns neither, so it is
    // cleared before they are disposed of.
    currentHandle_ = nullptr;
    if (vision_.Finalize(normalHandle_) != qLumo::kSuccess) {
        std::cerr << "qLumo: [ERROR] AT-DAN for normal Finalization failed" << std::endl;
    }
    vision_.Dispose(&normalHandle_);
    if (vision_.Finalize(maskHandle_) != qLumo::kSuccess) {
        std::cerr << "qLumo: [ERROR] AT-DAN for mask Finalization failed" << std::endl;
    }
    vision_.Dispose(&maskHandle_);
    colourBuffer_.clear();
}

// Runs the current landmark model on the box and derives the face from its parts. The result is
// overwritten whatever the returned status, so callers check that status before passing the mask
// score to switchMode.
qLumo::qLumoResult DeepPartsAlignTrackerDictSwitch::alignWithAttributes(const std::uint8_t* pixels, int width,
                                                                        int height, const qLumo::_QLumoFaceBox& box,
                                                                        FaceAlignResult& r) {
    IntAttributes ints;
    FloatAttributes floats;
    attrParts_.clear();
    const qLumo::qLumoResult s = vision_.DetectInstancePartsAttribute(currentHandle_, pixels, width, height,
                                                                      width * channels_, imageType_, box, attrParts_,
                                                                      ints, floats);
    const float score = MaskAttribute(floats);
    StoreLandmarks(attrParts_, width, height, r);
    calc_face_pose(width, height, r);
    calc_face_center(r);
    calc_face_size(width, height, r);
    r.maskScore = score;
    // maskModel still names the model that produced this result, since callers run switchMode only
    // after this returns.
    r.maskModel = maskModel;
    return s;
}

int DeepPartsAlignTrackerDictSwitch::detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r,
                                            TrackerParams p) {
    tracking = false;
    FillPixelBuffer(pixels, width, height, 3, colourBuffer_);
    std::vector<qLumo::_QLumoObject> objects;
    const qLumo::qLumoResult d = vision_.DetectObject(detectorHandle_, colourBuffer_.data(), width, height, width * 3,
                                                      qLumo::kImageColor24, objects);
    ++r.stepCount;
    r.width = width;
    r.height = height;
    DropWeakCandidates(objects);
    OrderCandidates(objects, mode, width, height);
    if (d == qLumo::kSuccess) {
        if (objects.empty()) r.code = kNoCandidate;
        for (const qLumo::_QLumoObject& object : objects) {
            const qLumo::_QLumoFaceBox box = qLumo::ConvertRect2FaceBox(object.rect);
            StoreBox(box, r);
            // After setRestart the tracker prefers another face: a candidate is passed over if its
            // corner lies within one last-box width and height of the old corner. With lastBoxX
            // 100 and lastBoxW 80, a box at 150 is skipped when y is close too, and one at 200 is
            // taken. A lone candidate is never skipped, so restarting with one face in view can
            // find it again.
            if (restart && objects.size() >= 2 && std::fabs(lastBoxX - box.x) < lastBoxW &&
                std::fabs(lastBoxY - box.y) < lastBoxH) {
                continue;
            }
            if (currentHandle_ == nullptr) {
                currentHandle_ = normalHandle_;
                maskModel = false;
            }
            const std::uint8_t* image = imageType_ == qLumo::kImageGray8 ? pixels : colourBuffer_.data();
            const qLumo::qLumoResult s = alignWithAttributes(image, width, height, box, r);
            if (s == qLumo::kSuccess) {
                maskModel = switchMode(r.maskScore, true, p);
                currentHandle_ = maskModel ? maskHandle_ : normalHandle_;
            }
            tracking = ValidateResult(r, p, 0);
            // The first candidate not skipped decides the frame, even if validation rejects it;
            // the ones after it are not aligned.
            break;
        }
    }
    if (tracking) {
        std::cout << "*** Start tracking ***" << std::endl;
        failCount = 0;
        lastBoxX = r.boxX;
        lastBoxY = r.boxY;
        lastBoxW = r.boxW;
        lastBoxH = r.boxH;
        // restart is cleared only here, so the search for another face goes on over as many frames
        // as detection needs.
        restart = false;
    } else {
        ++failCount;
    }
    r.tracking = tracking;
    return 0;
}

int DeepPartsAlignTrackerDictSwitch::track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r,
                                           TrackerParams p) {
    ++r.stepCount;
    r.width = width;
    r.height = height;
    // The region is derived from r as the previous step left it, so it must be computed before
    // alignWithAttributes overwrites r.
    const qLumo::_QLumoFaceBox box = get_tracking_roi(r, width, height, 1.15f);
    if (currentHandle_ == nullptr) currentHandle_ = normalHandle_;
    const qLumo::qLumoResult s = alignWithAttributes(pixels, width, height, box, r);
    if (s == qLumo::kSuccess) {
        r.code = kTracked;
        tracking = ValidateResult(r, p, 1);
        maskModel = switchMode(r.maskScore, true, p);
        currentHandle_ = maskModel ? maskHandle_ : normalHandle_;
        lastBoxX = r.boxX;
        lastBoxY = r.boxY;
        lastBoxW = r.boxW;
        lastBoxH = r.boxH;
    } else {
        std::cout << "*** stop tracking at frame " << r.stepCount << "*** : loss tracking" << std::endl;
        r.code = kLostTracking;
    }
    r.tracking = tracking;
    return 0;
}

bool DeepPartsAlignTrackerDictSwitch::ValidateResult(FaceAlignResult& r, TrackerParams p, int validationMode) {
    // attrParts_ is passed, not the base's parts_, because alignWithAttributes fills only the
    // former.
    return ValidateFaceResult(*this, r, p, validationMode, attrParts_, SizeMessage::WithSize);
}

// Returns the model to use next, true for mask, and leaves storing it in maskModel to the caller.
// Each direction has a definitive limit that switches at once and a weak one that must hold for
// several calls in a row, which keeps a score hovering near one limit from flipping the model.
// With weak limit 0.6, definitive 0.9 and three frames, 0.7, 0.7, 0.7 switches on the third call,
// 0.7, 0.5, 0.7 does not, and 0.95 switches immediately.
bool DeepPartsAlignTrackerDictSwitch::switchMode(float x, bool verbose, const TrackerParams& p) {
    if (!maskModel) {
        if (x >= p.definitiveNormalToMask) {
            if (verbose) PrintSwitch("Normal to Mask by definitive condition ", p.definitiveNormalToMask, " <= ", x);
            switchCount = 0;
            return true;
        }
        if (x >= p.weakNormalToMask) {
            ++switchCount;
            if (static_cast<float>(switchCount) >= p.normalToMaskFrames) {
                if (verbose) PrintSwitch("Normal to Mask by weak condition ", p.weakNormalToMask, " <= ", x);
                switchCount = 0;
                return true;
            }
            return false;
        }
        switchCount = 0;
        return false;
    }
    if (x < p.definitiveMaskToNormal) {
        if (verbose) PrintSwitch("Mask to Normal by definitive condition ", p.definitiveMaskToNormal, " > ", x);
        switchCount = 0;
        return false;
    }
    if (x < p.weakMaskToNormal) {
        ++switchCount;
        if (static_cast<float>(switchCount) >= p.maskToNormalFrames) {
            if (verbose) PrintSwitch("Mask to Normal by weak condition ", p.weakMaskToNormal, " > ", x);
            switchCount = 0;
            return false;
        }
        return true;
    }
    switchCount = 0;
    return true;
}

}  // namespace morvd::xr
