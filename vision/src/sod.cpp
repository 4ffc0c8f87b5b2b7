/*
 * Finds objects in a whole image with one network run. DetectObject packs and resizes the caller's
 * image into the network input, lets the subclass run the network, then decodes and suppresses
 * boxes through the SSD configuration. SodTVM supplies that run and must have been initialised
 * first, since initialisation reads the model's extra sections, sets the class thresholds and
 * sizes the output buffers that both classes share.
 */
#include "sod.hpp"

#include "detector_support.hpp"
#include "models_runtime/graph_executor.hpp"
#include "vision/image_ops.hpp"
#include "vision/model_meta.hpp"

#include <algorithm>
#include <new>
#include <string>

namespace qLumo {
namespace {

constexpr float kDefaultClassThreshold = 0.35f;
constexpr int kPixelBytes = 3;

std::string threshold_key(int index) { return "threshold_" + std::to_string(index); }

}  // namespace

// Results are appended, so boxes already in the caller's vector stay there.
qLumoResult Sod::DetectObject(const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                              std::vector<_QLumoObject>& objects) {
    // Cleared before the checks, so that a failed call does not leave the previous answer
    // standing.
    hasObjects = false;
    if (image == nullptr) return kNullArgument;
    // The one mismatch accepted: a plain colour image for a model that wants the swapped channel
    // order.
    const bool swapped = modelImageType == kImageColor24Swapped && type == kImageColor24;
    if (type != modelImageType && !swapped) return kUnsupportedInput;
    if (const auto rc = CheckImage(image, width, height, stride, kPixelBytes); rc != kSuccess) return rc;

    const size_t row = static_cast<size_t>(width) * kPixelBytes;
    try {
        packed_.resize(row * static_cast<size_t>(height));
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Copying row by row drops the stride's padding and leaves the caller's pixels untouched by
    // the channel swap below.
    for (int y = 0; y < height; ++y) std::copy_n(image + static_cast<ptrdiff_t>(y) * stride, row, &packed_[y * row]);
    if (swapped) SwapRedBlue(packed_.data(), width, height);

    const auto& shape = *networkInputShape;
    const int channels = static_cast<int>(shape[1]), net_h = static_cast<int>(shape[2]), net_w = static_cast<int>(shape[3]);
    // The input buffer first receives interleaved pixels and is then rearranged in place into the
    // planar order of the network's shape.
    ResizeBilinear(networkInput, net_w, net_h, net_w * channels, packed_.data(), width, height,
                   static_cast<int>(row), kPixelBytes);
    if (const auto rc = InterleavedToPlanar(networkInput, net_w, net_h, channels); rc != kSuccess) return rc;
    if (const auto rc = RunNetwork(); rc != kSuccess) return rc;

    std::vector<sod_::NormalizedBox> decoded, final_boxes;
    config.DecodeDetections(confidences.data(), static_cast<size_t>(confidenceCount), locations.data(),
                            static_cast<size_t>(locationCount), decoded);
    // Decoding handles the classes, and this step then removes overlaps between the listed ones,
    // so that one object is not reported under several classes.
    config.SuppressAcrossClasses(decoded, suppressedClasses, 0, final_boxes);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (const auto& b : final_boxes) {
        // Corners are normalised and stored as x pair, then y pair: an xmin of 0.25 in an image
        // 640 wide becomes 160.
        objects.push_back({{b.xmin * w, b.xmax * w, b.ymin * h, b.ymax * h}, b.label, b.score});
    }
    hasObjects = !final_boxes.empty();
    return kSuccess;
}

void SodTVM::UpdateVersionInfo() {
    versionInfo.kind = 1;
    versionInfo.reserved = 0;
}

qLumoResult SodTVM::Initialize(const QLumoContext* ctx) {
    if (ctx == nullptr) return kNullArgument;
    qLumoResult rc = InitializeBackend(ctx);
    if (rc == kSuccess) rc = initialize_detector();
    // Any failure tears everything down again, so no half-initialised detector remains with the
    // caller.
    if (rc != kSuccess) Finalize();
    return rc;
}

qLumoResult SodTVM::initialize_detector() {
    if (const auto rc = CheckFloatInput(*this); rc != kSuccess) return rc;
    // The pre-processing writes three channels; the decoder reads two outputs and three sections.
    if (inputShape[1] != kPixelBytes || outputShapes.size() < 2 || extraSections.size() < 3) return kUnsupportedModel;

    ModelMeta meta;
    // Section 0 holds key-value metadata, section 1 the SSD configuration and section 2 the
    // labels, one per line.
    if (ParseModelMeta(extraSections[0], meta) != kSuccess || meta.empty() || !meta.count("type")) {
        return kUnsupportedModel;
    }
    const auto type = LeadingInt(meta["type"]);
    if (!type) return kUnsupportedModel;
    modelImageType = *type;

    const std::string& ssd = extraSections[1];
    if (!config.Load(reinterpret_cast<const uint8_t*>(ssd.data()), ssd.size())) return kUnsupportedModel;

    // A repeated initialisation starts the labels afresh: doubled class ids would make the
    // cross-class suppression refuse every detection.
    classLabels.clear();
    suppressedClasses.clear();
    for (auto& label : SplitString(extraSections[2], '\n')) {
        if (!label.empty()) classLabels.push_back(std::move(label));
    }
    // Class 0 is left out, as it is in SetParams: five labels give the ids 1 to 4.
    for (int32_t id = 1; id < static_cast<int32_t>(classLabels.size()); ++id) suppressedClasses.push_back(id);

    int classes = 0;
    config.GetNumClasses(classes);
    SetIntParam(properties, "numclass", classes);
    for (int i = 0; i < classes; ++i) SetFloatParam(params, threshold_key(i), kDefaultClassThreshold);
    // Hands the defaults to the SSD configuration, which must be loaded by now because it supplies
    // the class count.
    SetParams(params);

    // Both pointers refer to this object's own members and hold only while the input buffer is not
    // reallocated.
    networkInput = reinterpret_cast<float*>(inputBuffer.data());
    networkInputShape = &inputShape;
    const size_t location_count = ShapeElements(outputShapes[0]), confidence_count = ShapeElements(outputShapes[1]);
    // The counts are kept as 32-bit integers, so a larger output is refused before the casts could
    // truncate it.
    if (location_count > INT32_MAX || confidence_count > INT32_MAX) return kUnsupportedModel;
    locationCount = static_cast<int32_t>(location_count);
    confidenceCount = static_cast<int32_t>(confidence_count);
    try {
        locations.assign(location_count, 0.0f);
        confidences.assign(confidence_count, 0.0f);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return kSuccess;
}

// Stops at the first threshold that is missing or refused; classes before it already use their new
// values.
qLumoResult SodTVM::SetParams(const QLumoParams& p) {
    if (params.Update(p) != kSuccess) return kInvalidParameter;
    int classes = 0;
    config.GetNumClasses(classes);
    qLumoResult rc = kSuccess;
    for (int i = 1; i < classes && rc == kSuccess; ++i) {
        float value = 0;
        rc = GetFloatParam(params, threshold_key(i), &value);
        if (rc == kSuccess) rc = config.SetClassThreshold(i, value) ? kSuccess : kInvalidParameter;
    }
    return rc;
}

// Also called after a failed initialisation, so it must cope with an object that is only partly
// set up.
qLumoResult SodTVM::Finalize() {
    locations = {};
    confidences = {};
    return FinalizeBackend();
}

qLumoResult SodTVM::RunNetwork() {
    // The input has to be bound before the run and the outputs fetched after it. Output 0 fills
    // the locations and output 1 the confidences, matching the sizes taken at initialisation.
    SetInput("image");
    Run();
    if (const auto rc = FetchOutput(runtime().output(0), locations.data(), static_cast<size_t>(locationCount));
        rc != kSuccess) {
        return rc;
    }
    return FetchOutput(runtime().output(1), confidences.data(), static_cast<size_t>(confidenceCount));
}

}  // namespace qLumo
