#pragma once
// The capture side of a simulated video source's shared block, for VideoCapture::open.
#include "platform/devices/video_capture.hpp"

#include <string_view>

namespace vaxo::platform {

bool IsSimulatedVideoPath(std::string_view devicePath);
std::unique_ptr<VideoCapture> OpenSimulatedVideo(const std::string& devicePath);

}  // namespace vaxo::platform
