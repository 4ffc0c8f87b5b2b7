#pragma once
// Shared helpers of the middleware tests: a clock the test moves, captured log lines, names
// unique to the test process, the removal of the shared blocks a graph leaves behind, and the
// text of a file the code under test wrote.
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/clock.hpp"

namespace middleware_test {

// Every call to nowNs() returns the next multiple of `step`, starting at `start`.
class SteppingClock final : public vaxo::platform::Clock {
public:
    explicit SteppingClock(std::uint64_t start = 1000, std::uint64_t step = 1000)
        : next_(start), step_(step) {}
    std::uint64_t nowNs() const override { return next_.fetch_add(step_); }
    void sleepFor(std::chrono::nanoseconds) const override {}
    // The stamp the next write will get.
    std::uint64_t peek() const { return next_.load(); }

private:
    mutable std::atomic<std::uint64_t> next_;
    std::uint64_t step_;
};

// Time that moves only when the test moves it.
class ManualClock final : public vaxo::platform::Clock {
public:
    std::uint64_t nowNs() const override { return now_.load(); }
    void sleepFor(std::chrono::nanoseconds d) const override { std::this_thread::sleep_for(d); }
    void advance(std::chrono::nanoseconds d) { now_ += static_cast<std::uint64_t>(d.count()); }

private:
    std::atomic<std::uint64_t> now_{1'000'000'000};
};

// Installs a clock for the lifetime of the object.
class InstalledClock {
public:
    explicit InstalledClock(const vaxo::platform::Clock& clock) {
        vaxo::platform::installClock(&clock);
    }
    ~InstalledClock() { vaxo::platform::installClock(nullptr); }
};

// Makes a capturing logger the default logger for the lifetime of the object.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    std::vector<std::string> lines() const;
    // Number of captured lines that contain `text`.
    std::size_t countContaining(const std::string& text) const;

private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// "<base>:<pid>"
std::string uniqueName(const std::string& base);
// A graph id no other test process uses at the same time.
std::int32_t uniqueGraphId();
// Removes the data buffers and the node error ring of a graph of `productId`.
void unlinkGraphBlocks(const std::string& productId, std::int32_t graphId);
// The whole file as it stands; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);

// The names of the trace scopes that `run` opened, in order, with a profiler active meanwhile.
std::vector<std::string> tracedScopes(const std::function<void()>& run);

}  // namespace middleware_test
