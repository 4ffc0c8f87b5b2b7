// Head-pose HID reports of a MORV-A2 display, one after another, as the display turns each into
// the head-pose record: decoded, smoothed, held while lost or implausible, predicted. The first
// byte sets the device's options, the rest is cut into whole reports.
#include <cstddef>
#include <cstdint>

#include "a2b1/ga/ga_hid_device.hpp"
#include "a2b1/ga/head_pose_cache.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qxz::ga_dev;
    if (size < 1 + kHidReportSize) return 0;  // the cache keeps only whole reports
    const std::uint8_t options = data[0];
    GaHidDevice device;
    device.SetSmoothingEnabled((options & 1) != 0);
    const bool prediction = (options & 2) != 0;
    const bool eyeAxisFromOrientation = (options & 4) != 0;
    const int slot = (options >> 3) & 7;  // 4 to 7 lie outside the pose history
    vaxo::zorq::head_pose::HeadPose record{};
    for (std::size_t at = 1; at + kHidReportSize <= size; at += kHidReportSize) {
        device.PoseFromReport(DecodeHeadPoseReport(data + at), record, prediction, eyeAxisFromOrientation, slot);
    }
    return 0;
}
