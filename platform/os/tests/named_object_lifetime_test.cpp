#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>

#include "platform/os/named_event.hpp"
#include "platform/os/named_mutex.hpp"
#include "platform/os/shared_memory.hpp"
#include "platform_test_support.hpp"
#include "probe/probe_race.hpp"

namespace vaxo::platform::test {
namespace {

constexpr std::size_t kLifetimeBlockSize = 64;
constexpr int kLifetimeRaceRounds = 3000;
// The rounds take seconds on a loaded machine; only a hung racer reaches this.
constexpr std::chrono::milliseconds kLifetimeRaceGuard{60'000};

// One row per kind of named object: its tag in the object's file name, how this process holds
// one, and how the probe holds one until released.
struct NamedObjectKind {
    const char* tag;
    std::function<std::shared_ptr<void>(const std::string& name)> open;
    std::function<std::vector<std::string>(const std::string& name, const std::string& ready,
                                           const std::string& release)>
        probeHold;
};

const NamedObjectKind kLifetimeKinds[] = {
    {"shm", [](const std::string& n) { return std::shared_ptr<void>(SharedMemory::open(n, kLifetimeBlockSize)); },
     [](const std::string& n, const std::string& ready, const std::string& release) {
         return std::vector<std::string>{"shm-write", n, std::to_string(kLifetimeBlockSize), "0", ready, release};
     }},
    {"evt", [](const std::string& n) { return std::shared_ptr<void>(NamedEvent::open(n)); },
     [](const std::string& n, const std::string& ready, const std::string& release) {
         return std::vector<std::string>{"hold", "event", n, ready, release};
     }},
    {"mtx", [](const std::string& n) { return std::shared_ptr<void>(NamedMutex::open(n)); },
     [](const std::string& n, const std::string& ready, const std::string& release) {
         return std::vector<std::string>{"hold", "mutex", n, ready, release};
     }},
};

class NamedObjectLifetime : public ::testing::Test {
protected:
    static bool namePresent(const NamedObjectKind& kind, const std::string& name) {
        return std::filesystem::exists("/dev/shm/orvane-" + std::to_string(geteuid()) + "-" + kind.tag + "-" + name);
    }

    // Starts a probe that holds `name` and returns once it does.
    std::unique_ptr<ChildProcess> startHolder(const NamedObjectKind& kind, const std::string& name) {
        auto holder = startProbe(kind.probeHold(name, readyName, releaseName));
        if (holder && !ready->wait(kProbeTimeout)) {
            holder->kill(SIGKILL);
            holder->wait(kProbeTimeout);
            return nullptr;
        }
        return holder;
    }

    const std::string readyName = uniqueName("lifetime-ready");
    const std::string releaseName = uniqueName("lifetime-release");
    const std::unique_ptr<NamedEvent> ready = NamedEvent::open(readyName);
    const std::unique_ptr<NamedEvent> release = NamedEvent::open(releaseName);
};

TEST_F(NamedObjectLifetime, TheNameLastsWhileAnyProcessHoldsIt) {
    ASSERT_TRUE(ready && release);
    for (const NamedObjectKind& kind : kLifetimeKinds) {
        SCOPED_TRACE(kind.tag);
        const std::string name = uniqueName("held");
        // Two holders in this process: the name goes with the second close only.
        auto first = kind.open(name);
        auto second = kind.open(name);
        ASSERT_TRUE(first && second);
        first.reset();
        EXPECT_TRUE(namePresent(kind, name));
        second.reset();
        EXPECT_FALSE(namePresent(kind, name));

        // Another process holds it: closing here leaves the name to that process...
        auto holder = startHolder(kind, name);
        ASSERT_TRUE(holder);
        kind.open(name).reset();
        EXPECT_TRUE(namePresent(kind, name));
        // ...and this process keeps it while the other ends.
        auto kept = kind.open(name);
        ASSERT_TRUE(kept);
        ASSERT_TRUE(release->set());
        EXPECT_EQ(holder->wait(kProbeTimeout), kProbeOk);
        EXPECT_TRUE(namePresent(kind, name));
        kept.reset();
        EXPECT_FALSE(namePresent(kind, name));
    }
}

TEST_F(NamedObjectLifetime, AHolderKilledDoesNotKeepTheNameAfterTheOthersClose) {
    ASSERT_TRUE(ready && release);
    for (const NamedObjectKind& kind : kLifetimeKinds) {
        SCOPED_TRACE(kind.tag);
        const std::string name = uniqueName("killed");
        auto mine = kind.open(name);
        ASSERT_TRUE(mine);
        auto holder = startHolder(kind, name);
        ASSERT_TRUE(holder);
        holder->kill(SIGKILL);
        ASSERT_EQ(holder->wait(kProbeTimeout), 128 + SIGKILL);
        EXPECT_TRUE(namePresent(kind, name));
        mine.reset();
        EXPECT_FALSE(namePresent(kind, name));
    }
}

// Two processes open and close one name as fast as they can: an opener that meets a last
// close either joins the object before it goes or makes a new one, never holds a dead one
// beside a live one (the probe counts holders per object against holders of the name).
TEST_F(NamedObjectLifetime, OpensRacingLastClosesNeverSplitOneName) {
    const std::string controlName = uniqueName("race-control");
    const std::string racedName = uniqueName("raced");
    const auto control = SharedMemory::open(controlName, sizeof(RaceControl));
    ASSERT_TRUE(control);
    const std::vector<std::string> args = {"shm-race", racedName, controlName, std::to_string(kLifetimeRaceRounds)};
    std::vector<std::unique_ptr<ChildProcess>> racers;
    for (std::uint32_t i = 0; i < kRacers; ++i) {
        racers.push_back(startProbe(args));
        ASSERT_TRUE(racers.back());
    }
    for (const auto& racer : racers) {
        EXPECT_EQ(racer->wait(kLifetimeRaceGuard), kProbeOk);
    }
    EXPECT_FALSE(namePresent(kLifetimeKinds[0], racedName));
}

}  // namespace
}  // namespace vaxo::platform::test
