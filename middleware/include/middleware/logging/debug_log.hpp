#pragma once
// The debug logger "zorq-debug-log" in its two forms: a rotating file that keeps error and
// critical lines, or the application's callback that receives every line.
#include <spdlog/logger.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "middleware/logging/callback_sink.hpp"

namespace vaxo::zorq::log_settings {

inline constexpr std::string_view kDebugLoggerName = "zorq-debug-log";
inline constexpr std::string_view kDebugLogPattern = "[%c %z][%l] %v";
inline constexpr std::string_view kCallbackLogPattern = "[%n] %v";
inline constexpr std::string_view kLineEnding = "\r\n";
inline constexpr std::chrono::seconds kFlushPeriod{1};

struct RotationLimits {
    std::size_t maxFileBytes;
    std::size_t maxFiles;  // rotated files kept beside the current one
};
inline constexpr RotationLimits kDebugLogRotation{5'242'880, 10};

// Finds an existing debug logger and keeps it, or creates the file form and makes it the
// default logger. Returns true when this call created it. Failures go to standard output.
bool CreateDebugLogFile(const std::string& filePath, std::shared_ptr<spdlog::logger>& debugLogger,
                        RotationLimits limits = kDebugLogRotation);

// Replaces whichever form exists by the callback form and makes it the default logger.
// Returns true when it was created.
bool CreateCallbackLogger(DebugLogCallback callback, std::shared_ptr<spdlog::logger>& debugLogger);

// Shuts the logging library down and leaves a console default logger in place, so that code
// still running afterwards logs safely.
void ShutdownToConsole();

}  // namespace vaxo::zorq::log_settings
