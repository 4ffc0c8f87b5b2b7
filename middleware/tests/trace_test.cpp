/*
 * Runs the Chrome tracing profiler against real files and checks what it leaves on disk. A typical
 * test creates a profiler in an inner block, opens scopes while it is alive, and reads the file
 * back as JSON once the block has destroyed the profiler. Scopes are given no profiler, so they
 * find the active one through process-wide state, which GetLogger() exposes. The fixture gives
 * each test its own temporary folder and user data location, so the files of one test are not seen
 * by another.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "middleware/logging/debug_log.hpp"
#include "middleware/logging/log_settings.hpp"
#include "middleware/trace/trace_profiler.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/os/process.hpp"
#include "platform/os/user_folders.hpp"
#include "support/middleware_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vaxo::zorq::chrome_tracing_profiler::GetLogger;
using vaxo::zorq::chrome_tracing_profiler::TraceProfiler;
using vaxo::zorq::chrome_tracing_profiler::TraceScope;

using middleware_test::readFile;

// The events of a trace file, without the closing empty object.
std::vector<json> eventsOf(const fs::path& path) {
    // Parsing is itself a check: a torn or interleaved line makes the JSON invalid, and parse
    // throws, which fails the test.
    const json trace = json::parse(readFile(path));
    std::vector<json> events(trace.at("traceEvents").begin(), trace.at("traceEvents").end());
    EXPECT_FALSE(events.empty());
    // The expectation above does not stop the function, and back() on an empty vector is
    // undefined, so the check is repeated here.
    if (!events.empty()) {
        EXPECT_EQ(events.back(), json::object());
        events.pop_back();
    }
    return events;
}

// Reduces each event to phase and name, such as "B Traced::leaf", so that a whole trace can be
// compared with a literal list without its varying times and ids.
std::vector<std::string> namesAndPhases(const std::vector<json>& events) {
    std::vector<std::string> out;
    for (const json& event : events) {
        out.push_back(event.at("ph").get<std::string>() + " " + event.at("name").get<std::string>());
    }
    return out;
}

class TraceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Process id and test name together keep test programs running at the same time out of
        // each other's folders.
        root_ = fs::temp_directory_path() /
                ("orvane-trace-" + std::to_string(vaxo::platform::currentProcessId()) + "-" +
                 info->name());
        // Clears what an aborted run with the same process id may have left, since one test counts
        // the files it finds.
        fs::remove_all(root_);
        fs::create_directories(root_);
        ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    }
    void TearDown() override {
        // Logging is shut down before the folder that may hold its files is removed.
        vaxo::zorq::log_settings::ShutdownToConsole();
        fs::remove_all(root_);
    }
    fs::path root_;
};

// The scope lives until the closing brace, so one call gives a begin event and an end event.
void tracedLeaf() { TraceScope scope("Traced::", "leaf"); }

// One call gives four events in the order B branch, B leaf, E leaf, E branch, because the inner
// scope closes before the outer one.
void tracedBranch() {
    TraceScope scope("Traced::", "branch");
    tracedLeaf();
}

TEST_F(TraceTest, ProfilerWithoutEventsWritesAValidEmptyTrace) {
    const fs::path path = root_ / "empty.json";
    // Taken before the profiler exists, in microseconds since the epoch, as the lower bound for
    // the start time in the file.
    const auto before = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    { TraceProfiler profiler(path.string()); }
    const std::string text = readFile(path);
    const std::string head = "{\"startTime\":";
    const std::string tail = ",\"traceEvents\":[\r\n{}]}\r\n";
    // Must stop the test on failure: the unsigned subtractions below would wrap on a shorter text.
    // Being strictly greater also leaves at least one character for the number.
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(0, head.size()), head);
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // What remains between the fixed head and tail is the start time, which must be plain digits
    // with no sign, fraction or quotes.
    const std::string digits = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << text;
    const json trace = json::parse(text);
    EXPECT_EQ(trace.at("traceEvents"), json::array({json::object()}));
    const auto startTime = trace.at("startTime").get<std::int64_t>();
    EXPECT_GE(startTime, before);
    // The upper bound allows 60 seconds and would catch a value in another unit, such as
    // nanoseconds.
    EXPECT_LT(startTime, before + 60'000'000);
}

TEST_F(TraceTest, ScopesWriteNestedEventLinesFromTimeZero) {
    const fs::path path = root_ / "events.json";
    {
        // Declared first and therefore destroyed last, so the scopes below can still write their
        // end events when the block closes.
        TraceProfiler profiler(path.string());
        tracedBranch();
        TraceScope main("main");
        TraceScope early("Traced::", "endsEarly");
        // Writes the end event now. The destructor must not write another, and the expected list
        // accordingly holds one "E Traced::endsEarly", ahead of the second leaf.
        early.end();
        tracedLeaf();
    }
    const std::vector<json> events = eventsOf(path);
    EXPECT_EQ(namesAndPhases(events),
              (std::vector<std::string>{"B Traced::branch", "B Traced::leaf", "E Traced::leaf",
                                        "E Traced::branch", "B main", "B Traced::endsEarly",
                                        "E Traced::endsEarly", "B Traced::leaf", "E Traced::leaf",
                                        "E main"}));
    ASSERT_FALSE(events.empty());
    // Times count from the first event, not from the start time in the header.
    EXPECT_EQ(events.front().at("ts"), 0);
    std::int64_t previous = 0;
    for (const json& event : events) {
        EXPECT_EQ(event.at("pid"), vaxo::platform::currentProcessId());
        EXPECT_EQ(event.at("tid"), vaxo::platform::currentThreadId());
        // Equal times are allowed, since neighbouring events can fall within the same time unit.
        EXPECT_GE(event.at("ts").get<std::int64_t>(), previous);
        previous = event.at("ts").get<std::int64_t>();
    }
    // Each event is one line of its own, the first one right after the header.
    const std::string text = readFile(path);
    // Begins with the line break that ends the header, so finding it at the first line break of
    // the file proves that nothing stands between header and event. It also fixes the order of the
    // keys.
    const std::string firstEvent =
        "\r\n{\"pid\":" + std::to_string(vaxo::platform::currentProcessId()) +
        ",\"tid\":" + std::to_string(vaxo::platform::currentThreadId()) +
        ",\"ts\":0,\"name\":\"Traced::branch\",\"ph\":\"B\"},\r\n";
    EXPECT_EQ(text.find(firstEvent), text.find("\r\n")) << text;
}

TEST_F(TraceTest, TwoThreadsGiveWholeLinesAndProperlyNestedPairs) {
    const fs::path path = root_ / "threads.json";
    {
        TraceProfiler profiler(path.string());
        auto work = [] {
            for (int i = 0; i < 200; ++i) tracedBranch();
        };
        std::thread first(work);
        std::thread second(work);
        // Both threads must finish inside the block, while the profiler they write to still
        // exists.
        first.join();
        second.join();
    }
    // Events of the two threads may alternate in the file, so nesting is checked with one stack
    // per thread: B pushes a name, and E must match and pop the top.
    std::map<int, std::vector<std::string>> openScopes;  // per thread id
    std::map<int, int> completedPairs;
    for (const json& event : eventsOf(path)) {
        const int tid = event.at("tid").get<int>();
        const std::string name = event.at("name").get<std::string>();
        std::vector<std::string>& stack = openScopes[tid];
        if (event.at("ph") == "B") {
            stack.push_back(name);
        } else {
            ASSERT_EQ(event.at("ph"), "E");
            ASSERT_FALSE(stack.empty()) << "end without begin on thread " << tid;
            ASSERT_EQ(stack.back(), name) << "crossed scopes on thread " << tid;
            stack.pop_back();
            ++completedPairs[tid];
        }
    }
    // Looking up a thread id creates its entry, so the size is the number of distinct threads
    // seen.
    ASSERT_EQ(openScopes.size(), 2u);
    for (const auto& [tid, stack] : openScopes) {
        EXPECT_TRUE(stack.empty()) << tid;
        // 200 calls of tracedBranch with two scopes each give 400 pairs per thread.
        EXPECT_EQ(completedPairs[tid], 400) << tid;
    }
}

TEST_F(TraceTest, ScopesCrossingTheProfilerLifetimeWriteOnlyTheirInnerHalf) {
    const fs::path path = root_ / "lifetime.json";
    // Held by pointers because these lifetimes overlap without nesting, which block scope cannot
    // express. The order of the resets below is the test.
    auto openedBefore = std::make_unique<TraceScope>("Early::", "scope");
    auto profiler = std::make_unique<TraceProfiler>(path.string());
    // This scope began with no profiler, so its begin event is missing, but it closes while one is
    // active and writes its end.
    openedBefore.reset();
    auto closedAfter = std::make_unique<TraceScope>("Late::", "scope");
    profiler.reset();
    closedAfter.reset();
    tracedLeaf();
    EXPECT_EQ(namesAndPhases(eventsOf(path)),
              (std::vector<std::string>{"E Early::scope", "B Late::scope"}));
}

TEST_F(TraceTest, SecondProfilerFailsAndTheFirstKeepsTracing) {
    const fs::path first = root_ / "first.json";
    const fs::path second = root_ / "second.json";
    {
        TraceProfiler profiler(first.string());
        // Only one profiler can be active. The failed constructor must neither replace the first
        // one's logger nor leave a file behind, as the checks below show.
        EXPECT_THROW(TraceProfiler{second.string()}, spdlog::spdlog_ex);
        EXPECT_EQ(GetLogger(), profiler.logger());
        tracedLeaf();
    }
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(namesAndPhases(eventsOf(first)),
              (std::vector<std::string>{"B Traced::leaf", "E Traced::leaf"}));
}

TEST_F(TraceTest, UnopenableFileLeavesNoProfiler) {
    // A regular file stands where the trace path needs a folder, so the path below it can be
    // neither created nor opened.
    std::ofstream(root_ / "plain-file") << "x";
    EXPECT_THROW(TraceProfiler{(root_ / "plain-file" / "trace.json").string()}, spdlog::spdlog_ex);
    EXPECT_EQ(GetLogger(), nullptr);
    tracedBranch();  // writes nothing and does not fail
}

TEST_F(TraceTest, SettingsWriteTheTraceUnderTheUserDataFolder) {
    const fs::path config = root_ / "log_config.yml";
    // Ordinary logging is off and tracing on, which shows that the trace does not depend on the
    // Log setting.
    std::ofstream(config) << "Path: Orvane/log\nLog: false\nChromeTracing: true\n";
    {
        vaxo::zorq::log_settings::LogSettings settings(config, "trackd");
        tracedBranch();
    }
    const fs::path folder =
        vaxo::platform::localAppData() / "Vaxo" / "Orvane" / "log" / "ChromeTracingProfiler";
    ASSERT_TRUE(fs::is_directory(folder));
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files.front().filename().string();
    // With start position 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(name.rfind("trackd_", 0), 0u) << name;
    // Only the length is compared, as the time in the name varies: 7 characters of prefix, 19 of
    // timestamp and 5 of extension make 31.
    EXPECT_EQ(name.size(), std::string("trackd_2026-12-15-19-40-51.json").size()) << name;
    EXPECT_EQ(namesAndPhases(eventsOf(files.front())),
              (std::vector<std::string>{"B Traced::branch", "B Traced::leaf", "E Traced::leaf",
                                        "E Traced::branch"}));
    // Destroying the settings also ended the profiler they had started.
    EXPECT_EQ(GetLogger(), nullptr);
}

}  // namespace
