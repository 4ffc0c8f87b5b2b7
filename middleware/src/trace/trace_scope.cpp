#include "middleware/trace/trace_scope.hpp"

#include <spdlog/spdlog.h>

namespace vaxo::zorq::chrome_tracing_profiler {

namespace detail {

void writeEvent(std::string_view className, std::string_view methodName, bool begin) {
    // Looked up at every boundary: the profiler may have been removed in between.
    if (const std::shared_ptr<spdlog::logger> logger = GetLogger()) {
        if (begin) {
            logger->trace("\"name\":\"{}{}\",\"ph\":\"B\"", className, methodName);
        } else {
            logger->trace("\"name\":\"{}{}\",\"ph\":\"E\"", className, methodName);
        }
    }
}

}  // namespace detail

const std::string& GetLoggerName() {
    static const std::string name = "chrome_tracing_profiler";
    return name;
}

std::shared_ptr<spdlog::logger> GetLogger() { return spdlog::get(GetLoggerName()); }

}  // namespace vaxo::zorq::chrome_tracing_profiler
