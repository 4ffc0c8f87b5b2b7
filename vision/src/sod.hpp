#pragma once
// The face detector: an SSD network over the whole image, one box per face with a class that
// tells the face's in-plane rotation.
#include "ssd_config.hpp"
#include "vision/qlumo_detector_base.hpp"
#include "vision/tvm_backend.hpp"

#include <cstdint>
#include <vector>

namespace qLumo {

class Sod : public QLumoObjectDetectorBase {
public:
    // Takes three-channel images of the model's type, or of type 2 for a type-3 model (swapped).
    qLumoResult DetectObject(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                             std::vector<_QLumoObject>& objects) override;
    virtual qLumoResult RunNetwork() = 0;

    sod_::sodconv config;
    std::vector<float> locations;    // network output 0: four values per prior
    std::vector<float> confidences;  // network output 1: one score per class and prior
    int32_t locationCount = 0;
    int32_t confidenceCount = 0;
    std::vector<int32_t> suppressedClasses;
    int32_t modelImageType = 0;

private:
    std::vector<uint8_t> packed_;  // the caller's image, packed and in the model's channel order
};

class SodTVM : public Sod, public TVM {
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

}  // namespace qLumo
