#pragma once
// The landmark-and-attribute detector: one pass of a multitask network over the face crop gives
// the landmarks and face attributes. The model's meta text says which outputs belong to which task.
#include "vision/qlumo_detector_base.hpp"
#include "vision/tvm_backend.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qLumo {

class DanAttr : public QLumoInstancePartsAttributeDetectorBase {
public:
    qLumoResult DetectInstanceParts(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                                    const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts) override;
    qLumoResult ConvertToEyeNoseMouse(const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) override;
    qLumoResult DetectInstancePartsAttribute(const uint8_t* image, int width, int height, int stride,
                                             qLumoImageType type, const _QLumoFaceBox& face,
                                             std::vector<_QLumoPart>& parts,
                                             std::vector<std::pair<std::string, int>>& intAttributes,
                                             std::vector<std::pair<std::string, float>>& floatAttributes) override;
    virtual qLumoResult RunNetwork() = 0;

    int32_t allPartCount = 70;
    int32_t rightEyeIndex = 68, leftEyeIndex = 69, noseIndex = 30, mouthIndex = 62;
    int32_t modelImageType = 0;

private:
    std::vector<uint8_t> converted_;  // the caller's image in the model's type, when they differ
};

class DanAttrTVM : public DanAttr, public TVM {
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

// Attribute decoders over one task output of R rows of K values.
float DecodeSmile(const float* values, int64_t rows, int64_t columns);
std::pair<float, float> DecodeAge10(const float* values, int64_t rows, int64_t columns);  // low, high
int ArgMax(const float* values, int64_t count);  // index of the first maximum

}  // namespace qLumo
