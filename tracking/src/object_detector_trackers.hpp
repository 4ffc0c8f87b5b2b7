#pragma once
// Trackers whose faces come from the object-detector network: one with a single landmark model,
// and one that orders candidates, can avoid the last face on restart and switches between a
// normal and a mask landmark model by the network's "mask" attribute.
#include "parts_align_tracker.hpp"

#include <vector>

namespace morvd::xr {

// The trained detector's face score below which its candidates are mostly false faces: the lowest
// score that keeps false detections on its training images at 0.05 per image (the detector's
// refinement tool prints it with the weights it writes).
inline constexpr float kFaceCandidateScore = 0.794f;

// Removes the candidates scored below kFaceCandidateScore. The ordering below takes the largest
// box first, so a single large false face would otherwise win over the real one.
void DropWeakCandidates(std::vector<qLumo::_QLumoObject>& objects);

// Larger boxes first (mode 1) or boxes nearer the image centre first (mode 2).
void OrderCandidates(std::vector<qLumo::_QLumoObject>& objects, int mode, int width, int height);

class DeepPartsAlignTrackerSOD : public DeepPartsAlignTracker {
public:
    DeepPartsAlignTrackerSOD(FaceVisionApi& vision, const std::string& detectorModel, const std::string& detectorPath,
                             const std::string& landmarkModel, const std::string& landmarkPath, bool grey, int width,
                             int height);
    ~DeepPartsAlignTrackerSOD() override;
    using DeepPartsAlignTracker::detect;
    int detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
               TrackerParams params) override;

private:
    qLumo::QLumoContextTVM detectorContext_;
    void* detectorHandle_ = nullptr;
    std::vector<std::uint8_t> colourBuffer_;
};

class DeepPartsAlignTrackerDictSwitch : public DeepPartsAlignTracker {
public:
    DeepPartsAlignTrackerDictSwitch(FaceVisionApi& vision, const std::string& detectorModel,
                                    const std::string& detectorPath, const std::string& normalModel,
                                    const std::string& normalPath, const std::string& maskModel,
                                    const std::string& maskPath, bool grey);
    ~DeepPartsAlignTrackerDictSwitch() override;

    using DeepPartsAlignTracker::detect;
    int track(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
              TrackerParams params) override;
    int detect(const std::uint8_t* pixels, int width, int height, FaceAlignResult& result,
               TrackerParams params) override;
    void setMode(int newMode) override { mode = newMode; }
    void setRestart() override { restart = true; }

    bool ValidateResult(FaceAlignResult& result, TrackerParams params, int validationMode);
    bool switchMode(float maskScore, bool verbose, const TrackerParams& params);

    const qLumo::QLumoContextTVM& detectorContext() const { return detectorContext_; }
    const qLumo::QLumoContextTVM& normalContext() const { return normalContext_; }
    const qLumo::QLumoContextTVM& maskContext() const { return maskContext_; }

    bool maskModel = false;
    int switchCount = 0;
    int mode = 1;
    bool restart = false;
    float lastBoxX = 0, lastBoxY = 0, lastBoxW = 0, lastBoxH = 0;

private:
    // Landmarks, pose, centre and size from the current landmark model; its status.
    qLumo::qLumoResult alignWithAttributes(const std::uint8_t* pixels, int width, int height,
                                           const qLumo::_QLumoFaceBox& box, FaceAlignResult& result);

    qLumo::QLumoContextTVM detectorContext_;
    qLumo::QLumoContextTVM normalContext_;
    qLumo::QLumoContextTVM maskContext_;
    void* detectorHandle_ = nullptr;
    void* currentHandle_ = nullptr;
    void* normalHandle_ = nullptr;
    void* maskHandle_ = nullptr;
    std::vector<qLumo::_QLumoPart> attrParts_;
    std::vector<std::uint8_t> colourBuffer_;
};

}  // namespace morvd::xr
