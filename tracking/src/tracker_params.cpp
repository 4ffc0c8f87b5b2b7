/*
 * Turns the caller's settings into the parameter block that the core stores and passes to its
 * frame steps. The conversion is a plain field-by-field copy with no range checks, so limits are
 * applied where a value is used. InitializeTracker runs it once before qMien_init, and the stored
 * block then serves each frame until the next initialisation.
 */
#include "tracker_params.hpp"

namespace morvd::xr {

TrackerParams MakeTrackerParams(const TrackerCoreSettings& s) {
    TrackerParams p;
    // Switches arrive as numbers, and any non-zero value turns them on.
    p.debugOverlay = s.debugOverlay != 0;
    p.contrastTable = s.contrastTable != 0;
    p.contrastGain = static_cast<float>(s.contrastGain);
    p.blendMode = s.blendMode;
    p.blendWeight = s.blendWeight;
    p.smoothing = s.landmarkSmoothing != 0;
    p.smoothingWindow = s.smoothingWindow;
    p.smoothingJump = s.smoothingJump;
    p.smoothingStatic = s.smoothingStatic;
    p.kalman = s.kalmanPrediction != 0;
    // The numbers in the unused names differ between the two structs, so a field must be matched
    // by its assignment here and not by its number.
    p.unusedKalman = static_cast<float>(s.unused6);
    p.kalmanLookAhead = s.kalmanLookAhead;
    p.historyLength = s.historyLength;
    p.maxWidthChange = s.maxWidthChange;
    p.maxHeightChange = s.maxHeightChange;
    p.maxAspectChange = s.maxAspectChange;
    p.maxRollChangeDeg = static_cast<float>(s.maxRollChangeDeg);
    p.maxAspect = s.maxAspect;
    p.minAspect = s.minAspect;
    p.minYawDeg = static_cast<float>(s.minYawDeg);
    p.maxYawDeg = static_cast<float>(s.maxYawDeg);
    p.minPitchDeg = static_cast<float>(s.minPitchDeg);
    p.maxPitchDeg = static_cast<float>(s.maxPitchDeg);
    p.centreMinX = s.centreMinX;
    p.centreMaxX = s.centreMaxX;
    p.centreMinY = s.centreMinY;
    p.centreMaxY = s.centreMaxY;
    p.unused28 = s.unused42;
    p.unused29 = s.unused43;
    p.unused30 = static_cast<float>(s.unused44);
    p.detectionConfidence = s.detectionConfidence;
    p.trackingConfidence = s.trackingConfidence;
    p.unused33 = s.unused45;
    p.lowThresholdHeight = s.lowThresholdHeight;
    p.unused35 = static_cast<float>(s.unused26);
    p.unused36 = static_cast<float>(s.unused27);
    p.unused37 = static_cast<float>(s.unused28);
    p.unused38 = static_cast<float>(s.unused29);
    p.unused39 = s.unused30;
    // The cast drops the fraction.
    p.unused40 = static_cast<int>(s.unused31);
    p.fitFlag = s.fitFlag != 0;
    p.faceModelFit = s.faceModelFit != 0;
    // Fixed to true; no setting feeds it.
    p.networkLabel = true;
    p.objectDetectorVariant = s.objectDetectorVariant != 0;
    // Copied as given; qMien_init limits it to 0 to 8.
    p.landmarkModel = s.landmarkModel;
    p.unused46 = s.unused62;
    // The solver does not get its scales through these copies: InitializeTracker sets them on
    // solvers[0] straight from the settings.
    p.unused47 = s.fitScaleX;
    p.unused48 = s.fitScaleY;
    p.unused49 = s.fitScaleZ;
    p.eyeDistanceMm = s.eyeDistanceMm;
    p.distanceCorrection = s.distanceCorrection != 0;
    p.landmarkSubset = s.landmarkSubset;
    p.weakNormalToMask = s.weakNormalToMask;
    p.normalToMaskFrames = s.normalToMaskFrames;
    p.definitiveNormalToMask = s.definitiveNormalToMask;
    p.weakMaskToNormal = s.weakMaskToNormal;
    p.maskToNormalFrames = s.maskToNormalFrames;
    p.definitiveMaskToNormal = s.definitiveMaskToNormal;
    p.startCentreMode = s.startCentreMode;
    return p;
}

}  // namespace morvd::xr
