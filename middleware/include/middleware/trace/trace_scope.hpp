#pragma once
// A traced method's begin and end events. While no profiler exists a scope costs one inlined
// atomic load and neither calls, allocates nor locks; while one exists it looks the profiler's
// logger up at each boundary, so creating or removing the profiler takes effect at the next
// boundary.
#include <spdlog/logger.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace vaxo::zorq::chrome_tracing_profiler {

const std::string& GetLoggerName();  // "chrome_tracing_profiler"
// The registered profiler logger, or empty.
std::shared_ptr<spdlog::logger> GetLogger();

namespace detail {
// How many profilers are registered, so that scopes skip the registry while there is none.
inline std::atomic<int> registeredProfilers{0};
inline bool profilerRegistered() { return registeredProfilers.load(std::memory_order_acquire) != 0; }
void writeEvent(std::string_view className, std::string_view methodName, bool begin);
}  // namespace detail

class TraceScope {
public:
    // The event name is className followed by methodName ("XrSession::", "BeginSession").
    // Both texts must outlive the scope; they are literals.
    TraceScope(std::string_view className, std::string_view methodName)
        : className_(className), methodName_(methodName) {
        if (detail::profilerRegistered()) {
            detail::writeEvent(className_, methodName_, true);
        }
    }
    explicit TraceScope(std::string_view functionName) : TraceScope(functionName, {}) {}
    ~TraceScope() { end(); }
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    // Writes the end event now rather than at the end of the enclosing block.
    void end() {
        if (open_) {
            open_ = false;
            if (detail::profilerRegistered()) {
                detail::writeEvent(className_, methodName_, false);
            }
        }
    }

private:
    std::string_view className_;
    std::string_view methodName_;
    bool open_ = true;
};

}  // namespace vaxo::zorq::chrome_tracing_profiler
