#pragma once
// The system's own log lines: the level follows from the line's prefix ("### ERR ### " and
// "[ERR ] " are errors, "[WARN ] " warnings, the rest information), and ZORQ_LOG fills the
// "{}({})" of the format with the calling function and line.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace vaxo::zorq::log_settings {

spdlog::level::level_enum levelForLine(std::string_view text);

template <typename... Args>
void writeLog(fmt::format_string<Args...> format, Args&&... args) {
    const fmt::string_view text = format;
    if (spdlog::logger* logger = spdlog::default_logger_raw()) {
        logger->log(levelForLine({text.data(), text.size()}), format,
                    std::forward<Args>(args)...);
    }
}

}  // namespace vaxo::zorq::log_settings

// ZORQ_LOG("### ERR ### [Grph] {}({}) Failed to create graph {}", id);
#define ZORQ_LOG(format, ...) \
    ::vaxo::zorq::log_settings::writeLog(format, __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
