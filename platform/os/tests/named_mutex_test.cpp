/*
 * Tests mutual exclusion between processes: this process and probe children lock a mutex by the
 * same name, and the children report through their exit status. An event tells the test when a
 * child has the lock, and a counter in shared memory shows whether locked sections overlapped. The
 * fixture makes the names and unlinks them after each test.
 */
#include "platform/os/named_mutex.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>

#include "platform/os/named_event.hpp"
#include "platform/os/shared_memory.hpp"
#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

using namespace std::chrono_literals;
using LockResult = NamedMutex::LockResult;

class NamedMutexTest : public ::testing::Test {
protected:
    // Runs even when an ASSERT has left the test body early, so a failed test also gives up its
    // names.
    void TearDown() override {
        NamedMutex::unlink(mutexName);
        NamedEvent::unlink(readyName);
        SharedMemory::unlink(counterName);
    }
    const std::string mutexName = uniqueName("mutex");
    const std::string readyName = uniqueName("ready");
    const std::string counterName = uniqueName("counter");
};

TEST_F(NamedMutexTest, AHolderKilledWhileLockedDoesNotBlockTheNextLocker) {
    const auto ready = NamedEvent::open(readyName);
    const auto mutex = NamedMutex::open(mutexName);
    ASSERT_TRUE(ready && mutex);
    const auto holder = startProbe({"mutex-hold", mutexName, readyName});
    ASSERT_TRUE(holder);
    // The kill must come after this signal: a child killed before it had the lock would leave no
    // dead owner, and the first lock below would return Acquired.
    ASSERT_TRUE(ready->wait(kProbeTimeout));
    holder->kill(SIGKILL);
    ASSERT_EQ(holder->wait(kProbeTimeout), 128 + SIGKILL);

    // This result still means the lock is held, so it needs its unlock like any other.
    EXPECT_EQ(mutex->lock(), LockResult::AcquiredOwnerDied);
    mutex->unlock();
    // Made consistent again: later lockers, here and elsewhere, see an ordinary mutex.
    EXPECT_EQ(mutex->lock(), LockResult::Acquired);
    mutex->unlock();
    EXPECT_EQ(runProbe({"mutex-lock", mutexName}), kProbeOk);
}

TEST_F(NamedMutexTest, AnotherProcessWaitsWhileItIsHeld) {
    const auto mutex = NamedMutex::open(mutexName);
    ASSERT_TRUE(mutex);
    ASSERT_EQ(mutex->lock(), LockResult::Acquired);
    const auto locker = startProbe({"mutex-lock", mutexName});
    ASSERT_TRUE(locker);
    EXPECT_FALSE(locker->wait(50ms)) << "the other process got a held mutex";
    mutex->unlock();
    EXPECT_EQ(locker->wait(kProbeTimeout), kProbeOk);
}

TEST_F(NamedMutexTest, TheOwningThreadMayLockAgain) {
    const auto mutex = NamedMutex::open(mutexName);
    ASSERT_TRUE(mutex);
    {
        NamedMutexLock outer(*mutex);
        ASSERT_TRUE(outer.locked());
        NamedMutexLock inner(*mutex);
        EXPECT_TRUE(inner.locked());
    }
    // A probe in another process gets the lock only if both levels were released; one left over
    // would keep it waiting.
    EXPECT_EQ(runProbe({"mutex-lock", mutexName}), kProbeOk);
}

// Many processes opening a fresh name at once: one of them initialises the mutex, and all of
// them then exclude each other. Each adds to a shared counter by read, yield, write, which
// loses updates unless the mutex holds.
TEST_F(NamedMutexTest, ProcessesRacingToCreateItShareOneWorkingMutex) {
    constexpr int kWorkers = 6;
    struct Counter {
        std::uint64_t value;
    };
    const auto counter = SharedMemory::open(counterName, sizeof(Counter));
    ASSERT_TRUE(counter);
    std::vector<std::unique_ptr<ChildProcess>> workers;
    // This process never opens the mutex itself, so its creation is left to the racing workers.
    for (int i = 0; i < kWorkers; ++i) {
        workers.push_back(startProbe({"mutex-count", mutexName, counterName, "200"}));
        ASSERT_TRUE(workers.back());
    }
    for (auto& worker : workers) {
        EXPECT_EQ(worker->wait(kProbeTimeout), kProbeOk);
    }
    // 6 workers adding 200 each give 1200; a single lost update leaves 1199. The 200 must match
    // the argument passed to the probes.
    EXPECT_EQ(static_cast<Counter*>(counter->data())->value, kWorkers * 200u);
}

}  // namespace
}  // namespace vaxo::platform::test
