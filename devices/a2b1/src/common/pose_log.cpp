// Starting, feeding and stopping the pose log.
#include "a2b1/common/pose_log.hpp"

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include <middleware/logging/private_log_file.hpp>
#include <platform/os/private_files.hpp>
#include <platform/os/whole_file.hpp>

namespace qxz::ga_dev {
namespace {

// The detour through u8string makes the path constructor read the bytes as UTF-8 instead of the
// platform's narrow encoding.
std::filesystem::path pathOf(std::u16string_view wide) {
    const std::string utf8 = WideToUtf8(wide);
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// localtime_r fills the caller's buffer, whereas localtime may share one buffer between threads.
std::tm localNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

// Semicolons separate the time fields because Windows file names cannot contain colons. The month
// counts from 0 in std::tm, so tm_mon 2 is written as 03.
std::string PoseLogTimeText(const std::tm& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d;%02d;%02d", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// Empty suffixes are left out together with their dash, so only the time and label are certain to
// appear.
std::string PoseLogFileName(std::string_view timeText, std::string_view label, std::string_view suffix,
                            std::u16string_view secondSuffix) {
    std::string name(timeText);
    name.append("-").append(label);
    if (!suffix.empty()) name.append("-").append(suffix);
    if (!secondSuffix.empty()) name.append("-").append(WideToUtf8(secondSuffix));
    return name + ".log";
}

std::string DeviceInfoFileName(std::string_view timeText, std::string_view suffix) {
    std::string name(timeText);
    name.append("-device_info");
    if (!suffix.empty()) name.append("-").append(suffix);
    return name + ".json";
}

// Two values and a flag on one line: 1.5, -2 and true give "1.500000,-2.000000,TRUE".
std::string PoseLogMessage(float a, float b, bool tracked) {
    char text[128];
    std::snprintf(text, sizeof text, "%f,%f,%s", static_cast<double>(a), static_cast<double>(b),
                  tracked ? "TRUE" : "FALSE");
    return text;
}

// Throws spdlog_ex when the file cannot be opened or when the name is already registered; Start
// catches both.
std::shared_ptr<spdlog::logger> CreatePoseLogger(const std::string& loggerName, const std::string& fileName,
                                                 bool truncate) {
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(
        fileName, truncate, vaxo::zorq::log_settings::PrivateLogFileHandlers());
    auto logger = std::make_shared<spdlog::logger>(loggerName, std::move(sink));
    spdlog::register_logger(logger);
    return logger;
}

PoseLog::~PoseLog() { Stop(); }

// Keeps the folder only on success, so a failed call leaves the earlier one in place. A relative
// name with no parent skips the parent check.
bool PoseLog::Open(std::u16string_view folder) {
    const auto path = pathOf(folder);
    std::error_code error;
    // One level only, as before: the folder above must already be there.
    const auto parent = path.parent_path();
    if ((!parent.empty() && !std::filesystem::is_directory(parent, error)) || !vaxo::platform::createPrivateFolders(path)) {
        return false;
    }
    folder_ = std::u16string(folder);
    return true;
}

// Call Stop between two starts: the logger name is fixed, and registering it twice throws.
bool PoseLog::Start(std::string_view label, std::string_view suffix, std::u16string_view secondSuffix,
                    bool autoExposure, float gain, int sensorRange, bool graphicsPriority) {
    // Taken once so that the log and its information file carry the same time in their names.
    const std::string timeText = PoseLogTimeText(localNow());
    const auto folder = pathOf(folder_);
    const auto logPath = folder / pathOf(Utf8ToWide(PoseLogFileName(timeText, label, suffix, secondSuffix)));
    try {
        logger_ = CreatePoseLogger(std::string(kPoseLoggerName), utf8Of(logPath), false);
        logger_->set_pattern(std::string(kPoseLogPattern), spdlog::pattern_time_type::local);
    } catch (const spdlog::spdlog_ex& error) {
        std::fprintf(stderr, "[pose_log] %s\n", error.what());
        return false;
    }

    const auto infoPath = folder / pathOf(Utf8ToWide(DeviceInfoFileName(timeText, suffix)));
    // The result reports the writing of the information file; the logger is already open by then
    // and stays open either way. With no system description the file holds just the newline.
    return vaxo::platform::replaceFile(infoPath, WriteDeviceInfoJson(autoExposure, gain, sensorRange, graphicsPriority) + '\n');
}

bool PoseLog::Stop() {
    if (logger_) {
        logger_->flush();
        // Frees the name in the spdlog registry, which would otherwise keep the logger alive and
        // refuse the next Start.
        spdlog::drop(std::string(kPoseLoggerName));
        logger_.reset();
    }
    return true;
}

// Writes a line only when `tracked` differs from the last one written. After a stored false, the
// calls true, true, false write two lines, and the values of the second call are dropped.
bool PoseLog::WritePose(float a, float b, bool tracked) {
    if (!logger_) return false;
    if (tracked == lastTracked_) return true;
    logger_->info("{}", PoseLogMessage(a, b, tracked));
    lastTracked_ = tracked;
    return true;
}

}  // namespace qxz::ga_dev
