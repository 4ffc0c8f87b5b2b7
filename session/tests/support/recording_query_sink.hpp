/*
 * Takes the place of the query road during a test: constructing the sink installs it, and its four
 * overrides then note each query in a list and return `result`. A test sets `answerByte` and
 * `result`, makes its calls and drains the list with take(). The destructor installs null, so the
 * sink must outlive the calls it is to record.
 */
#pragma once
// A settings query sink that records every query and answers gets with a fixed byte pattern.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "settings/settings_query_sink.hpp"

namespace session_test {

struct RecordedQuery {
    std::string route;  // "get", "set", "get-compositor", "set-compositor"
    std::string key;
    std::uint64_t size = 0;
    std::vector<std::uint8_t> value;  // sets: the bytes sent
    const vaxo::zorq::viewcore::XrSession* session = nullptr;
};

class RecordingQuerySink final : public vaxo::zorq::viewcore::settings::SettingsQuerySink {
public:
    RecordingQuerySink() { vaxo::zorq::viewcore::settings::InstallQuerySink(this); }
    ~RecordingQuerySink() override { vaxo::zorq::viewcore::settings::InstallQuerySink(nullptr); }

    std::int32_t get(vaxo::zorq::viewcore::XrSession* s, std::string_view key, std::uint64_t size,
                     void* buffer) override {
        // Fills the buffer even when `result` is a failure, which lets tests see whether an export
        // passes on data from a failed get.
        std::memset(buffer, answerByte, size);
        return add({"get", std::string(key), size, {}, s});
    }
    std::int32_t set(vaxo::zorq::viewcore::XrSession* s, std::string_view key, std::uint64_t size,
                     const void* value) override {
        const auto* bytes = static_cast<const std::uint8_t*>(value);
        // Copies the bytes, since the caller's value may be gone by the time the test looks.
        return add({"set", std::string(key), size, std::vector<std::uint8_t>(bytes, bytes + size), s});
    }
    std::int32_t getCompositor(vaxo::zorq::viewcore::XrSession* s, std::string_view key, void*) override {
        // Compositor queries carry no size, so 0 is recorded and the buffer stays untouched.
        return add({"get-compositor", std::string(key), 0, {}, s});
    }
    std::int32_t setCompositor(vaxo::zorq::viewcore::XrSession* s, std::string_view key, const void*) override {
        return add({"set-compositor", std::string(key), 0, {}, s});
    }

    std::vector<RecordedQuery> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(queries_, {});
    }

    std::uint8_t answerByte = 0x01;
    std::int32_t result = 0;

private:
    std::int32_t add(RecordedQuery q) {
        std::lock_guard lock(mutex_);
        queries_.push_back(std::move(q));
        return result;
    }
    std::mutex mutex_;
    std::vector<RecordedQuery> queries_;
};

}  // namespace session_test
