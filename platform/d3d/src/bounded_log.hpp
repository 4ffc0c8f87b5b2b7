#pragma once
// The software graphics layers keep the commands and messages they saw, for tests and for
// debugging. An application runs them for hours, so once a log is full its oldest half goes.
#include <cstddef>
#include <string>
#include <vector>

namespace vaxo::platform {

inline constexpr std::size_t kMaxLogEntries = std::size_t{1} << 16;

inline void AppendBounded(std::vector<std::string>& log, std::string entry) {
    if (log.size() >= kMaxLogEntries) {
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(kMaxLogEntries / 2));
    }
    log.push_back(std::move(entry));
}

}  // namespace vaxo::platform
