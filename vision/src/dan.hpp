#pragma once
// The landmark detector: crops the face box (widened and turned upright), runs a landmark
// network on the crop and returns its landmarks in image pixels.
#include "vision/qlumo_detector_base.hpp"
#include "vision/tvm_backend.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace qLumo {

class Dan : public QLumoInstancePartsDetectorBase {
public:
    qLumoResult DetectInstanceParts(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                                    const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts) override;
    qLumoResult ConvertToEyeNoseMouse(const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) override;
    virtual qLumoResult RunNetwork() = 0;

    int32_t enmPartCount = 70;
    int32_t rightEyeIndex = 68, leftEyeIndex = 69, noseIndex = 30, mouthIndex = 62;
    std::vector<float> landmarkBuffer;  // network output 0: x, y per landmark, in crop pixels
    std::vector<float> scoreBuffer;     // network output 1: one score per landmark
    int32_t modelImageType = 0;
};

class DanTVM : public Dan, public TVM {
public:
    void UpdateVersionInfo() override;
    qLumoResult Initialize(const QLumoContext* context) override;
    QLumoParams GetParams() override { return params; }
    qLumoResult SetParams(const QLumoParams& p) override;
    qLumoResult Finalize() override;
    qLumoResult RunNetwork() override;

private:
    qLumoResult initialize_detector();
};

// The four points of a 70-part landmark list at the given indices.
_QLumoENMParts PickEyeNoseMouth(const std::vector<_QLumoPart>& parts, int32_t rightEye, int32_t leftEye, int32_t nose,
                                int32_t mouth);

}  // namespace qLumo
