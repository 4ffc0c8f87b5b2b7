#pragma once
// The abstract detector classes behind the face-vision handles. The exported functions dispatch
// to these virtual operations; the concrete detectors add the network backend as a second base.
#include "vision/qlumo_params.hpp"
#include "vision/qlumo_records.hpp"
#include "vision/qlumo_types.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qLumo {

class QLumoBase {
public:
    virtual ~QLumoBase() = default;
    virtual void UpdateVersionInfo() = 0;
    virtual qLumoResult Initialize(const QLumoContext* context) = 0;
    virtual QLumoParams GetParams() = 0;
    virtual qLumoResult SetParams(const QLumoParams& params) = 0;
    virtual qLumoResult Finalize() = 0;

    bool initialized = false;
    _QLumoVersionInfo versionInfo;
    // The backend's input buffer and shape; the pre-processing writes the network input in place.
    float* networkInput = nullptr;
    const std::vector<int64_t>* networkInputShape = nullptr;
    QLumoParams params;
    QLumoParams properties;
};

class QLumoObjectDetectorBase : public QLumoBase {
public:
    virtual qLumoResult DetectObject(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                                     std::vector<_QLumoObject>& objects) = 0;

    std::vector<std::string> classLabels;
    bool hasObjects = false;
};

class QLumoInstancePartsDetectorBase : public QLumoBase {
public:
    virtual qLumoResult DetectInstanceParts(const uint8_t* image, int width, int height, int stride,
                                            qLumoImageType type, const _QLumoFaceBox& face,
                                            std::vector<_QLumoPart>& parts) = 0;
    virtual qLumoResult ConvertToEyeNoseMouse(const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) = 0;

    int32_t partCount = -1;
    bool partsReady = false;
};

struct TaskOutput {
    std::vector<float> data;
    std::vector<int64_t> shape;
};

class QLumoInstancePartsAttributeDetectorBase : public QLumoInstancePartsDetectorBase {
public:
    virtual qLumoResult DetectInstancePartsAttribute(const uint8_t* image, int width, int height, int stride,
                                                     qLumoImageType type, const _QLumoFaceBox& face,
                                                     std::vector<_QLumoPart>& parts,
                                                     std::vector<std::pair<std::string, int>>& intAttributes,
                                                     std::vector<std::pair<std::string, float>>& floatAttributes) = 0;

    // Task name to its network outputs, kept in the order of the model's task list.
    std::vector<std::pair<std::string, std::vector<TaskOutput>>> taskOutputs;
};

}  // namespace qLumo
