/*
 * Builds and tears down the spdlog logger registered under kDebugLoggerName, which also serves as
 * spdlog's default logger. CreateDebugLogFile makes it write to rotating files unless one is
 * already registered; CreateCallbackLogger puts a logger that feeds a callback in its place. Both
 * return true only when they made the logger, which tells a caller whether it is the one to call
 * ShutdownToConsole later.
 */
#include "middleware/logging/debug_log.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <stdexcept>

#include "middleware/logging/private_log_file.hpp"

namespace vaxo::zorq::log_settings {

namespace {

std::unique_ptr<spdlog::formatter> lineFormatter(std::string_view pattern) {
    return std::make_unique<spdlog::pattern_formatter>(
        std::string(pattern), spdlog::pattern_time_type::local, std::string(kLineEnding));
}

}  // namespace

bool CreateDebugLogFile(const std::string& filePath, std::shared_ptr<spdlog::logger>& debugLogger,
                        RotationLimits limits) {
    const std::string name(kDebugLoggerName);
    debugLogger = spdlog::get(name);
    if (debugLogger) {
        return false;  // an earlier settings object's logger is kept as it is
    }
    bool created = false;
    try {
        // The factory also registers the logger, and throws spdlog_ex if another thread has taken
        // the name since the lookup above.
        auto logger = spdlog::rotating_logger_mt(name, filePath, limits.maxFileBytes, limits.maxFiles, false,
                                                 PrivateLogFileHandlers());
        debugLogger = logger;
        created = true;
        // Level and pattern first, so that no line reaches the file in another form.
        logger->set_level(spdlog::level::err);
        logger->set_formatter(lineFormatter(kDebugLogPattern));
        spdlog::set_default_logger(logger);
    } catch (const spdlog::spdlog_ex& error) {
        std::cout << "Log init failed: " << error.what() << '\n';
    } catch (const std::runtime_error& error) {
        std::cout << "GetLogPath() failed: " << error.what() << '\n';
    }
    // Periodic flushing is started even when creation failed. The early return above skips this
    // and leaves the running flush period alone.
    spdlog::flush_every(kFlushPeriod);
    return created;
}

bool CreateCallbackLogger(DebugLogCallback callback, std::shared_ptr<spdlog::logger>& debugLogger) {
    bool created = false;
    try {
        auto logger = std::make_shared<spdlog::logger>(std::string(kDebugLoggerName),
                                                       std::make_shared<CallbackSinkMt>(callback));
        logger->set_level(spdlog::level::trace);
        logger->set_formatter(lineFormatter(kCallbackLogPattern));
        // Replaces the registered logger of that name and the default in one step, so that no
        // other thread ever finds the default logger missing.
        spdlog::set_default_logger(logger);
        // Assigned only after the swap, so a failure before this point leaves the caller's old
        // logger in debugLogger for the handler below.
        debugLogger = logger;
        created = true;
    } catch (const spdlog::spdlog_ex& error) {
        std::cout << "Log init failed: " << error.what() << '\n';
        // The existing logger stays in use but takes on the callback's level and pattern.
        if (debugLogger) {
            debugLogger->set_level(spdlog::level::trace);
            debugLogger->set_formatter(lineFormatter(kCallbackLogPattern));
        }
    }
    return created;
}

void ShutdownToConsole() {
    // Drops the registered loggers and the default one, so a console logger must follow for later
    // spdlog calls to have a default.
    spdlog::shutdown();
    spdlog::set_default_logger(std::make_shared<spdlog::logger>(
        std::string(), std::make_shared<spdlog::sinks::stdout_color_sink_mt>()));
}

}  // namespace vaxo::zorq::log_settings
