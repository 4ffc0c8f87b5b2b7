#pragma once
// The per-user node settings files: settings_4.bin (11 bytes, longer files keep their tail) and
// settings_5.bin (the logging folder on its first line).
#include <cstdint>
#include <filesystem>
#include <string>

namespace vaxo::zorq::single_camera_head_tracking_node {

struct NodeSettingsValues {
    bool letterBox = false;
    std::int32_t tiltDegrees = 45;
    bool poseSmoother = false;
    std::int32_t multiDisplayMode = 0;
    bool autoLogging = true;
    std::u16string loggingFolder;
};

// <LocalAppData>/Vaxo/Orvane/config and .../log.
std::filesystem::path NodeConfigFolder();
std::filesystem::path DefaultLoggingFolder();

// Leave the values unchanged when a step fails.
void loadNodeSettings(NodeSettingsValues& values);
bool saveNodeSettings(const NodeSettingsValues& values);

}  // namespace vaxo::zorq::single_camera_head_tracking_node
