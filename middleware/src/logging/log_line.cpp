/*
 * Derives a log level from the marker at the start of a line: "[WARN ] x" gives warn, and a line
 * with no known marker gives info.
 */
#include "middleware/logging/log_line.hpp"

namespace vaxo::zorq::log_settings {

namespace {

struct PrefixLevel {
    std::string_view prefix;
    spdlog::level::level_enum level;
};
constexpr PrefixLevel kPrefixLevels[] = {
    {"### ERR ### ", spdlog::level::err},
    {"[ERR ] ", spdlog::level::err},
    {"[WARN ] ", spdlog::level::warn},
};

}  // namespace

spdlog::level::level_enum levelForLine(std::string_view text) {
    for (const PrefixLevel& entry : kPrefixLevels) {
        // substr clips at the end of a shorter text, which then simply fails to match.
        if (text.substr(0, entry.prefix.size()) == entry.prefix) {
            return entry.level;
        }
    }
    return spdlog::level::info;
}

}  // namespace vaxo::zorq::log_settings
