// A notification frame from a MORV-B1 display, and what the display makes of it: the frame is
// parsed, then eye positions become the head-pose record. The first byte says how much of the
// frame the input gives: all of it, or the body behind a header of one of the two kinds (so that
// the payload is reached without first guessing a header); and whether the sum stays as it is
// or is set right, so that the checks behind it are reached too. The display geometry comes
// from the input as well.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "a2b1/wn/wn_cdc_notify.hpp"
#include "a2b1/wn/wn_notification_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace com::vaxo::zkt::small_dev;
    constexpr std::size_t kGeometryBytes = 2 * sizeof(float);
    if (size < 1 + kGeometryBytes) return 0;
    const bool keepSum = (data[0] & 1) != 0;
    const bool wholeFrame = (data[0] & 2) != 0;
    float extents[2];
    std::memcpy(extents, data + 1, sizeof extents);
    std::vector<std::uint8_t> frame;
    if (!wholeFrame) {
        const NotificationShape& shape = kNotificationShapes[(data[0] >> 2) & 1];
        frame = {0x59, static_cast<std::uint8_t>(shape.frameBytes - 2), 0x01, 0x02, shape.id};
        frame.resize(shape.frameBytes);
    }
    const std::size_t given = std::min(size - 1 - kGeometryBytes,
                                       wholeFrame ? size : frame.size() - kNotificationHeaderBytes);
    const std::uint8_t* body = data + 1 + kGeometryBytes;
    if (wholeFrame) {
        frame.assign(body, body + given);
    } else {
        std::copy_n(body, given, frame.begin() + kNotificationHeaderBytes);
    }
    if (!keepSum && frame.size() >= 3) {
        std::uint8_t sum = 0;
        for (std::size_t i = 1; i + 1 < frame.size(); ++i) sum = static_cast<std::uint8_t>(sum + frame[i]);
        frame.back() = sum;
    }
    const auto parsed = ParseNotificationFrame(frame);
    if (!parsed) return 0;
    WnCdcNotify notify("Local\\FuzzNotificationFrame");  // never opened: no port, no event
    notify.SetGeometry(extents[0], extents[1], kIdentityMatrix4);
    notify.Apply(*parsed);
    vaxo::zorq::head_pose::HeadPose record{};
    notify.DecodeHeadPose(record);
    return 0;
}
