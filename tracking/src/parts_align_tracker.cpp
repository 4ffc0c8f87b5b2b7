#include "parts_align_tracker.hpp"

#include "face_geometry.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <numbers>

namespace morvd::xr {
namespace {

using vaxo::zorq::chrome_tracing_profiler::TraceScope;

float Radians(float degrees) { return degrees / 180.0f * std::numbers::pi_v<float>; }
float Degrees(float radians) { return radians * 180.0f / std::numbers::pi_v<float>; }

void ClearHistories(PartsAlignTracker& t) {
    t.widthHistory.clear();
    t.heightHistory.clear();
    t.rollHistory.clear();
    t.aspectHistory.clear();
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
        for (int c = 0; c < channels; ++c) buffer[i * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] = grey[i];
    }
}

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
    const bool tooSmall = fw < 30 || fh < 30;

    if (mode == 1) {
        bool ok = true;
        const auto fail = [&](std::int32_t code) {
            r.code = code;
            ok = false;
            t.tracking = false;
        };
        float threshold = p.trackingConfidence;
        if (r.centreY <= p.lowThresholdHeight && threshold >= 0.3f) threshold = 0.3f;
        if (r.certainty < threshold) {
            std::cout << "*** stop tracking *** : low confidence" << " (" << r.certainty << ")" << std::endl;
            fail(kLowConfidence);
        }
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
        ClearHistories(t);
        t.acceptCount = 0;
        return false;
    }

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
    dictionaryA = a;
    dictionaryB = b;
    if (a != nullptr) workA.resize(static_cast<std::size_t>(std::max(0, qMienGetDetectionWorkSize(width, height, width, a))));
    if (b != nullptr) workB.resize(static_cast<std::size_t>(std::max(0, qMienGetDetectionWorkSize(width, height, width, b))));
    qMienInitDetectionParam(&detectionParam);
    detectionParam.mergeMode = 1;    // byte offset 48
    detectionParam.stopAtCount = 1;  // byte offset 52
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
    qMienFaceRecord face{};
    std::int32_t count = 0;
    if (dictionaryB != nullptr) {
        TraceScope ex("qMienDetectionEx");
        qMienDetectionEx(pixels, width, height, width, dictionaryB, &detectionParam, &face, 1, &count, workB.data(),
                         static_cast<std::int32_t>(workB.size()));
    }
    if (count <= 0) {
        r.code = kNoCandidate;
    } else {
        qMienFaceRecord local{};
        std::int32_t localCount = 0;
        int localResult = 0;
        {
            TraceScope lo("qMienDetectionLocal");
            localResult = qMienDetectionLocal(pixels, width, height, width, dictionaryB, 0.841f, 2.0f, 2.0f, 1, 1, 0.1f,
                                              &face, count, &local, 1, &localCount, workB.data(),
                                              static_cast<std::int32_t>(workB.size()));
        }
        const float cx = face.x + 0.5f * face.width, cy = face.y + 0.5f * face.height;
        if (!(cx > p.centreMinX && cx < p.centreMaxX && cy > p.centreMinY && cy < p.centreMaxY)) localCount = 0;
        if (localResult == kMienSuccess && localCount > 0) {
            TraceScope align("PartsAlign");
            lastCentreX = cx;
            lastCentreY = cy;
            qLumo::_QLumoFaceBox box;
            box.x = local.x * static_cast<float>(width);
            box.width = local.width * static_cast<float>(width);
            box.y = local.y * static_cast<float>(height);
            box.height = local.height * static_cast<float>(height);
            box.angle = local.angle1;
            std::memcpy(&box.extra0, &local.angle2, sizeof(float));
            std::memcpy(&box.extra1, &local.angle3, sizeof(float));
            r.boxX = box.x;
            r.boxY = box.y;
            r.boxW = box.width;
            r.boxH = box.height;
            parts_.clear();
            vision_.DetectInstanceParts(landmarkHandle_, pixelBuffer_.data(), width, height, width * channels_,
                                        imageType_, box, parts_);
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
        box = get_tracking_roi(r, width, height, 1.15f);
    }
    {
        TraceScope parts("DetectInstanceParts");
        parts_.clear();
        vision_.DetectInstanceParts(landmarkHandle_, pixelBuffer_.data(), width, height, width * channels_, imageType_,
                                    box, parts_);
    }
    StoreLandmarks(parts_, width, height, r);
    const int s = calc_face_pose(width, height, r);
    calc_face_center(r);
    calc_face_size(width, height, r);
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
