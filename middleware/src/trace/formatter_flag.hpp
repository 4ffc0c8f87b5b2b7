#pragma once
// The '*' pattern flag: microseconds since the first event written through this formatter.
#include <spdlog/pattern_formatter.h>

#include <chrono>
#include <cstdint>
#include <iterator>
#include <memory>

namespace vaxo::zorq::chrome_tracing_profiler {

// 100-nanosecond ticks of the system clock since 1970.
inline std::int64_t systemTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

template <int N>
class FormatterFlag final : public spdlog::custom_flag_formatter {
public:
    // Runs under the file sink's mutex, so the start time needs no lock of its own.
    void format(const spdlog::details::log_msg&, const std::tm&,
                spdlog::memory_buf_t& dest) override {
        const std::int64_t now = systemTicks();
        if (!started_) {
            startTicks_ = now;
            started_ = true;
            dest.push_back('0');
            return;
        }
        fmt::format_to(std::back_inserter(dest), "{}", (now - startTicks_) / 10);
    }

    std::unique_ptr<spdlog::custom_flag_formatter> clone() const override {
        return std::make_unique<FormatterFlag>();
    }

private:
    std::int64_t startTicks_ = 0;
    bool started_ = false;
};

}  // namespace vaxo::zorq::chrome_tracing_profiler
