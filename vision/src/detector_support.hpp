#pragma once
// Small steps the three network detectors share.
#include "vision/qlumo_types.hpp"
#include "vision/tvm_backend.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qLumo {

// Product of the dimensions; 0 for an empty shape or a non-positive dimension.
size_t ShapeElements(const std::vector<int64_t>& shape);

// The detectors write float inputs: a context with another element size is refused (13), as is
// a network input that is not four-dimensional with positive dimensions (7).
qLumoResult CheckFloatInput(const TVM& backend);

// 4 for a null image; 8 for a non-positive size or a stride shorter than a packed row.
qLumoResult CheckImage(const uint8_t* image, int width, int height, int stride, int channels);

}  // namespace qLumo

#include "vision/image_ops.hpp"
#include "vision/qlumo_records.hpp"

namespace qLumo {

// Face crops of the landmark detectors: the box widened by these fractions of its size.
inline constexpr CropMargins kLandmarkCropMargins{0.4f, 0.4f, 0.3f, 0.5f};

// The landmark networks' input (1 x H x W x C): the rotated face crop, scaled to -1 .. 1.
struct LandmarkInput {
    int width, height, channels;
};
LandmarkInput LandmarkInputSize(const std::vector<int64_t>& shape);
qLumoResult CropFaceInput(const uint8_t* image, int width, int height, int stride, int32_t type,
                          const _QLumoFaceBox& face, float* networkInput, const LandmarkInput& size,
                          _QLumoFaceBox& cropBox);
// parts[i] = (coordinates[2i], coordinates[2i + 1]) with scores[i] and `flag`, mapped from crop
// pixels to image pixels.
void BuildParts(const float* coordinates, const float* scores, int32_t count, int32_t flag, const LandmarkInput& size,
                const _QLumoFaceBox& cropBox, std::vector<_QLumoPart>& parts);

}  // namespace qLumo
