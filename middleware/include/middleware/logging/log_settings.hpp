#pragma once
// Where a process's log lines go and whether it writes a Chrome-trace file, from the logging
// configuration. One object per process normally; a second one keeps the first one's debug log.
#include <filesystem>
#include <memory>
#include <string>

#include "middleware/logging/callback_sink.hpp"
#include "middleware/logging/log_config.hpp"

namespace vaxo::zorq::log_settings {

class LogSettingsImpl;

class LogSettings {
public:
    LogSettings(const std::filesystem::path& configPath, const std::string& processName);
    // Only the object whose debug logger is the registered one shuts the library down, and a
    // console default logger is put back, so later logging stays safe.
    ~LogSettings();
    LogSettings(const LogSettings&) = delete;
    LogSettings& operator=(const LogSettings&) = delete;

    // Routes every line into `callback` from now on; a null callback changes nothing.
    void SetDebugLogCallback(DebugLogCallback callback);

private:
    std::unique_ptr<LogSettingsImpl> impl_;
};

}  // namespace vaxo::zorq::log_settings
