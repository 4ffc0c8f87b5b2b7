/*
 * Supplies two steps of a face search with the classic engine: the parameters for a search over an
 * image, and a finer repeat search around one face already found, which yields at most one box.
 */
#include "vision/classic_hand_over.hpp"

namespace qmien {
namespace {

// The finer search: scale step, the region widened twice each way, every pixel, a low threshold.
constexpr float kLocalScaleStep = 0.841f, kLocalExpand = 2.0f, kLocalThreshold = 0.1f;
constexpr std::int32_t kLocalStep = 1;

}  // namespace

qMienDetectionParam HandOverDetectionParam() {
    qMienDetectionParam p;
    qMienInitDetectionParam(&p);
    p.mergeMode = 1;
    // A flag, not a number of faces: the search ends once it holds min(maxCount, 256) of them.
    p.stopAtCount = 1;
    return p;
}

bool HandOverBox(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, void* dictionary,
                 const qMienFaceRecord& face, qMienFaceRecord& box, std::vector<std::uint8_t>& work) {
    std::int32_t count = 0;
    // The width doubles as the stride, so rows must be packed without padding. The work buffer
    // must already be large enough, as nothing here grows it.
    const qMienResult rc = qMienDetectionLocal(pixels, width, height, width, dictionary, kLocalScaleStep, kLocalExpand,
                                               kLocalExpand, kLocalStep, kLocalStep, kLocalThreshold, &face, 1, &box, 1,
                                               &count, work.data(), static_cast<std::int32_t>(work.size()));
    return rc == kMienSuccess && count > 0;
}

}  // namespace qmien
