// The graph's pacer: several nodes' steps on one thread, each at the pace its step asks for on
// the installed clock, woken at once on request, and taken off only between two steps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "middleware/graph/node_pacer.hpp"
#include "support/middleware_test_support.hpp"

namespace {

using namespace std::chrono_literals;
using middleware_test::ManualClock;
using vaxo::zorq::middleware::NodePacer;

// Steps of one paced node: how many ran, and on which thread.
struct CountedSteps {
    std::atomic<int> steps{0};
    std::mutex mutex;
    std::thread::id thread;

    NodePacer::Step step(std::chrono::nanoseconds pause) {
        return [this, pause] {
            {
                std::lock_guard lock(mutex);
                thread = std::this_thread::get_id();
            }
            ++steps;
            return pause;
        };
    }
};

template <typename Condition>
bool eventually(Condition condition) {
    for (int i = 0; i < 2500 && !condition(); ++i) {
        std::this_thread::sleep_for(2ms);
    }
    return condition();
}

TEST(NodePacer, RunsEachNodeAtItsPaceOnOneThreadAndAtOnceWhenWoken) {
    ManualClock clock;
    middleware_test::InstalledClock installed(clock);
    CountedSteps fast;
    CountedSteps slow;
    NodePacer pacer;
    pacer.add(&fast, fast.step(4ms));
    pacer.add(&slow, slow.step(10ms));
    ASSERT_TRUE(eventually([&] { return fast.steps == 1 && slow.steps == 1; })) << "first steps run at once";
    EXPECT_EQ(fast.thread, slow.thread);
    EXPECT_NE(fast.thread, std::this_thread::get_id());

    std::this_thread::sleep_for(30ms);  // real time passes, the installed clock does not
    EXPECT_EQ(fast.steps, 1);
    EXPECT_EQ(slow.steps, 1);

    pacer.wake(&slow);
    ASSERT_TRUE(eventually([&] { return slow.steps == 2; }));
    EXPECT_EQ(fast.steps, 1) << "a wake is for its node only";

    clock.advance(5ms);  // past the fast node's pause; the slow one's was restarted by its wake
    ASSERT_TRUE(eventually([&] { return fast.steps == 2; }));
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(slow.steps, 2);
    EXPECT_EQ(fast.steps, 2);

    clock.advance(10ms);
    EXPECT_TRUE(eventually([&] { return fast.steps == 3 && slow.steps == 3; }));
}

// Late wake-ups and the steps' own time do not stretch the pace: a reader never finds a record
// older than the pace and one wake-up's delay. A node a whole pace behind does not catch up
// in a burst, and an extra step on a wake leaves the pace where it was.
TEST(NodePacer, StepsStayOnTheirPaceHoweverLateTheWakeUps) {
    ManualClock clock;
    middleware_test::InstalledClock installed(clock);
    std::atomic<int> steps{0};
    NodePacer pacer;
    int key = 0;
    pacer.add(&key, [&] {
        clock.advance(1500us);  // every step takes a while
        ++steps;
        return std::chrono::nanoseconds(4ms);
    });
    struct Turn {
        const char* what;
        std::chrono::microseconds advance;  // from the previous turn's step end
        int stepsAfter;
    };
    // The first step ran at 0 and ended at 1.5 ms; each turn's times are from that first start.
    const Turn turns[] = {
        {"not yet due at 3.9 ms", 2400us, 1},
        {"due at 4 ms, woken late at 4.7 ms", 800us, 2},  // its step ends at 6.2 ms
        {"the next one is due at 8 ms, not 8.7", 1800us, 3},  // ends at 9.5
        {"a whole pace late at 20 ms: one step", 10500us, 4},  // ends at 21.5
        {"then on a fresh pace from 20 ms: not at 23.9", 2400us, 4},
        {"but at 24", 100us, 5},
    };
    ASSERT_TRUE(eventually([&] { return steps == 1; }));
    for (const Turn& turn : turns) {
        clock.advance(turn.advance);
        if (turn.stepsAfter > steps) {
            ASSERT_TRUE(eventually([&] { return steps == turn.stepsAfter; })) << turn.what;
        } else {
            std::this_thread::sleep_for(20ms);
            ASSERT_EQ(steps, turn.stepsAfter) << turn.what;
        }
    }
    // At 25.5 ms now, due at 28: a wake's extra step does not move that.
    pacer.wake(&key);
    ASSERT_TRUE(eventually([&] { return steps == 6; }));  // ends at 27 ms
    clock.advance(1000us);
    EXPECT_TRUE(eventually([&] { return steps == 7; })) << "due at 28 ms as before the wake";
}

TEST(NodePacer, RemoveWaitsForTheRunningStepAndNothingRunsAfterIt) {
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> steps{0};
    NodePacer pacer;
    int key = 0;
    pacer.add(&key, [&] {
        if (++steps == 1) {
            entered.set_value();
            released.wait();
        }
        return std::chrono::nanoseconds(0);  // always due again: only remove ends it
    });
    entered.get_future().wait();
    std::future<void> removed = std::async(std::launch::async, [&] { pacer.remove(&key); });
    EXPECT_EQ(removed.wait_for(30ms), std::future_status::timeout) << "removed during its step";
    release.set_value();
    removed.wait();
    const int afterRemove = steps;
    pacer.wake(&key);  // a node that is gone is not woken
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(steps, afterRemove);

    CountedSteps later;  // the pacer goes on serving other nodes
    pacer.add(&later, later.step(4ms));
    EXPECT_TRUE(eventually([&] { return later.steps >= 1; }));
}

}  // namespace

namespace {

using namespace std::chrono_literals;

TEST(NodePacer, AStepUntilWokenWaitsForItsWakeHoweverLongTimeRuns) {
    ManualClock clock;
    middleware_test::InstalledClock installed(clock);
    CountedSteps onChange;
    CountedSteps paced;
    NodePacer pacer;
    pacer.add(&onChange, [&] {
        ++onChange.steps;
        return NodePacer::kUntilWoken;
    });
    pacer.add(&paced, paced.step(4ms));
    ASSERT_TRUE(eventually([&] { return onChange.steps == 1 && paced.steps == 1; }));
    for (int cycle = 0; cycle < 20; ++cycle) {
        clock.advance(5ms);
        const int before = paced.steps;
        ASSERT_TRUE(eventually([&] { return paced.steps > before; })) << "the other node keeps its pace";
    }
    EXPECT_EQ(onChange.steps, 1);
    pacer.wake(&onChange);
    ASSERT_TRUE(eventually([&] { return onChange.steps == 2; }));
    clock.advance(1s);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(onChange.steps, 2);
    pacer.remove(&onChange);
    pacer.remove(&paced);
}

}  // namespace
