#include "middleware/trace/trace_scope.hpp"

#include <spdlog/spdlog.h>

#include "trace/profiler_presence.hpp"

namespace vaxo::zorq::chrome_tracing_profiler {

namespace {

void writeEvent(std::string_view className, std::string_view methodName, bool begin) {
    if (detail::registeredProfilers.load(std::memory_order_acquire) == 0) {
        return;
    }
    // Looked up at every boundary: the profiler may have been removed in between.
    if (const std::shared_ptr<spdlog::logger> logger = GetLogger()) {
        if (begin) {
            logger->trace("\"name\":\"{}{}\",\"ph\":\"B\"", className, methodName);
        } else {
            logger->trace("\"name\":\"{}{}\",\"ph\":\"E\"", className, methodName);
        }
    }
}

}  // namespace

const std::string& GetLoggerName() {
    static const std::string name = "chrome_tracing_profiler";
    return name;
}

std::shared_ptr<spdlog::logger> GetLogger() { return spdlog::get(GetLoggerName()); }

TraceScope::TraceScope(std::string_view className, std::string_view methodName)
    : className_(className), methodName_(methodName) {
    writeEvent(className_, methodName_, true);
}

void TraceScope::end() {
    if (open_) {
        open_ = false;
        writeEvent(className_, methodName_, false);
    }
}

}  // namespace vaxo::zorq::chrome_tracing_profiler
