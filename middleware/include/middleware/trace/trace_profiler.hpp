#pragma once
// The Chrome-trace profiler: the logger "chrome_tracing_profiler" over one file, whose lines
// form one JSON object in the Chrome Trace Event Format.
#include <spdlog/logger.h>

#include <memory>
#include <string>

namespace vaxo::zorq::chrome_tracing_profiler {

class TraceProfiler {
public:
    // Truncates or creates the file (and its folders), writes the header and registers the
    // logger. Throws spdlog::spdlog_ex when the file cannot be opened or a profiler is already
    // registered; the registered one is then left as it is.
    explicit TraceProfiler(const std::string& filePath);
    // Writes the closing line and unregisters the logger.
    ~TraceProfiler();
    TraceProfiler(const TraceProfiler&) = delete;
    TraceProfiler& operator=(const TraceProfiler&) = delete;

    const std::shared_ptr<spdlog::logger>& logger() const { return logger_; }

private:
    std::shared_ptr<spdlog::logger> logger_;
};

}  // namespace vaxo::zorq::chrome_tracing_profiler
