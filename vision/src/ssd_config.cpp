/*
 * Turns a binary configuration section into prior boxes, then uses them to turn raw network output
 * into labelled, scored boxes. Load resets the object, parses the section, builds the priors and
 * fills the class thresholds, in that order, and sets initialized last. The query, threshold,
 * decoding and suppression methods test that flag first, because detection is null until Load has
 * created it. Decoding works from the stored priors, variances and thresholds, and its result can
 * go on to suppression across classes.
 */
#include "ssd_config.hpp"

#include <algorithm>
#include <cstring>

namespace qLumo::sod_ {
namespace {

// Versions 1 and 0x20000 carry a mean list and nothing after it; 0 has no list, and the other two
// add a trailer.
constexpr uint32_t kVersions[] = {0, 1, 0x10000, 0x20000, 0x30000};

// A read that does not fit inside the section yields 0 and leaves the cursor in place.
class Cursor {
public:
    Cursor(const uint8_t* bytes, size_t length) : bytes_(bytes), length_(length) {}
    template <typename T>
    T read() {
        T v{};
        // pos_ never passes length_, so the unsigned subtraction cannot wrap.
        if (length_ - pos_ < sizeof(T)) return v;
        // Copying by bytes works at any alignment, which matters because one-byte fields shift
        // what follows.
        std::memcpy(&v, bytes_ + pos_, sizeof(T));
        pos_ += sizeof(T);
        return v;
    }
    // The sign is kept when widening, so a stored 0xFFFF becomes -1 and the count checks can
    // refuse it.
    int32_t i16() { return read<int16_t>(); }
    float f32() { return read<float>(); }
    uint8_t u8() { return read<uint8_t>(); }

private:
    const uint8_t* bytes_;
    size_t length_;
    size_t pos_ = 0;
};

}  // namespace

void sodconv::Reset() {
    initialized = false;
    means.clear();
    layers.clear();
    detection.reset();
    input.reset();
    priors.clear();
    variances = {};
    classThresholds.clear();
    version3Values[0] = -1;
    version3Values[1] = 0;
    hasVersion3Values = false;
}

// After a failure initialized stays false, but whatever was parsed so far remains until the next
// Reset.
bool sodconv::Load(const uint8_t* bytes, size_t length) {
    Reset();
    detection = std::make_unique<SsdDetectionSettings>();
    input = std::make_unique<SsdInputSettings>();
    if (!ParseConfig(bytes, length) || !BuildPriors()) return false;
    classThresholds.assign(static_cast<size_t>(detection->numClasses), 0.5f);
    initialized = true;
    return true;
}

// Layers and means are appended, so a direct caller needs Reset first, followed by new settings
// objects.
bool sodconv::ParseConfig(const uint8_t* bytes, size_t length) {
    if (bytes == nullptr || length < 1 || !detection || !input) return false;
    Cursor in(bytes, length);
    // Short input is caught further on: with 3 bytes the version reads as 0 and passes, channels
    // takes two bytes, and numClasses reads 0 and is refused.
    const uint32_t version = in.read<uint32_t>();
    if (std::find(std::begin(kVersions), std::end(kVersions), version) == std::end(kVersions)) return false;
    input->channels = in.i16();
    input->height = in.i16();
    input->width = in.i16();
    SsdDetectionSettings& d = *detection;
    d.numClasses = in.i16();
    if (d.numClasses < 2) return false;
    d.codeType = in.i16();
    if (d.codeType != 1 && d.codeType != 2) return false;
    d.backgroundLabel = in.i16();
    d.shareLocation = in.u8() != 0;
    // DecodeDetections expects four location values per prior, shared by all classes.
    if (!d.shareLocation) return false;
    d.nmsThreshold = in.f32();
    d.topK = in.i16();
    d.keepTopK = in.i16();
    d.confidenceThreshold = in.f32();
    const int32_t layer_count = in.i16();
    if (layer_count < 0) return false;
    for (int32_t l = 0; l < layer_count; ++l) {
        PriorLayer layer;
        layer.priorCount = in.i16();
        layer.width = in.i16();
        layer.height = in.i16();
        const int32_t ratios = in.i16();
        if (ratios < 0) return false;
        for (int32_t r = 0; r < ratios; ++r) layer.aspectRatios.push_back(in.f32());
        for (float& v : layer.variances) v = in.f32();
        layer.minSize = in.f32();
        layer.maxSize = in.f32();
        layer.flip = in.u8() != 0;
        layer.clip = in.u8() != 0;
        layers.push_back(std::move(layer));
    }
    if (version == 0) {
        if (input->channels == 3) means = {104, 117, 123};
        return true;
    }
    const int32_t mean_count = in.u8();
    // A list is taken only with one mean per channel; a count of 0 leaves means empty.
    if (mean_count == input->channels) {
        for (int32_t m = 0; m < mean_count; ++m) means.push_back(in.f32());
    } else if (mean_count != 0) {
        return false;
    }
    if (version == 0x10000) {
        const uint16_t skipped = in.read<uint16_t>();
        for (uint16_t k = 0; k < skipped; ++k) in.read<uint16_t>();
    } else if (version == 0x30000) {
        version3Values[0] = in.i16();
        version3Values[1] = in.i16();
        hasVersion3Values = true;
    }
    return true;
}

bool sodconv::BuildPriors() {
    priors.clear();
    if (!input || layers.empty()) return false;
    // The count is known before generating, so a damaged layer cannot make the prior list huge.
    int64_t expected = 0, generated = 0;
    for (const PriorLayer& layer : layers) {
        // The product is computed in 64 bits because 32767 x 32767 cells with several priors each
        // overflow 32. A 14 x 14 layer with 4 priors per cell adds 784, and negative sizes count
        // as 0.
        generated += int64_t{std::max(layer.width, 0)} * std::max(layer.height, 0) * prior_box::PriorsPerCell(layer);
        expected += layer.priorCount;
    }
    if (generated != expected) return false;
    priors.reserve(static_cast<size_t>(expected));
    for (const PriorLayer& layer : layers) {
        if (!prior_box::GeneratePriorBoxes(*input, layer, priors)) return false;
    }
    // One set of variances serves all priors, taken from the first layer.
    variances = layers.front().variances;
    return static_cast<int64_t>(priors.size()) == expected;
}

void sodconv::GetNumClasses(int& out) const { out = initialized ? detection->numClasses : 0; }

bool sodconv::SetClassThreshold(int index, float value) {
    // Index 0 is refused whatever backgroundLabel says.
    if (!initialized || index < 1 || index >= detection->numClasses) return false;
    classThresholds[static_cast<size_t>(index)] = value;
    return true;
}

// Scores are grouped by prior: with 2 classes, prior 3 has its class 1 score at index 7 and its
// location at offset 12. Suppression runs within one class, so the output is ordered by class,
// then by score.
bool sodconv::DecodeDetections(const float* confidences, size_t confidenceCount, const float* locations,
                               size_t locationCount, std::vector<NormalizedBox>& out) const {
    out.clear();
    if (!initialized) return false;
    const size_t n = priors.size(), classes = static_cast<size_t>(detection->numClasses);
    if (confidenceCount != classes * n || locationCount != 4 * n) return false;
    for (size_t i = 0; i < classes; ++i) {
        if (static_cast<int32_t>(i) == detection->backgroundLabel) continue;
        std::vector<NormalizedBox> found;
        for (size_t j = 0; j < n; ++j) {
            const float score = confidences[j * classes + i];
            // Written as a negation so that a NaN score is skipped too; a score equal to the
            // threshold is dropped.
            if (!(score > classThresholds[i])) continue;
            NormalizedBox b = bbox_util::DecodeBox(priors[j], variances, detection->codeType, locations + 4 * j);
            b.label = static_cast<int32_t>(i);
            b.score = score;
            // Clipping comes before suppression, so overlaps are measured on the clipped boxes.
            bbox_util::ClipBox(b);
            found.push_back(b);
        }
        bbox_util::ApplyNms(found, detection->nmsThreshold);
        out.insert(out.end(), found.begin(), found.end());
    }
    return true;
}

// Boxes of the listed classes compete in one pool, while the others pass through ahead of them.
// Results are appended to out without clearing it, so out must not be the same vector as in.
bool sodconv::SuppressAcrossClasses(const std::vector<NormalizedBox>& in, const std::vector<int32_t>& classIds, int,
                                    std::vector<NormalizedBox>& out) const {
    if (!initialized || classIds.empty() || classIds.size() > static_cast<size_t>(detection->numClasses)) return false;
    std::vector<NormalizedBox> work;
    for (const NormalizedBox& b : in) {
        if (std::find(classIds.begin(), classIds.end(), b.label) != classIds.end()) {
            work.push_back(b);
        } else {
            out.push_back(b);
        }
    }
    bbox_util::ApplyNms(work, detection->nmsThreshold);
    out.insert(out.end(), work.begin(), work.end());
    return true;
}

}  // namespace qLumo::sod_
