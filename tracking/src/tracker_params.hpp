/*
 * Holds the data passed between the core and its trackers: the parameters go in, and a face record
 * with a result code comes back. The core keeps one record that the trackers update from frame to
 * frame and filters a copy of it for output. A frame counts as a found face only if its record is
 * tracking and its code is kTracked.
 */
#pragma once
// The parameter block every frame step and tracker call receives by value, and the per-frame
// face record the trackers write.
#include "tracking/tracker_core.hpp"

#include <cstdint>

namespace morvd::xr {

// The defaults leave the filters off. MakeTrackerParams sets every field, so a new one needs an
// assignment there too, or it stays at its default.
struct TrackerParams {
    bool debugOverlay = false;
    bool contrastTable = false;
    float contrastGain = 0;
    int blendMode = 0;  // 1 running average, 2 blend with the previous frame
    float blendWeight = 0;
    bool smoothing = false;
    int smoothingWindow = 0;
    float smoothingJump = 0;
    float smoothingStatic = 0;
    bool kalman = false;
    float unusedKalman = 0;
    // Counted in frames: postFilter adds this many times the per-frame velocity to each landmark.
    int kalmanLookAhead = 0;
    int historyLength = 0;
    float maxWidthChange = 0;
    float maxHeightChange = 0;
    float maxAspectChange = 0;
    float maxRollChangeDeg = 0;
    float maxAspect = 0;
    float minAspect = 0;
    float minYawDeg = 0;
    float maxYawDeg = 0;
    float minPitchDeg = 0;
    float maxPitchDeg = 0;
    float centreMinX = 0;
    float centreMaxX = 0;
    float centreMinY = 0;
    float centreMaxY = 0;
    float unused28 = 0, unused29 = 0, unused30 = 0;
    float detectionConfidence = 0;
    float trackingConfidence = 0;
    int unused33 = 0;
    float lowThresholdHeight = 0;
    float unused35 = 0, unused36 = 0, unused37 = 0, unused38 = 0, unused39 = 0;
    int unused40 = 0;
    bool fitFlag = false;
    bool faceModelFit = false;
    bool networkLabel = true;
    bool objectDetectorVariant = false;
    int landmarkModel = 0;
    int unused46 = 0;
    float unused47 = 0, unused48 = 0, unused49 = 0;
    float eyeDistanceMm = 0;
    bool distanceCorrection = false;
    int landmarkSubset = 0;
    float weakNormalToMask = 0;
    float normalToMaskFrames = 0;
    float definitiveNormalToMask = 0;
    float weakMaskToNormal = 0;
    float maskToNormalFrames = 0;
    float definitiveMaskToNormal = 0;
    int startCentreMode = 0;
};

TrackerParams MakeTrackerParams(const TrackerCoreSettings& s);

// The values are explicit and not declared in numeric order, 8 coming before 7, so keep the
// numbers when adding or moving entries. The code also goes out in FaceTrackResult.
enum ResultCode : std::int32_t {
    kTracked = 0,
    kNoCandidate = 1,
    kAccepted = 2,
    kLostTracking = 3,
    kScaleChange = 4,
    kOutOfBounds = 5,
    kTooSmall = 6,
    kYawPitch = 8,
    kRollRate = 7,
    kAspect = 9,
    kAspectChange = 10,
    kTooLargeZ = 11,
    kLowConfidence = 12,
};

struct FaceAlignResult {
    std::uint32_t stepCount = 0;
    // Separate from code: postFilter can set this to 1 after a prediction while code still tells
    // of a loss.
    std::uint8_t tracking = 0;
    std::int32_t width = 0, height = 0;
    std::int32_t code = 0;
    // Positions are fractions of the frame width and height: x 0.25 in a 640-pixel frame is pixel
    // 160.
    LandmarkPoint landmarks[kLandmarkCount] = {};
    float centreX = 0, centreY = 0;
    float faceWidth = 0, faceHeight = 0;
    float frameRoll = 0;
    float roll = 0, pitch = 0, yaw = 0;
    float classicTrackMs = 0, classicFrameMs = 0;
    float certainty = 0;
    float boxX = 0, boxY = 0, boxW = 0, boxH = 0;
    float maskScore = 0;
    std::uint8_t maskModel = 0;
};

}  // namespace morvd::xr
