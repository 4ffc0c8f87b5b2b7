#pragma once
// The SSD side of the face detector: the configuration section of its model container, the prior
// boxes built from it, box decoding, per-class thresholds and non-maximum suppression.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace qLumo::sod_ {

// Coordinates relative to the network input (0 .. 1 after clipping); size -1 = not computed.
// Ordered x, y, x, y, unlike the interface's rectangle.
struct NormalizedBox {
    float xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    int32_t label = 0;
    float score = 0;
    float size = -1;
};

struct PriorLayer {
    int32_t priorCount = 0;
    float minSize = 0, maxSize = 0;  // pixels of the network input
    int32_t width = 0, height = 0;   // feature-map cells
    std::vector<float> aspectRatios;
    bool flip = false, clip = false;
    std::array<float, 4> variances{};
};

struct SsdDetectionSettings {
    int32_t numClasses = -1;
    bool shareLocation = true;
    int32_t backgroundLabel = 0;
    int32_t codeType = 2;  // 1 corner, 2 centre-size
    float nmsThreshold = 0.45f;
    int32_t topK = 200;
    int32_t keepTopK = 100;
    float confidenceThreshold = 0.01f;
};

struct SsdInputSettings {
    int32_t channels = 3;
    int32_t width = 224;
    int32_t height = 224;
};

class bbox_util {
public:
    static NormalizedBox DecodeBox(const NormalizedBox& prior, const std::array<float, 4>& variances, int32_t codeType,
                                   const float* location);
    static void ClipBox(NormalizedBox& box);
    static float BoxSize(const NormalizedBox& box);
    static NormalizedBox IntersectBoxes(const NormalizedBox& a, const NormalizedBox& b);
    static float JaccardOverlap(const NormalizedBox& a, const NormalizedBox& b);
    // Highest score first (stable), then drops empty boxes and boxes overlapping an earlier kept
    // one by at least `threshold`.
    static void ApplyNms(std::vector<NormalizedBox>& boxes, float threshold);
};

class prior_box {
public:
    // The number of priors one cell of the layer makes (ratio list as GeneratePriorBoxes builds it).
    static int32_t PriorsPerCell(const PriorLayer& layer);
    static bool GeneratePriorBoxes(const SsdInputSettings& input, const PriorLayer& layer,
                                   std::vector<NormalizedBox>& priors);
};

class sodconv {
public:
    virtual ~sodconv() = default;

    bool Load(const uint8_t* bytes, size_t length);
    bool ParseConfig(const uint8_t* bytes, size_t length);
    bool BuildPriors();
    void Reset();

    void GetNumClasses(int& out) const;
    bool SetClassThreshold(int index, float value);
    bool DecodeDetections(const float* confidences, size_t confidenceCount, const float* locations,
                          size_t locationCount, std::vector<NormalizedBox>& out) const;
    bool SuppressAcrossClasses(const std::vector<NormalizedBox>& in, const std::vector<int32_t>& classIds, int mode,
                               std::vector<NormalizedBox>& out) const;

    bool initialized = false;
    std::vector<float> means;  // read, never applied
    std::vector<PriorLayer> layers;
    std::unique_ptr<SsdDetectionSettings> detection;
    std::unique_ptr<SsdInputSettings> input;
    std::vector<NormalizedBox> priors;
    std::array<float, 4> variances{};
    std::vector<float> classThresholds;
    int32_t version3Values[2] = {-1, 0};  // filled by version-0x30000 configurations, never read
    bool hasVersion3Values = false;
};

}  // namespace qLumo::sod_
