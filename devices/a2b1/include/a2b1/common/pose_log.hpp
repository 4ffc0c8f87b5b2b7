#pragma once
// The pose log of the head-tracking producers: a time-stamped log file that records each change
// of the tracking state, and a device-information file written beside it when the log starts.
// One pose log can run per process: its logger is registered as "pose_log".
#include <platform/os/system_info.hpp>
#include "platform/os/text_conversion.hpp"

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

namespace spdlog {
class logger;
}

namespace qxz::ga_dev {

inline constexpr std::string_view kPoseLoggerName = "pose_log";
inline constexpr std::string_view kPoseLogPattern = "%Y-%m-%d %H:%M:%S.%e, %v";

using vaxo::platform::Utf8ToWide;
using vaxo::platform::WideToUtf8;

// "2026-12-14-09;05;07" for 09:05:07 on 14 December 2026.
std::string PoseLogTimeText(const std::tm& localTime);
// <time>-<label>[-<suffix>][-<secondSuffix>].log and <time>-device_info[-<suffix>].json.
std::string PoseLogFileName(std::string_view timeText, std::string_view label,
                            std::string_view suffix, std::u16string_view secondSuffix);
std::string DeviceInfoFileName(std::string_view timeText, std::string_view suffix);
// The message of one pose line: "0.012345,-0.120000,TRUE".
std::string PoseLogMessage(float a, float b, bool tracked);

// The device-information text for the PC described by `system`; empty without a description.
std::string WriteDeviceInfoJson(const vaxo::platform::SystemDescription* system, bool autoExposure,
                                float gain, int sensorRange, bool graphicsPriority);
// The same for this PC.
std::string WriteDeviceInfoJson(bool autoExposure, float gain, int sensorRange, bool graphicsPriority);

// A file logger with one file sink, registered under `loggerName`. Throws the logging
// library's error when the file cannot be opened or the name is taken.
std::shared_ptr<spdlog::logger> CreatePoseLogger(const std::string& loggerName,
                                                 const std::string& fileName, bool truncate);

class PoseLog {
public:
    PoseLog() = default;
    ~PoseLog();
    PoseLog(const PoseLog&) = delete;
    PoseLog& operator=(const PoseLog&) = delete;

    // Creates the folder (one level); false, keeping the previous folder, when it cannot be
    // created and does not exist as a folder.
    bool Open(std::u16string_view folder);
    // True when the pose logger was created and the device-information file was written.
    bool Start(std::string_view label, std::string_view suffix, std::u16string_view secondSuffix,
               bool autoExposure, float gain, int sensorRange, bool graphicsPriority);
    bool Stop();
    // Logs a line only when `tracked` differs from the last logged state (initially false).
    bool WritePose(float a, float b, bool tracked);

    const std::u16string& folder() const { return folder_; }

private:
    std::u16string folder_;
    std::shared_ptr<spdlog::logger> logger_;
    bool lastTracked_ = false;
};

}  // namespace qxz::ga_dev
