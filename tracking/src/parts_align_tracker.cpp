/*
 * Follows one face from frame to frame and judges whether each result is good enough to keep.
 * detect looks for a face with dictionary B and, if one is accepted, sets tracking; track then
 * continues from the previous result, so a successful detect has to come first. PartsAlignTracker
 * fits its points with the classic qMien library, DeepPartsAlignTracker with a landmark network,
 * and the latter sends its results through ValidateFaceResult. The size, roll and aspect histories
 * are shared state: they give a new frame an older one to be compared with, and are emptied when a
 * tracking check fails.
 */
#include "parts_align_tracker.hpp"

#include "face_geometry.hpp"

#include <middleware/trace/trace_scope.hpp>
#include <vision/classic_hand_over.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numbers>
#include <utility>

namespace morvd::xr {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

float Radians(float degrees) { return degrees / 180.0f * std::numbers::pi_v<float>; }
float Degrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }

// The four histories go together, so the front entry is the same frame in each. After clearing,
// the next frame becomes its own reference and shows no change.
void ClearHistories(PartsAlignTracker& t) {
    t.widthHistory.clear();
    t.heightHistory.clear();
    t.rollHistory.clear();
    t.aspectHistory.clear();
}

constexpr float kClassicMaxYaw = 0.5235988f;  // 30 degrees

float MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The fitted points of the SDM array into the result's landmarks (the state records stay behind).
void StoreSdmLandmarks(const std::vector<qMienLandmarkRecord>& sdm, FaceAlignResult& r) {
    for (int j = 0; j < kLandmarkCount; ++j) r.landmarks[j] = {j, sdm[static_cast<std::size_t>(j)].x, sdm[static_cast<std::size_t>(j)].y};
}

void PrintSizeFailure(const char* prefix, SizeMessage kind, float fw, float fh) {
    std::cout << prefix << " : too small face";
    if (kind == SizeMessage::WithSize) std::cout << " : X:" << fw << "Y:" << fh;
    std::cout << std::endl;
}

}  // namespace

PartsAlignTracker::PartsAlignTracker() { std::cout << "qLumo:PAT Init Vars." << std::endl; }

PartsAlignTracker::~PartsAlignTracker() {
    std::cout << "qLumo: PAT Finalization" << std::endl;
    std::cout << "Free." << std::endl;
    std::cout << "Free End." << std::endl;
    std::cout << "Free." << std::endl;
    workA.clear();
    std::cout << "Free End." << std::endl;
    std::cout << "qLumo: PAT Finalization End." << std::endl;
}

void FillPixelBuffer(const std::uint8_t* grey, int width, int height, int channels, std::vector<std::uint8_t>& buffer) {
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    buffer.resize(pixels * static_cast<std::size_t>(channels));
    for (std::size_t i = 0; i < pixels; ++i) {
        // Grey 10, 20 becomes 10, 10, 10, 20, 20, 20 with three channels and a plain copy with
        // one.
        for (int c = 0; c < channels; ++c) buffer[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = grey[i];
    }
}

// Mode 1 checks a frame being tracked, any other mode a fresh detection. Both write r.code and
// r.certainty and add the frame to the histories, but only mode 1 compares against them. t is the
// tracker whose histories and counters are updated, while parts is the input to EyeCertainty.
bool ValidateFaceResult(PartsAlignTracker& t, FaceAlignResult& r, const TrackerParams& p, int mode,
                        const std::vector<qLumo::_QLumoPart>& parts, SizeMessage sizeMessage) {
    const float W = static_cast<float>(r.width), H = static_cast<float>(r.height);
    r.code = kTracked;
    const float fw = r.faceWidth * W, fh = r.faceHeight * H;
    const float cx = r.centreX * W, cy = r.centreY * H;
    const float aspect = r.faceWidth / r.faceHeight;
    t.widthHistory.push_back(fw);
    t.heightHistory.push_back(fh);
    t.rollHistory.push_back(r.roll);
    t.aspectHistory.push_back(aspect);
    // One entry was added, so dropping one keeps at most historyLength frames. The front is then
    // the oldest: with a length of 5, a full history compares the frame with the one four frames
    // back. A length of 0 would leave nothing for front() to read, so it must be at least 1.
    if (static_cast<int>(t.widthHistory.size()) > p.historyLength) {
        t.widthHistory.erase(t.widthHistory.begin());
        t.heightHistory.erase(t.heightHistory.begin());
        t.rollHistory.erase(t.rollHistory.begin());
        t.aspectHistory.erase(t.aspectHistory.begin());
    }
    const float refW = t.widthHistory.front(), refH = t.heightHistory.front();
    const float refRoll = t.rollHistory.front(), refAspect = t.aspectHistory.front();
    r.certainty = EyeCertainty(parts);
    const float yawDeg = Degrees(r.yaw), pitchDeg = Degrees(r.pitch);
    const bool yawOut = r.yaw > Radians(p.maxYawDeg) || r.yaw < Radians(p.minYawDeg);
    const bool pitchOut = r.pitch > Radians(p.maxPitchDeg) || r.pitch < Radians(p.minPitchDeg);
    // In pixels, unlike r.faceWidth and r.faceHeight, which are fractions of the frame: a width of
    // 0.04 in a 640-wide frame is 25.6 and too small.
    const bool tooSmall = fw < 30 || fh < 30;

    // Each test runs even after one has failed, and each failure overwrites r.code, so the code
    // names the last failing test while the log shows them all. A frame that both rolls too fast
    // and is too small ends with kTooSmall.
    if (mode == 1) {
        bool ok = true;
        const auto fail = [&](std::int32_t code) {
            r.code = code;
            ok = false;
            t.tracking = false;
        };
        float threshold = p.trackingConfidence;
        // When centreY is at or below lowThresholdHeight the demand is relaxed to 0.3, but never
        // raised: a setting of 0.5 becomes 0.3, one of 0.2 stays.
        if (r.centreY <= p.lowThresholdHeight && threshold >= 0.3f) threshold = 0.3f;
        if (r.certainty < threshold) {
            std::cout << "*** stop tracking *** : low confidence" << " (" << r.certainty << ")" << std::endl;
            fail(kLowConfidence);
        }
        // The change is relative to the current size, not the old one: from 100 to 125 pixels is
        // 25 / 125 = 0.2.
        if (std::fabs(fw - refW) / fw > p.maxWidthChange || std::fabs(fh - refH) / fh > p.maxHeightChange) {
            std::cout << "*** stop tracking *** : scale change" << std::endl;
            fail(kScaleChange);
        }
        if (std::fabs(aspect - refAspect) > p.maxAspectChange) {
            std::cout << "*** stop tracking *** : aspect ratio change" << std::endl;
            fail(kAspectChange);
        }
        if (cx < 0 || cy < 0 || cx > W || cy > H) {
            std::cout << "*** stop tracking *** : out of bounds" << std::endl;
            fail(kOutOfBounds);
        }
        if (std::fabs(r.roll - refRoll) > Radians(p.maxRollChangeDeg)) {
            std::cout << "*** stop tracking *** : too fast face roll" << std::endl;
            fail(kRollRate);
        }
        if (tooSmall) {
            PrintSizeFailure("*** stop tracking ***", sizeMessage, fw, fh);
            fail(kTooSmall);
        }
        if (yawOut) {
            std::cout << "*** stop tracking *** : too large face yaw" << " (" << yawDeg << ")" << std::endl;
            fail(kYawPitch);
        }
        if (pitchOut) {
            std::cout << "*** stop tracking *** : too large face pitch" << " (" << pitchDeg << ")" << std::endl;
            fail(kYawPitch);
        }
        if (aspect < p.minAspect || aspect > p.maxAspect) {
            std::cout << "*** stop tracking *** : invalid face aspect ratio" << std::endl;
            fail(kAspect);
        }
        if (ok) {
            t.lastCentreX = r.centreX;
            t.lastCentreY = r.centreY;
            return true;
        }
        // Old sizes and rolls must not be held against the next face found, and a zero acceptCount
        // makes detection prove itself twice again.
        ClearHistories(t);
        t.acceptCount = 0;
        return false;
    }

    // Detection needs two accepted frames in a row. The first sets kAccepted but returns false,
    // the second returns true; any failed check below puts acceptCount back to 0, so accept,
    // reject, accept is still false. As in mode 1, the last failing test sets the code.
    bool flag = false;
    if (r.certainty >= p.detectionConfidence) {
        r.code = kAccepted;
        ++t.acceptCount;
        flag = t.acceptCount > 1;
    } else {
        std::cout << "*** Detection fails *** : low confidence" << " (" << r.certainty << ")" << std::endl;
        r.code = kLowConfidence;
        t.acceptCount = 0;
    }
    if (yawOut) {
        std::cout << "*** Detection fails *** : too large face yaw" << " (" << yawDeg << ")" << std::endl;
        r.code = kYawPitch;
        flag = false;
        t.acceptCount = 0;
    }
    if (pitchOut) {
        std::cout << "*** Detection fails *** : too large face pitch" << " (" << pitchDeg << ")" << std::endl;
        r.code = kYawPitch;
        flag = false;
        t.acceptCount = 0;
    }
    if (tooSmall) {
        if (sizeMessage == SizeMessage::WithSize) {
            PrintSizeFailure("*** stop tracking ***", sizeMessage, fw, fh);
        } else {
            std::cout << "*** Detection fails *** : too small face" << std::endl;
        }
        r.code = kTooSmall;
        flag = false;
        t.acceptCount = 0;
    }
    return flag;
}

// Runs in two steps: the detector finds at most one face, then HandOverBox turns it into the local
// box used for fitting. Callers read both outcomes, since count can be positive while localFound
// is false. Without dictionaryB the detector is skipped.
PartsAlignTracker::Detection PartsAlignTracker::DetectWithDictionaryB(const std::uint8_t* pixels, int width,
                                                                    int height) {
    Detection d;
    if (dictionaryB != nullptr) {
        TraceScope ex("qMienDetectionEx");
        qMienDetectionEx(pixels, width, height, width, dictionaryB, &detectionParam, &d.face, 1, &d.count, workB.data(),
                         static_cast<std::int32_t>(workB.size()));
    }
    if (d.count <= 0) return d;
    TraceScope lo("qMienDetectionLocal");
    d.localFound = qmien::HandOverBox(pixels, width, height, dictionaryB, d.face, d.local, workB);
    return d;
}

void PartsAlignTracker::setFaceDictionaries(void* a, void* b, int width, int height) {
    dictionaryA = a;
    dictionaryB = b;
    // A negative size from the library counts as 0, since cast to size_t it would become a huge
    // allocation. The sizes are worked out for this width and height, not for larger frames.
    if (a != nullptr) workA.resize(static_cast<std::size_t>(std::max(0, qMienGetDetectionWorkSize(width, height, width, a))));
    if (b != nullptr) workB.resize(static_cast<std::size_t>(std::max(0, qMienGetDetectionWorkSize(width, height, width, b))));
    detectionParam = qmien::HandOverDetectionParam();
}

void PartsAlignTracker::setClassicDictionaries(void* parts, void* check, void* sdmStart, void* sdmTrack, int width,
                                               int height) {
    partsDictionary = parts;
    checkDictionary = check;
    sdmStartDictionary = sdmStart;
    sdmTrackDictionary = sdmTrack;
    partsWork.resize(static_cast<std::size_t>(qmien::PartsAlignWorkSize(width, height, parts)));
    // Starting and tracking share sdmWork, so it takes the larger of the two sizes.
    sdmWork.resize(static_cast<std::size_t>(std::max(qmien::SdmWorkSize(sdmStart), qmien::SdmWorkSize(sdmTrack))));
}

// Each stage feeds the next: the local box gives the parts, the parts give the head angles, and
// the yaw decides whether landmarks are fitted. The && chain stops at the first failure, which
// leaves tracking false. Unlike DeepPartsAlignTracker, a single successful fit starts tracking,
// with no second frame required.
int PartsAlignTracker::detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r) {
    tracking = false;
    ++r.stepCount;
    r.width = width;
    r.height = height;
    const Detection found = DetectWithDictionaryB(pixels, width, height);
    if (found.count <= 0) r.code = kNoCandidate;
    if (found.localFound) {
        std::array<qMienPartRecord, 4> parts{};
        std::int32_t partCount = 0;
        const float box[4] = {found.local.x, found.local.y, found.local.width, found.local.height};
        float angles[3] = {}, frame[8] = {};
        if (qMienPartsAlign(pixels, width, height, width, partsDictionary, checkDictionary, 1, 1, &found.local,
                            parts.data(), 4, &partCount, partsWork.data(),
                            static_cast<std::int32_t>(partsWork.size())) == kMienSuccess &&
            qMienEstimateFaceFrame(width, height, box, parts.data(), 4, angles, frame) == kMienSuccess) {
            r.roll = angles[0];
            r.pitch = angles[1];
            r.yaw = angles[2];
            // The landmarks are fitted only where they can be tracked: faces turned less than 30 degrees.
            if (std::fabs(r.yaw) < kClassicMaxYaw &&
                qMienStartSdmTracking(pixels, width, height, width, sdmStartDictionary, sdmMode, &found.local,
                                      sdmLandmarks.data(), sdmWork.data(),
                                      static_cast<std::int32_t>(sdmWork.size())) == kMienSuccess) {
                // sdmLandmarks also stays as the starting point for the first call of track.
                StoreSdmLandmarks(sdmLandmarks, r);
                tracking = true;
                std::cout << "*** Start tracking ***" << std::endl;
            }
        }
    }
    r.tracking = tracking;
    return 0;
}

int PartsAlignTracker::track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r, TrackerParams p) {
    ++r.stepCount;
    r.width = width;
    r.height = height;
    const auto started = std::chrono::steady_clock::now();
    // The same array is input and output: the last frame's points start the fit and are replaced
    // by the new ones. detect must therefore have filled it first.
    const qMienResult rc = qMienTrackSdm(pixels, width, height, width, sdmTrackDictionary, sdmMode, sdmLandmarks.data(),
                                         sdmLandmarks.data(), sdmWork.data(), static_cast<std::int32_t>(sdmWork.size()));
    r.classicTrackMs = MillisecondsSince(started);
    if (rc != kMienSuccess) {
        std::cout << "*** stop tracking at frame " << r.stepCount << "*** : loss tracking" << std::endl;
        r.code = kLostTracking;
        r.tracking = tracking;
        return 0;
    }
    r.code = kTracked;
    StoreSdmLandmarks(sdmLandmarks, r);
    calc_face_center(r);
    const auto frameStarted = std::chrono::steady_clock::now();
    // The frame's roll is this step's, so that the roll-rate test compares real rolls.
    if (calc_face_pose(width, height, r) == kMienSuccess) r.frameRoll = r.roll;
    // On a failed pose frameRoll keeps its earlier value, and the checks below go on with it.
    r.classicFrameMs = MillisecondsSince(frameStarted);
    calc_face_size(width, height, r);

    const float W = static_cast<float>(width), H = static_cast<float>(height);
    const float fw = r.faceWidth * W, fh = r.faceHeight * H, aspect = r.faceWidth / r.faceHeight;
    for (auto [history, value] : {std::pair{&widthHistory, fw}, std::pair{&heightHistory, fh},
                                  std::pair{&rollHistory, r.frameRoll}, std::pair{&aspectHistory, aspect}}) {
        history->push_back(value);
        // One more entry is kept than in ValidateFaceResult, so once full, front() is the value
        // historyLength frames back, and a length of 0 still leaves the current one. With a length
        // of 5, a seventh entry pushes out the first, leaving six.
        if (static_cast<int>(history->size()) > p.historyLength + 1) history->erase(history->begin());
    }
    // Only ever clears tracking, so a later test that passes cannot undo a failure; the last
    // failing test decides r.code.
    const auto fail = [&](std::int32_t code, const char* message) {
        std::cout << "*** stop tracking *** : " << message << std::endl;
        r.code = code;
        tracking = false;
    };
    const float cx = r.centreX * W, cy = r.centreY * H;
    if (std::fabs(fw - widthHistory.front()) / fw > p.maxWidthChange ||
        std::fabs(fh - heightHistory.front()) / fh > p.maxHeightChange) {
        fail(kScaleChange, "scale change");
    }
    if (std::fabs(aspect - aspectHistory.front()) > p.maxAspectChange) fail(kAspectChange, "aspect ratio change");
    if (cx < 0 || cy < 0 || cx > W || cy > H) fail(kOutOfBounds, "out of bounds");
    if (fw < 30 || fh < 30) fail(kTooSmall, "too small face");
    if (std::fabs(r.frameRoll - rollHistory.front()) > Radians(p.maxRollChangeDeg)) fail(kRollRate, "too fast face roll");
    // This path uses the fixed 30-degree limit that detect applies, not the yaw limits in p.
    if (std::fabs(r.yaw) > kClassicMaxYaw) fail(kYawPitch, "too large face yaw");
    if (aspect < p.minAspect || aspect > p.maxAspect) fail(kAspect, "invalid face aspect ratio");
    // The next face must not be compared with this one's sizes and roll.
    if (!tracking) ClearHistories(*this);
    r.tracking = tracking;
    return 0;
}

// This form takes no face dictionaries, for trackers such as DeepPartsAlignTrackerSOD that
// override detect with a detector of their own. A failed initialisation is logged and construction
// goes on.
DeepPartsAlignTracker::DeepPartsAlignTracker(FaceVisionApi& vision, const std::string& modelName,
                                             const std::string& libraryPath, bool grey)
    : vision_(vision),
      context_(modelName, libraryPath, qLumo::kDeviceCpu, 0),
      landmarkHandle_(vision.CreateDan()),
      imageType_(grey ? qLumo::kImageGray8 : qLumo::kImageColor24),
      channels_(grey ? 1 : 3) {
    std::cout << "Construct 1" << std::endl;
    std::cerr << "[DEBUG] Initialization " << modelName << std::endl;
    const qLumo::qLumoResult n = vision_.Initialize(landmarkHandle_, context_);
    if (n != qLumo::kSuccess) {
        std::cerr << "qLumo: [ERROR] DAN initialization failed (" << n << ")" << std::endl;
    } else {
        std::cerr << "[DEBUG] DAN initialization OK (" << 0 << ")" << std::endl;
    }
    landmarkCount = kLandmarkCount;
}

DeepPartsAlignTracker::DeepPartsAlignTracker(FaceVisionApi& vision, void* a, void* b, const std::string& modelName,
                                             const std::string& libraryPath, bool grey, int width, int height)
    : vision_(vision),
      context_(modelName, libraryPath, qLumo::kDeviceCpu, 0),
      landmarkHandle_(vision.CreateDan()),
      imageType_(grey ? qLumo::kImageGray8 : qLumo::kImageColor24),
      channels_(grey ? 1 : 3) {
    landmarkCount = kLandmarkCount;
    // With dictionaries set, the inherited DetectWithDictionaryB can find faces, which this
    // class's own detect relies on.
    setFaceDictionaries(a, b, width, height);
    if (vision_.Initialize(landmarkHandle_, context_) != qLumo::kSuccess) {
        std::cout << "qLumo: [ERROR] DAN initialization failed" << std::endl;
    }
}

DeepPartsAlignTracker::~DeepPartsAlignTracker() {
    std::cout << "qLumo: DPAT Finalization" << std::endl;
    std::cout << "qLumo: Detect Finalization" << std::endl;
    dictionaryA = dictionaryB = nullptr;
    workB.clear();
    pixelBuffer_.clear();
    std::cout << "qLumo: Detect Finalization End" << std::endl;
    std::cout << "qLumo: DAN Finalization" << std::endl;
    if (vision_.Finalize(landmarkHandle_) != qLumo::kSuccess) std::cout << "qLumo: [ERROR] DAN Finalization failed" << std::endl;
    vision_.Dispose(&landmarkHandle_);
    std::cout << "qLumo: DAN Finalization Success" << std::endl;
}

int DeepPartsAlignTracker::detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r,
                                  TrackerParams p) {
    TraceScope scope("morvd::xr::DeepPartsAlignTracker::detect");
    tracking = false;
    FillPixelBuffer(pixels, width, height, channels_, pixelBuffer_);
    ++r.stepCount;
    r.width = width;
    r.height = height;
    const Detection found = DetectWithDictionaryB(pixels, width, height);
    if (found.count <= 0) {
        r.code = kNoCandidate;
    } else {
        const qMienFaceRecord& face = found.face;
        const qMienFaceRecord& local = found.local;
        bool localFound = found.localFound;
        const float cx = face.x + 0.5f * face.width, cy = face.y + 0.5f * face.height;
        // Face records are in fractions of the frame, so their centre is compared with the window
        // directly. A face outside it is treated as if no local box had been found.
        if (!(cx > p.centreMinX && cx < p.centreMaxX && cy > p.centreMinY && cy < p.centreMaxY)) localFound = false;
        if (localFound) {
            TraceScope align("PartsAlign");
            lastCentreX = cx;
            lastCentreY = cy;
            qLumo::_QLumoFaceBox box;
            // The network takes pixels: a local x of 0.25 in a 640-wide frame becomes 160.
            box.x = local.x * static_cast<float>(width);
            box.width = local.width * static_cast<float>(width);
            box.y = local.y * static_cast<float>(height);
            box.height = local.height * static_cast<float>(height);
            box.angle = local.angle1;
            // Copies the bits of the float unchanged, with no conversion to the type of extra0.
            std::memcpy(&box.extra0, &local.angle2, sizeof(float));
            std::memcpy(&box.extra1, &local.angle3, sizeof(float));
            r.boxX = box.x;
            r.boxY = box.y;
            r.boxW = box.width;
            r.boxH = box.height;
            // Emptied first so that parts from the previous frame cannot be taken for this one's
            // if the call adds none.
            parts_.clear();
            vision_.DetectInstanceParts(landmarkHandle_, pixelBuffer_.data(), width, height, width * channels_,
                                        imageType_, box, parts_);
            // The landmarks go into r first because the pose, centre and size steps work from r
            // and the frame size alone, and validation then judges what they stored.
            StoreLandmarks(parts_, width, height, r);
            calc_face_pose(width, height, r);
            calc_face_center(r);
            calc_face_size(width, height, r);
            tracking = ValidateResult(r, p, 0);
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

int DeepPartsAlignTracker::track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& r,
                                 TrackerParams p) {
    TraceScope scope("morvd::xr::DeepPartsAlignTracker::track");
    ++r.stepCount;
    r.width = width;
    r.height = height;
    {
        TraceScope rgb("toRGB");
        FillPixelBuffer(pixels, width, height, channels_, pixelBuffer_);
    }
    qLumo::_QLumoFaceBox box;
    {
        TraceScope roi("morvd::xr::get_tracking_roi");
        // r still describes the previous frame here; StoreLandmarks below replaces its landmarks,
        // so the region must be taken first.
        box = get_tracking_roi(r, width, height, 1.15f);
    }
    {
        TraceScope parts("DetectInstanceParts");
        parts_.clear();
        vision_.DetectInstanceParts(landmarkHandle_, pixelBuffer_.data(), width, height, width * channels_, imageType_,
                                    box, parts_);
    }
    StoreLandmarks(parts_, width, height, r);
    // The pose status, not the network's, decides whether the face is lost.
    const int s = calc_face_pose(width, height, r);
    calc_face_center(r);
    calc_face_size(width, height, r);
    // ValidateFaceResult sets this too, but it is skipped when the pose fails, and this line still
    // gives the result the current frame's certainty.
    r.certainty = EyeCertainty(parts_);
    if (s != 0) {
        std::cout << "*** stop tracking at frame " << r.stepCount << "*** : loss tracking" << std::endl;
        r.code = kLostTracking;
    } else {
        r.code = kTracked;
        tracking = ValidateResult(r, p, 1);
    }
    r.tracking = tracking;
    return 0;
}

bool DeepPartsAlignTracker::ValidateResult(FaceAlignResult& r, TrackerParams p, int mode) {
    TraceScope scope("morvd::xr::DeepPartsAlignTracker::ValidateResult");
    return ValidateFaceResult(*this, r, p, mode, parts_, SizeMessage::Plain);
}

}  // namespace morvd::xr
