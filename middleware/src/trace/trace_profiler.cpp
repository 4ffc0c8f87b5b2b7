#include "middleware/trace/trace_profiler.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "middleware/logging/private_log_file.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "trace/formatter_flag.hpp"

namespace vaxo::zorq::chrome_tracing_profiler {

namespace {

constexpr const char* kLineEnding = "\r\n";
constexpr const char* kHeaderPattern = "{\"startTime\":%v,\"traceEvents\":[";
constexpr const char* kEventPattern = "{\"pid\":%P,\"tid\":%t,\"ts\":%*,%v},";
// The empty object makes the trailing comma of the last event valid.
constexpr const char* kTrailerPattern = "{}]}";

std::unique_ptr<spdlog::pattern_formatter> plainFormatter(const char* pattern) {
    return std::make_unique<spdlog::pattern_formatter>(pattern, spdlog::pattern_time_type::local,
                                                       kLineEnding);
}

}  // namespace

TraceProfiler::TraceProfiler(const std::string& filePath) {
    // Only one profiler can be registered; checking first leaves no stray file behind.
    if (GetLogger()) {
        throw spdlog::spdlog_ex("logger with name '" + GetLoggerName() + "' already exists");
    }
    const std::uint64_t startMicros = static_cast<std::uint64_t>(systemTicks() / 10);
    auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(filePath, true,
                                                                log_settings::PrivateLogFileHandlers());
    logger_ = std::make_shared<spdlog::logger>(GetLoggerName(), std::move(sink));
    logger_->set_level(spdlog::level::trace);

    logger_->set_formatter(plainFormatter(kHeaderPattern));
    logger_->trace("{}", startMicros);

    auto events = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local,
                                                              kLineEnding);
    events->add_flag<FormatterFlag<0>>('*').set_pattern(kEventPattern);
    logger_->set_formatter(std::move(events));

    spdlog::register_logger(logger_);
    detail::registeredProfilers.fetch_add(1, std::memory_order_release);
}

TraceProfiler::~TraceProfiler() {
    logger_->set_formatter(plainFormatter(kTrailerPattern));
    logger_->trace("");
    // A shutdown of the logging library may already have removed it, and a later profiler
    // may have taken the name.
    if (GetLogger() == logger_) {
        spdlog::drop(GetLoggerName());
    }
    detail::registeredProfilers.fetch_sub(1, std::memory_order_release);
}

}  // namespace vaxo::zorq::chrome_tracing_profiler
