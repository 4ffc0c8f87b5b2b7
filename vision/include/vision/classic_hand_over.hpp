#pragma once
// How the trackers hand a classic detection to a landmark network: the pyramid detector's face,
// searched again around its box at finer steps. The offline score labels take the same boxes.
#include <vision/qmien.hpp>

#include <cstdint>
#include <vector>

namespace qmien {

// The detection block the trackers scan with: merging around each face, stopping at the first.
qMienDetectionParam HandOverDetectionParam();

// The box in which `face` (a pyramid detection of `dictionary`) is handed over, or false when the
// finer search around it finds no face. `work` holds at least qMienGetDetectionWorkSize bytes.
bool HandOverBox(const std::uint8_t* pixels, std::int32_t width, std::int32_t height, void* dictionary,
                 const qMienFaceRecord& face, qMienFaceRecord& box, std::vector<std::uint8_t>& work);

}  // namespace qmien
