// A head-pose HID report of a MORV-A2 display, as the report cache decodes it.
#include <cstddef>
#include <cstdint>

#include "a2b1/ga/head_pose_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size != qxz::ga_dev::kHidReportSize) return 0;  // the cache keeps only whole reports
    qxz::ga_dev::DecodeHeadPoseReport(data);
    return 0;
}
