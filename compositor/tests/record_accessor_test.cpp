/*
 * Exercises record reading through a fake graph, the time limit of the retry helper, and the
 * saving of the crosstalk mode between two compositors. Artificial clocks move only when read or
 * slept on, so waits of several seconds finish at once and their length can be measured. The
 * compositor test also uses state outside its objects: an environment variable and a directory.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "compositor/compositor_environment.hpp"
#include "compositor/lfd_compositor.hpp"
#include "compositor/record_accessor.hpp"
#include "middleware/records/display_spec.hpp"
#include "platform/os/process.hpp"
#include "support/compositor_fixture.hpp"

namespace vaxo::zorq::xr_compositor_if {
namespace {

TEST(RecordAccessor, ReadsTheNewestRecordByNameOnlyWhileBound) {
    testing::FakeGraph graph;
    graph.Publish(display_spec::kStubDisplaySpec);
    RecordAccessor<display_spec::DisplaySpec> accessor;
    EXPECT_EQ(accessor.Access().graphHandle, -1);
    display_spec::DisplaySpec displayRecord{};
    EXPECT_FALSE(accessor.Get(displayRecord));
    accessor.SetAccessor(graph.Access());
    ASSERT_TRUE(accessor.Get(displayRecord));
    EXPECT_EQ(displayRecord.widthPx, 3840);
    EXPECT_FLOAT_EQ(displayRecord.widthMm, 344.2176f);
    accessor.ClearAccessor();
    EXPECT_EQ(accessor.Access().readDataByTime, nullptr);
    EXPECT_FALSE(accessor.Get(displayRecord));
}

TEST(RecordRetry, GivesUpOnlyAfterTheLimitHasPassed) {
    const testing::JumpingClock clock;  // one second per reading
    const RecordRetry retry{&clock, std::chrono::seconds(5)};
    std::uint64_t firstAttempt = 0, lastAttempt = 0;
    int attempts = 0;
    EXPECT_FALSE(retry([&] {
        lastAttempt = clock.nowNs();
        if (attempts++ == 0) firstAttempt = lastAttempt;
        return false;
    }));
    EXPECT_GE(clock.nowNs() - firstAttempt, 5'000'000'000ull);
    EXPECT_GT(attempts, 1);
    int untilThird = 0;
    // Success ends the retry on the third try, and the clock already stands past five seconds, so
    // the limit has to count from the start of each call.
    EXPECT_TRUE(retry([&] { return ++untilThird == 3; }));
}

TEST(RecordRetry, SleepsBetweenTriesAndNeverPastItsLimit) {
    const testing::SleepCountingClock clock;
    const RecordRetry retry{&clock, std::chrono::seconds(5)};
    for (const auto limit : {std::chrono::nanoseconds(std::chrono::seconds(5)), kFrameRecordLimit}) {
        const RecordRetry bounded = retry.Within(limit);
        const int sleepsBefore = clock.Sleeps();
        const std::uint64_t start = clock.nowNs();
        int attempts = 0;
        EXPECT_FALSE(bounded([&] { return ++attempts, false; }));
        const std::uint64_t spent = clock.nowNs() - start;
        EXPECT_GE(spent, static_cast<std::uint64_t>(limit.count()));
        // The slack of 100'000 ns covers 100 clock readings of 1 µs; a last pause not shortened to
        // the time left could exceed it.
        EXPECT_LE(spent, static_cast<std::uint64_t>(limit.count()) + 100'000u);
        // The final try is followed by no sleep, hence one more try than sleeps.
        EXPECT_EQ(attempts, clock.Sleeps() - sleepsBefore + 1) << "tries without a sleep between them";
    }
    // Within can only shorten: an hour is cut to the five seconds of the original.
    EXPECT_EQ(retry.Within(std::chrono::hours(1)).limit, retry.limit);
}

// The crosstalk record goes through the per-user settings file when no store is injected.
TEST(CrosstalkSettingsFile, ModeSurvivesIntoTheNextCompositor) {
    const auto home = std::filesystem::temp_directory_path() / ("compositor-settings-" + std::to_string(platform::currentProcessId()));
    std::filesystem::remove_all(home);
    ASSERT_EQ(setenv("XDG_DATA_HOME", home.c_str(), 1), 0);
    testing::FakeGraph graph;
    testing::JumpingClock clock;
    CompositorEnvironment env;
    env.renderers = testing::RecordingFactories(nullptr);
    env.clock = &clock;
    {
        // The first compositor is gone before the second exists, so the mode has to travel through
        // the file.
        lfd_compositor::LfdCompositor first("", 0, env);
        first.LoadConstantBuffer(graph.Access());
        const std::int32_t forced = 3;
        ASSERT_TRUE(first.SetParam(std::string(kCrosstalkCorrectionMode).c_str(), &forced));
        first.UnloadConstantBuffer();
    }
    lfd_compositor::LfdCompositor second("", 0, env);
    // The value 1 before loading shows that the 3 afterwards was read back.
    EXPECT_EQ(second.CrosstalkRecord().mode, 1);
    second.LoadConstantBuffer(graph.Access());
    EXPECT_EQ(second.CrosstalkRecord().mode, 3);
    EXPECT_EQ(second.MapPluginToRenderer(), 2);
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace vaxo::zorq::xr_compositor_if
