#pragma once
// The trackers: find a face, align its 70 landmarks and decide by plausibility tests whether to
// keep tracking. The frame pipeline calls detect while not tracking and track while tracking.
#include "face_vision_api.hpp"
#include "tracker_params.hpp"

#include <vision/qmien.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morvd::xr {

class PartsAlignTracker {
public:
    PartsAlignTracker();
    virtual ~PartsAlignTracker();
    PartsAlignTracker(const PartsAlignTracker&) = delete;
    PartsAlignTracker& operator=(const PartsAlignTracker&) = delete;

    // The classic engine's slots: parts, face frame and SDM landmarks after the pyramid detector,
    // with the dictionaries of setClassicDictionaries.
    virtual int detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result);
    virtual int track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
                      TrackerParams params);
    // The pipeline's detect; the classic tracker takes no parameters.
    virtual int detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
                       TrackerParams /*params*/) {
        return detect(pixels, width, height, result);
    }
    // Candidate ordering and restart exist only in the mask-switching tracker.
    virtual void setMode(int /*mode*/) {}
    virtual void setRestart() {}

    bool isTracking() const { return tracking; }
    void setTracking(bool on) { tracking = on; }
    // The two face dictionaries (not owned; either may be null), with work buffers sized for
    // width x height images and the detection block the trackers use.
    void setFaceDictionaries(void* a, void* b, int width, int height);
    // Parts, check (may be null), SDM start and SDM track dictionaries (not owned), with work
    // buffers sized for width x height images.
    void setClassicDictionaries(void* parts, void* check, void* sdmStart, void* sdmTrack, int width, int height);

    std::uint8_t spare = 0;
    bool tracking = false;
    int sdmMode = 2;
    int landmarkCount = 0;
    qMienDetectionParam detectionParam{};
    void* dictionaryA = nullptr;
    void* dictionaryB = nullptr;
    std::vector<std::uint8_t> workA, workB;
    std::vector<float> widthHistory, heightHistory, rollHistory, aspectHistory;
    void* partsDictionary = nullptr;
    void* checkDictionary = nullptr;
    void* sdmStartDictionary = nullptr;
    void* sdmTrackDictionary = nullptr;
    std::vector<std::uint8_t> partsWork, sdmWork;
    // The SDM landmark array: the points, then the tracking state the next track step reads back.
    std::vector<qMienLandmarkRecord> sdmLandmarks = std::vector<qMienLandmarkRecord>(kSdmLandmarkRecords);
    int acceptCount = 0;
    int failCount = 0;
    float lastCentreX = 0, lastCentreY = 0;
    static constexpr std::size_t kSdmLandmarkRecords = 74;

protected:
    // Pyramid detection with dictionary B, then re-detection around the face it found.
    struct Detection {
        std::int32_t count = 0;  // pyramid faces, 0 or 1
        qMienFaceRecord face{};
        bool localFound = false;
        qMienFaceRecord local{};
    };
    Detection DetectWithDictionaryB(const std::uint8_t* pixels, int width, int height);
};

enum class SizeMessage { Plain, WithSize };

// The plausibility tests after a detection (mode 0) or a track step (mode 1).
bool ValidateFaceResult(PartsAlignTracker& tracker, FaceAlignResult& result, const TrackerParams& params, int mode,
                        const std::vector<qLumo::_QLumoPart>& parts, SizeMessage sizeMessage);

// Fills a pixel buffer of `channels` bytes per pixel from a grey image (sized to the image).
void FillPixelBuffer(const std::uint8_t* grey, int width, int height, int channels, std::vector<std::uint8_t>& buffer);

// The landmark-network tracker; its detection uses the classic engine's face detector.
class DeepPartsAlignTracker : public PartsAlignTracker {
public:
    DeepPartsAlignTracker(FaceVisionApi& vision, const std::string& modelName, const std::string& libraryPath,
                          bool grey);
    // The plain tracker, with the classic engine's two face dictionaries (not owned).
    DeepPartsAlignTracker(FaceVisionApi& vision, void* dictionaryA, void* dictionaryB, const std::string& modelName,
                          const std::string& libraryPath, bool grey, int width, int height);
    ~DeepPartsAlignTracker() override;

    using PartsAlignTracker::detect;
    int track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
              TrackerParams params) override;
    int detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
               TrackerParams params) override;
    bool ValidateResult(FaceAlignResult& result, TrackerParams params, int mode);

protected:
    FaceVisionApi& vision_;
    qLumo::QLumoContextTVM context_;
    void* landmarkHandle_ = nullptr;
    std::vector<qLumo::_QLumoPart> parts_;
    std::vector<std::uint8_t> pixelBuffer_;
    qLumo::qLumoImageType imageType_;
    int channels_;
};

}  // namespace morvd::xr
