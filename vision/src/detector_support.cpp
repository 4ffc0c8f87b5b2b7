/*
 * Input checks and shared steps for detectors that feed a rotated face crop to a network. Once the
 * backend's input shape and the caller's image are accepted, CropFaceInput cuts the face into the
 * network's input buffer and reports the box it covered. BuildParts needs that same box and input
 * size to carry the network's points back to image pixels.
 */
#include "detector_support.hpp"

namespace qLumo {

size_t ShapeElements(const std::vector<int64_t>& shape) {
    if (shape.empty()) return 0;
    size_t n = 1;
    for (int64_t d : shape) {
        if (d <= 0) return 0;
        n *= static_cast<size_t>(d);
    }
    return n;
}

qLumoResult CheckFloatInput(const TVM& backend) {
    if (backend.bytesPerElement != static_cast<int64_t>(sizeof(float))) return kUnsupportedInput;
    if (backend.inputShape.size() != 4 || ShapeElements(backend.inputShape) == 0) return kUnsupportedModel;
    return kSuccess;
}

qLumoResult CheckImage(const uint8_t* image, int width, int height, int stride, int channels) {
    if (image == nullptr) return kNullArgument;
    // Both sides are 64-bit, so a huge width cannot overflow the product. A width of 640 with 3
    // channels needs a stride of at least 1920.
    if (width <= 0 || height <= 0 || static_cast<int64_t>(stride) < int64_t{width} * channels) return kInvalidParameter;
    return kSuccess;
}

}  // namespace qLumo

namespace qLumo {

LandmarkInput LandmarkInputSize(const std::vector<int64_t>& shape) {
    // Reads indices 1 to 3 unchecked, so the shape must already have passed CheckFloatInput.
    return {static_cast<int>(shape[2]), static_cast<int>(shape[1]), static_cast<int>(shape[3])};
}

qLumoResult CropFaceInput(const uint8_t* image, int width, int height, int stride, int32_t type,
                          const _QLumoFaceBox& face, float* networkInput, const LandmarkInput& size,
                          _QLumoFaceBox& cropBox) {
    if (const auto rc = CropRotated(image, width, height, stride, type, face, kLandmarkCropMargins, networkInput,
                                    size.width, size.height, size.width * size.channels, cropBox);
        rc != kSuccess) {
        return rc;
    }
    return NormalizeSigned(networkInput, size.width, size.height, size.channels);
}

void BuildParts(const float* coordinates, const float* scores, int32_t count, int32_t flag, const LandmarkInput& size,
                const _QLumoFaceBox& cropBox, std::vector<_QLumoPart>& parts) {
    // Writes by index, so `parts` must already hold `count` entries; the mapping below then moves
    // every entry in the vector.
    for (int32_t i = 0; i < count; ++i) parts[i] = {coordinates[2 * i], coordinates[2 * i + 1], scores[i], flag};
    MapPointsToImage(parts, size.width, size.height, cropBox);
}

}  // namespace qLumo
