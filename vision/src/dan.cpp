/*
 * Runs a landmark network on an upright crop around a face box and maps the result back to image
 * pixels. Initialisation takes the landmark count from the shape of network output 0, sizes the
 * landmark and score buffers by it and points networkInput into the backend's input buffer. A
 * detection writes the crop there, runs the network and builds the parts from both buffers and the
 * crop box. It relies on this state, so a successful initialisation must come first.
 */
#include "dan.hpp"

#include "detector_support.hpp"
#include "models_runtime/graph_executor.hpp"
#include "vision/model_meta.hpp"

#include <new>

namespace qLumo {

// The indices are not checked here; callers must make sure that each one lies inside the list.
_QLumoENMParts PickEyeNoseMouth(const std::vector<_QLumoPart>& parts, int32_t rightEye, int32_t leftEye, int32_t nose,
                                int32_t mouth) {
    _QLumoENMParts out;
    out.rightEyeX = parts[rightEye].x;
    out.rightEyeY = parts[rightEye].y;
    out.leftEyeX = parts[leftEye].x;
    out.leftEyeY = parts[leftEye].y;
    out.noseX = parts[nose].x;
    out.noseY = parts[nose].y;
    out.mouthX = parts[mouth].x;
    out.mouthY = parts[mouth].y;
    return out;
}

qLumoResult Dan::DetectInstanceParts(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                                     const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts) {
    // Cleared before any check, so a failed call also withdraws the readiness left by an earlier
    // success.
    partsReady = false;
    const LandmarkInput size = LandmarkInputSize(*networkInputShape);
    try {
        // Filled before the arguments are checked, so a later failure leaves partCount zeroed
        // entries instead of an old result.
        parts.assign(static_cast<size_t>(partCount), _QLumoPart{});
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    if (image == nullptr) return kNullArgument;
    if (type != modelImageType) return kUnsupportedInput;
    if (const auto rc = CheckImage(image, width, height, stride, ChannelCount(type)); rc != kSuccess) return rc;
    _QLumoFaceBox crop;
    // crop receives the box that was cut out; BuildParts needs it to turn crop pixels back into
    // image pixels.
    if (const auto rc = CropFaceInput(image, width, height, stride, type, face, networkInput, size, crop);
        rc != kSuccess) {
        return rc;
    }
    if (const auto rc = RunNetwork(); rc != kSuccess) return rc;
    BuildParts(landmarkBuffer.data(), scoreBuffer.data(), partCount, 0, size, crop, parts);
    partsReady = true;
    return kSuccess;
}

qLumoResult Dan::ConvertToEyeNoseMouse(const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) {
    // The exact size keeps the default indices, the highest of which is 69, inside the list.
    if (parts.size() != static_cast<size_t>(enmPartCount)) return kInvalidParameter;
    out = PickEyeNoseMouth(parts, rightEyeIndex, leftEyeIndex, noseIndex, mouthIndex);
    return kSuccess;
}

void DanTVM::UpdateVersionInfo() {
    versionInfo.kind = 2;
    versionInfo.reserved = 0;
}

qLumoResult DanTVM::Initialize(const QLumoContext* ctx) {
    if (ctx == nullptr) return kNullArgument;
    qLumoResult rc = InitializeBackend(ctx);
    if (rc == kSuccess) rc = initialize_detector();
    // Clears what a partial start left behind. Its result is dropped so that the caller sees the
    // first error.
    if (rc != kSuccess) Finalize();
    return rc;
}

qLumoResult DanTVM::initialize_detector() {
    if (const auto rc = CheckFloatInput(*this); rc != kSuccess) return rc;
    if (outputShapes.empty()) return kRuntimeError;
    if (outputShapes[0].size() < 2) return kUnsupportedModel;
    if (outputShapes[0][1] > INT32_MAX) return kUnsupportedModel;
    // Dimension 1 counts the landmarks: a shape of {1, 70, 2} gives 70, hence 140 landmark floats
    // and 70 scores below.
    partCount = static_cast<int32_t>(outputShapes[0][1]);
    SetIntParam(properties, "keypoints", partCount);

    ModelMeta meta;
    for (const std::string& section : extraSections) ParseModelMeta(section, meta);
    if (meta.empty() || !meta.count("type")) return kUnsupportedModel;
    const auto type = LeadingInt(meta["type"]);
    if (!type) return kUnsupportedModel;
    modelImageType = *type;
    // The crop writes as many floats per pixel as the image type has channels.
    const int channels = ChannelCount(modelImageType);
    if ((channels != 1 && channels != 3) || channels != inputShape[3]) return kUnsupportedModel;

    // Points into inputBuffer, so resizing that vector would leave the crop writing to stale
    // memory.
    networkInput = reinterpret_cast<float*>(inputBuffer.data());
    networkInputShape = &inputShape;
    if (partCount <= 0) return kInvalidParameter;
    // A network without a score output leaves the scores at 0.
    try {
        landmarkBuffer.assign(2 * static_cast<size_t>(partCount), 0.0f);
        scoreBuffer.assign(static_cast<size_t>(partCount), 0.0f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kSuccess;
}

qLumoResult DanTVM::SetParams(const QLumoParams& p) {
    return params.Update(p) == kSuccess ? kSuccess : kInvalidParameter;
}

qLumoResult DanTVM::Finalize() {
    landmarkBuffer = {};
    scoreBuffer = {};
    return FinalizeBackend();
}

qLumoResult DanTVM::RunNetwork() {
    SetInput("input");
    runtime().run();
    // The buffer's length sets how many floats are copied, so it must keep the size given at
    // initialisation.
    if (const auto rc = FetchOutput(runtime().output(0), landmarkBuffer.data(), landmarkBuffer.size()); rc != kSuccess) {
        return rc;
    }
    if (runtime().num_outputs() >= 2) return FetchOutput(runtime().output(1), scoreBuffer.data(), scoreBuffer.size());
    return kSuccess;
}

}  // namespace qLumo
