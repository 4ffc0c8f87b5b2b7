#pragma once
// The face tracker core: one process-wide tracker that turns the grey camera crop into a face
// box, eye points, roll, head position and 70 landmarks per frame. Initialise once, then run
// frames on one thread; the mode may be changed from another thread between or during frames.
#include <opencv2/core.hpp>

#include <cstdint>

namespace morvd::xr {

// What the head-tracking node hands to the core once. Unused entries are kept so that the
// record stays the one the node fills.
struct TrackerCoreSettings {
    int debugOverlay = 0;               // 1
    int faceModelFit = 1;               // 2
    int contrastTable = 0;              // 3
    int landmarkSmoothing = 1;          // 4
    int kalmanPrediction = 0;           // 5
    int unused6 = 0;                    // 6
    int kalmanLookAhead = 0;            // 7
    int smoothingWindow = 100;          // 8
    float smoothingJump = 0.003f;       // 9
    float smoothingStatic = 0.003f;     // 10
    int blendMode = 0;                  // 11
    float blendWeight = 0.5f;           // 12
    int contrastGain = 0;               // 13
    int historyLength = 1;              // 14
    float maxWidthChange = 0.07f;       // 15
    float maxHeightChange = 0.07f;      // 16
    float minAspect = 0.5f;             // 17
    float maxAspect = 1.2f;             // 18
    float unused19 = -1.5f;             // 19
    float maxAspectChange = 1.5f;       // 20
    int maxRollChangeDeg = 15;          // 21
    int imageWidth = 0;                 // 22
    int imageHeight = 0;                // 23
    int cropX = 44;                     // 24
    int cropY = 2;                      // 25
    int unused26 = 1, unused27 = 0, unused28 = 1, unused29 = 0;  // 26 to 29
    float unused30 = 1.0f;              // 30
    float unused31 = 0.0f;              // 31
    int maxYawDeg = 40;                 // 32
    int minYawDeg = -40;                // 33
    int maxPitchDeg = 35;               // 34
    int minPitchDeg = -50;              // 35
    float centreMaxX = 1.0f;            // 36
    float centreMinX = 0.0f;            // 37
    float centreMaxY = 1.0f;            // 38
    float centreMinY = 0.0f;            // 39
    float detectionConfidence = 0.7f;   // 40
    float trackingConfidence = 0.6f;    // 41
    float unused42 = 0.1f, unused43 = 0.1f;  // 42, 43
    int unused44 = 15;                  // 44
    int unused45 = 0;                   // 45
    float lowThresholdHeight = 0.33f;   // 46
    int fitFlag = 1;                    // 47
    int unused48 = 1;                   // 48
    double unusedWidth = 0;             // 49
    double unusedHeight = 0;            // 50
    double cameraMatrix[9] = {};        // 51, row by row
    double distortion[8] = {};          // 52
    float weakNormalToMask = 1.0f;      // 53
    float normalToMaskFrames = 5.0f;    // 54
    float definitiveNormalToMask = 0.99f;  // 55
    float weakMaskToNormal = 0.0f;      // 56
    float maskToNormalFrames = 5.0f;    // 57
    float definitiveMaskToNormal = 0.5f;   // 58
    int objectDetectorVariant = 1;      // 59
    int landmarkModel = 8;              // 60
    int unused61 = 3;                   // 61
    int unused62 = 0;                   // 62
    float fitScaleX = 1.0f;             // 63
    float fitScaleY = 1.0f;             // 64
    float fitScaleZ = 1.0f;             // 65
    float eyeDistanceMm = 65.0f;        // 66
    int distanceCorrection = 1;         // 67
    int landmarkSubset = 1;             // 68
    int startCentreMode = 0;            // 69
};

struct LandmarkPoint {
    std::int32_t index = 0;
    float x = 0;  // fraction of the image width
    float y = 0;  // fraction of the image height
};

inline constexpr int kLandmarkCount = 70;

struct FaceTrackResult {
    double faceX = 0, faceY = 0, faceWidth = 0, faceHeight = 0;  // landmark box, pixels
    double eyeLeftX = 0, eyeLeftY = 0, eyeRightX = 0, eyeRightY = 0;
    double roll = 0;
    std::int32_t faceFound = 0;
    double certainty = 0;
    double headX = 0, headY = 0, headZ = 0;  // millimetres, camera coordinates
    double rotation[3] = {0, 0, 0};
    std::int32_t reserved = 0;
    LandmarkPoint landmarks[kLandmarkCount] = {};
    std::uint8_t reservedFlag = 0;
    std::int32_t code = 0;
};

// 1 for a null pointer or a core that cannot initialise (a missing parameter file or model);
// else initialises the core (once per process) and returns 0. A failed call may be retried.
int TrackerCoreInit(const TrackerCoreSettings* settings);
// 1 for a null result or a core whose initialisation has not succeeded; else runs one 8-bit grey
// frame and returns 0.
int TrackerCoreProcess(cv::InputArray image, FaceTrackResult* result);
// Mode 1 orders candidates by size, 2 by distance from the image centre, others keep the mode;
// restart makes the next detection avoid the last face. Always forces a new detection.
int TrackerCoreSetMode(int mode, bool restart);

}  // namespace morvd::xr
