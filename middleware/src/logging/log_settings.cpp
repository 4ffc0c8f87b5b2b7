#include "middleware/logging/log_settings.hpp"

#include <spdlog/spdlog.h>

#include <iostream>

#include "middleware/logging/debug_log.hpp"
#include "middleware/trace/trace_profiler.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::log_settings {

class LogSettingsImpl {
public:
    ~LogSettingsImpl() {
        // Only the object whose logger is the registered debug logger shuts the library down;
        // the others' loggers were found, not made, and the creator still relies on them.
        if (createdDebugLogger_ && spdlog::get(std::string(kDebugLoggerName)) == debugLogger_) {
            ShutdownToConsole();
        }
        traceLogger_.reset();
        profiler_.reset();  // writes the trace file's closing line
        debugLogger_.reset();
    }

    void apply(const LogConfig& config) {
        logFolder_ = config.logFolder;
        log_ = config.log;
        chromeTracing_ = config.chromeTracing;
    }

    void SetupDebugLog(const std::string& processName) {
        if (log_) {
            createdDebugLogger_ = CreateDebugLogFile(
                logFolder_ + MakeFileName("log/", processName, ".log"), debugLogger_);
        }
    }

    void SetupChromeTracing(const std::string& processName) {
        if (!chromeTracing_) {
            return;
        }
        try {
            auto profiler = std::make_unique<chrome_tracing_profiler::TraceProfiler>(
                logFolder_ + MakeFileName("ChromeTracingProfiler/", processName, ".json"));
            profiler_ = std::move(profiler);
            traceLogger_ = chrome_tracing_profiler::GetLogger();
        } catch (const spdlog::spdlog_ex& error) {
            // A profiler already registered keeps running; this object works without one.
            std::cout << "Log init failed: " << error.what() << '\n';
        }
    }

    void SetDebugLogCallback(DebugLogCallback callback) {
        if (callback != nullptr && CreateCallbackLogger(callback, debugLogger_)) {
            createdDebugLogger_ = true;
        }
    }

private:
    std::string logFolder_;
    bool log_ = true;
    bool chromeTracing_ = false;
    std::unique_ptr<chrome_tracing_profiler::TraceProfiler> profiler_;
    std::shared_ptr<spdlog::logger> traceLogger_;
    std::shared_ptr<spdlog::logger> debugLogger_;
    bool createdDebugLogger_ = false;  // debugLogger_ was made here, not found
};

LogSettings::LogSettings(const std::filesystem::path& configPath, const std::string& processName)
    : impl_(std::make_unique<LogSettingsImpl>()) {
    if (const std::optional<LogConfig> config = ReadConfig(configPath)) {
        impl_->apply(*config);
        impl_->SetupDebugLog(processName);
        impl_->SetupChromeTracing(processName);
    }
}

LogSettings::~LogSettings() = default;

void LogSettings::SetDebugLogCallback(DebugLogCallback callback) {
    impl_->SetDebugLogCallback(callback);
}

}  // namespace vaxo::zorq::log_settings
