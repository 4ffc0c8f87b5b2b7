#pragma once
// Reading the logging configuration (a YAML map with "Path", "Log" and "ChromeTracing").
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vaxo::zorq::log_settings {

// Under the install folder.
inline constexpr std::string_view kLogConfigFile = "config/log_config.yml";
inline constexpr std::string_view kLogConfigCaption = "Log Config";

struct LogConfig {
    std::string logFolder;  // ends with a separator
    bool log = true;
    bool chromeTracing = false;
};

using MessageBoxFn = std::function<void(const std::string& caption, const std::string& text)>;

// All three keys read, or nothing. A missing or malformed file gives nothing without a
// message; the first unusable key shows one message and stops the reading.
std::optional<LogConfig> ReadConfig(const std::filesystem::path& path);
std::optional<LogConfig> ReadConfig(const std::filesystem::path& path,
                                    const MessageBoxFn& showMessage);

// An absolute "Path" value is the folder itself; a relative one lies under Vaxo/ in the
// per-user application-data folder.
std::string MakeLogFolder(std::string_view pathValue);

// subFolder + processName + "_" + local time "%Y-%m-%d-%H-%M-%S" + extension.
std::string MakeFileName(std::string_view subFolder, std::string_view processName,
                         std::string_view extension);

}  // namespace vaxo::zorq::log_settings
