#pragma once
// The sink that hands every formatted line to the application's debug-log callback.
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <mutex>
#include <string>

namespace vaxo::zorq::log_settings {

// `line` is NUL-terminated; `level` is 0 trace ... 5 critical, 6 anything else.
using DebugLogCallback = void (*)(const char* line, int level);

constexpr int callbackLevel(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace: return 0;
        case spdlog::level::debug: return 1;
        case spdlog::level::info: return 2;
        case spdlog::level::warn: return 3;
        case spdlog::level::err: return 4;
        case spdlog::level::critical: return 5;
        default: return 6;
    }
}

// The callback runs on the logging thread with the sink's mutex held, so it must not log.
template <typename Mutex>
class CallbackSink final : public spdlog::sinks::base_sink<Mutex> {
public:
    explicit CallbackSink(DebugLogCallback callback) : callback_(callback) {}

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        this->formatter_->format(message, formatted);
        const std::string line(formatted.data(), formatted.size());
        callback_(line.c_str(), callbackLevel(message.level));
    }
    void flush_() override {}

private:
    DebugLogCallback callback_;
};

using CallbackSinkMt = CallbackSink<std::mutex>;

}  // namespace vaxo::zorq::log_settings
