/*
 * Supplies the box geometry of an SSD detector in coordinates normalised to the image.
 * GeneratePriorBoxes lays reference boxes over a layer's grid, DecodeBox moves them by network
 * output, and ApplyNms thins overlapping results. Every box caches its area in size, and BoxSize
 * trusts a cached value above kTiny, so code that changes corners must decide whether that area
 * should still count.
 */
#include "ssd_config.hpp"

#include <algorithm>
#include <cmath>

namespace qLumo::sod_ {
namespace {

constexpr float kTiny = 1e-6f;

// Ratio list of a layer: 1 first, then each new ratio with (when flipping) its reciprocal.
std::vector<float> ratio_list(const PriorLayer& layer) {
    std::vector<float> ratios{1.0f};
    for (float a : layer.aspectRatios) {
        // Ratios 2 and 3 with flipping give 1, 2, 1/2, 3, 1/3; a listed 1/2 after 2 is then
        // skipped as known.
        const bool known = std::any_of(ratios.begin(), ratios.end(), [&](float r) { return std::fabs(a - r) < kTiny; });
        if (known) continue;
        ratios.push_back(a);
        if (layer.flip) ratios.push_back(1.0f / a);
    }
    return ratios;
}

}  // namespace

NormalizedBox bbox_util::DecodeBox(const NormalizedBox& prior, const std::array<float, 4>& e, int32_t codeType,
                                   const float* t) {
    NormalizedBox b;
    if (codeType == 1) {
        b.xmin = prior.xmin + e[0] * t[0];
        b.ymin = prior.ymin + e[1] * t[1];
        b.xmax = prior.xmax + e[2] * t[2];
        b.ymax = prior.ymax + e[3] * t[3];
    } else {
        // The other coding shifts the centre in units of the prior's size and scales the sides by
        // an exponential, which keeps them positive. A prior from 0.2 to 0.4 with variance 0.1 and
        // offset 1 gets its centre at 0.32.
        const float pw = prior.xmax - prior.xmin, ph = prior.ymax - prior.ymin;
        const float pcx = (prior.xmin + prior.xmax) / 2, pcy = (prior.ymin + prior.ymax) / 2;
        const float cx = e[0] * t[0] * pw + pcx, cy = e[1] * t[1] * ph + pcy;
        const float w = std::exp(e[2] * t[2]) * pw, h = std::exp(e[3] * t[3]) * ph;
        b.xmin = cx - w / 2;
        b.ymin = cy - h / 2;
        b.xmax = cx + w / 2;
        b.ymax = cy + h / 2;
    }
    b.size = BoxSize(b);
    return b;
}

void bbox_util::ClipBox(NormalizedBox& b) {
    b.xmin = std::clamp(b.xmin, 0.0f, 1.0f);
    b.ymin = std::clamp(b.ymin, 0.0f, 1.0f);
    b.xmax = std::clamp(b.xmax, 0.0f, 1.0f);
    b.ymax = std::clamp(b.ymax, 0.0f, 1.0f);
    // An area set earlier survives clipping, so a box cut by the border keeps its full size in
    // later overlaps; only a missing or tiny area is computed anew.
    if (!(b.size > kTiny)) {
        b.size = -1;
        b.size = BoxSize(b);
    }
}

float bbox_util::BoxSize(const NormalizedBox& b) {
    if (b.size > kTiny) return b.size;
    // An inverted box counts as empty instead of yielding a negative or misleading product.
    if (b.xmax < b.xmin || b.ymax < b.ymin) return 0;
    return (b.xmax - b.xmin) * (b.ymax - b.ymin);
}

NormalizedBox bbox_util::IntersectBoxes(const NormalizedBox& a, const NormalizedBox& b) {
    NormalizedBox i;
    i.size = 0;
    // Boxes that merely touch pass this test and give an intersection of zero width or height.
    if (b.xmin > a.xmax || a.xmin > b.xmax || b.ymin > a.ymax || a.ymin > b.ymax) {
        i.xmin = i.ymin = i.xmax = i.ymax = 0;
        return i;
    }
    i.xmin = std::max(a.xmin, b.xmin);
    i.ymin = std::max(a.ymin, b.ymin);
    i.xmax = std::min(a.xmax, b.xmax);
    i.ymax = std::min(a.ymax, b.ymax);
    return i;
}

float bbox_util::JaccardOverlap(const NormalizedBox& a, const NormalizedBox& b) {
    const NormalizedBox i = IntersectBoxes(a, b);
    const float w = i.xmax - i.xmin, h = i.ymax - i.ymin;
    // Returning early also avoids 0 / 0 for two empty boxes. Two unit squares shifted by half a
    // side give 0.5 / (1 + 1 - 0.5), a third.
    if (!(w > 0 && h > 0)) return 0;
    return w * h / (BoxSize(b) + BoxSize(a) - w * h);
}

void bbox_util::ApplyNms(std::vector<NormalizedBox>& boxes, float threshold) {
    // The stable sort keeps boxes of equal score in their input order, which makes the result
    // repeatable.
    std::stable_sort(boxes.begin(), boxes.end(),
                     [](const NormalizedBox& a, const NormalizedBox& b) { return a.score > b.score; });
    std::vector<NormalizedBox> kept;
    kept.reserve(boxes.size());
    for (const NormalizedBox& b : boxes) {
        // Reads the cached area directly, so size must be set before the call; boxes without area
        // are dropped.
        if (b.size < kTiny) continue;
        // Comparison is with kept boxes only, so a suppressed box cannot suppress another.
        const bool overlapped = std::any_of(kept.begin(), kept.end(),
                                            [&](const NormalizedBox& k) { return JaccardOverlap(k, b) >= threshold; });
        if (!overlapped) kept.push_back(b);
    }
    boxes = std::move(kept);
}

// Must count exactly what GeneratePriorBoxes emits per cell. A larger maxSize with ratios 2 and 3
// flipped gives 2 + 4 = 6.
int32_t prior_box::PriorsPerCell(const PriorLayer& layer) {
    int32_t n = layer.maxSize > layer.minSize ? 2 : 1;
    for (float a : ratio_list(layer)) n += std::fabs(a - 1.0f) < kTiny ? 0 : 1;
    return n;
}

bool prior_box::GeneratePriorBoxes(const SsdInputSettings& input, const PriorLayer& layer,
                                   std::vector<NormalizedBox>& priors) {
    const auto ratios = ratio_list(layer);
    const float in_w = static_cast<float>(input.width), in_h = static_cast<float>(input.height);
    // Cell size in input pixels: an input of 300 over 10 cells gives steps of 30 and a first
    // centre at 15.
    const float step_x = in_w / static_cast<float>(layer.width), step_y = in_h / static_cast<float>(layer.height);
    auto emit = [&](float cx, float cy, float half_w, float half_h) {
        NormalizedBox b{(cx - half_w) / in_w, (cy - half_h) / in_h, (cx + half_w) / in_w, (cy + half_h) / in_h};
        // Taken before clipping, so priors at the border keep their unclipped area.
        b.size = bbox_util::BoxSize(b);
        if (layer.clip) bbox_util::ClipBox(b);
        priors.push_back(b);
    };
    // The order is row, column, then the square, the larger square and the other ratios. Network
    // outputs are matched to priors by position, so it must not change.
    for (int32_t r = 0; r < layer.height; ++r) {
        for (int32_t c = 0; c < layer.width; ++c) {
            const float cx = step_x * (static_cast<float>(c) + 0.5f), cy = step_y * (static_cast<float>(r) + 0.5f);
            const float s = layer.minSize / 2;
            emit(cx, cy, s, s);
            if (layer.maxSize > layer.minSize) {
                // The side is the geometric mean of the two sizes: 30 and 60 give about 42.4.
                const float m = std::sqrt(layer.minSize * layer.maxSize) / 2;
                emit(cx, cy, m, m);
            }
            for (float a : ratios) {
                if (std::fabs(a - 1.0f) < kTiny) continue;
                // Width and height change while the area stays minSize squared: size 30 at ratio 2
                // gives about 42.4 x 21.2.
                emit(cx, cy, layer.minSize * std::sqrt(a) / 2, layer.minSize / std::sqrt(a) / 2);
            }
        }
    }
    return true;
}

}  // namespace qLumo::sod_
