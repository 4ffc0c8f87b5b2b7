// The small services: thread names, the installable clock and the message box.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "platform/os/clock.hpp"
#include "platform/os/message_box.hpp"
#include "platform/os/thread_name.hpp"
#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

using namespace std::chrono_literals;

TEST(ThreadNameTest, NamesAreSetAndCutToFifteenCharacters) {
    struct Case {
        std::string given;
        std::string kept;
    };
    // Linux allows 16 bytes for a thread name including the terminating null, which leaves 15.
    // "exactly15chars_" just fits, and the longer name is cut after its fifteenth character, the
    // "t" of "thread".
    const Case cases[] = {
        {"NodeGraph", "NodeGraph"},
        {"exactly15chars_", "exactly15chars_"},
        {"a much longer thread name", "a much longer t"},
    };
    for (const Case& c : cases) {
        std::string seen;
        // Each case runs in a thread of its own, so the test runner keeps its name. The join comes
        // before seen is read, so the two threads never touch it at once.
        std::thread([&] {
            setCurrentThreadName(c.given);
            seen = currentThreadName();
        }).join();
        EXPECT_EQ(seen, c.kept) << c.given;
    }
}

// Sleeping moves the time forward at once instead of blocking. The counter is mutable because the
// Clock interface declares sleepFor const.
class FakeClock final : public Clock {
public:
    std::uint64_t nowNs() const override { return now; }
    void sleepFor(std::chrono::nanoseconds d) const override { now += static_cast<std::uint64_t>(d.count()); }
    mutable std::uint64_t now = 1000;
};

TEST(ClockTest, AnInstalledClockReplacesTheSteadyOneUntilRemoved) {
    EXPECT_EQ(&clock(), &steadyClock());
    const std::uint64_t before = steadyClock().nowNs();
    steadyClock().sleepFor(1ms);
    EXPECT_GE(steadyClock().nowNs(), before + 1'000'000);

    FakeClock fake;
    installClock(&fake);
    EXPECT_EQ(nowNs(), 1000u);
    clock().sleepFor(5s);
    EXPECT_EQ(nowNs(), 1000u + 5'000'000'000u);
    // The clock was installed by address, so it has to be removed before fake goes out of scope.
    installClock(nullptr);
    EXPECT_EQ(&clock(), &steadyClock());
    EXPECT_GE(nowNs(), before);
}

// Captures what is written to standard error during one scope.
class StderrCapture {
public:
    // Flushing first sends text already buffered to the old target. Descriptor 2 is then saved and
    // redirected to the file; closing f afterwards closes only its own descriptor, and the
    // duplicate at 2 stays open.
    StderrCapture() : file_(dir_.path() / "stderr") {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        std::FILE* f = std::fopen(file_.c_str(), "w");
        dup2(fileno(f), STDERR_FILENO);
        std::fclose(f);
    }
    // Flushes into the file before descriptor 2 is put back, then reads the file. It also closes
    // saved_, so it is called once per capture.
    std::string stop() {
        std::fflush(stderr);
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        std::ifstream in(file_);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    // Declared before file_, which the constructor builds from this folder's path.
    TempDir dir_;
    std::filesystem::path file_;
    int saved_;
};

TEST(MessageBoxTest, BecomesALogLineAndALineOnStandardError) {
    std::ostringstream log;
    const auto previous = spdlog::default_logger();
    auto logger = std::make_shared<spdlog::logger>("capture", std::make_shared<spdlog::sinks::ostream_sink_mt>(log));
    // Leaves only the message text in each log line, without time or level.
    logger->set_pattern("%v");
    spdlog::set_default_logger(logger);

    StderrCapture capture;
    showMessageBox("trackd", "The display was not found.");
    const std::string err = capture.stop();
    // The capture logger's sink refers to the local stream log, so the previous logger returns
    // before that stream is destroyed.
    spdlog::set_default_logger(previous);

    EXPECT_EQ(err, "trackd: The display was not found.\n");
    EXPECT_NE(log.str().find("trackd: The display was not found."), std::string::npos) << log.str();
}

}  // namespace
}  // namespace vaxo::platform::test
