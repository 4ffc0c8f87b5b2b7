#include "platform/os/named_event.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform_test_support.hpp"

namespace vaxo::platform::test {
namespace {

using namespace std::chrono_literals;

// Long enough to notice a wake that should not come, short enough to keep the test quick.
constexpr auto kNoWake = 30ms;

class NamedEventTest : public ::testing::Test {
protected:
    void TearDown() override {
        NamedEvent::unlink(eventName);
        NamedEvent::unlink(readyName);
    }
    const std::string eventName = uniqueName("event");
    const std::string readyName = uniqueName("ready");
};

TEST_F(NamedEventTest, ASetInOneProcessWakesAWaiterInAnother) {
    const auto event = NamedEvent::open(eventName);
    const auto ready = NamedEvent::open(readyName);
    ASSERT_TRUE(event && ready);
    const auto waiter = startProbe({"event-wait", eventName, readyName});
    ASSERT_TRUE(waiter);
    ASSERT_TRUE(ready->wait(kProbeTimeout));
    ASSERT_TRUE(event->set());
    EXPECT_EQ(waiter->wait(kProbeTimeout), kProbeOk);
    // The wake consumed the set.
    EXPECT_FALSE(event->wait(kNoWake));
}

TEST_F(NamedEventTest, SeveralSetsBeforeAWaitGiveOneWake) {
    struct Case {
        const char* what;
        int sets;
    };
    for (const Case c : {Case{"one set", 1}, Case{"three sets", 3}, Case{"many sets", 50}}) {
        const auto event = NamedEvent::open(eventName);
        ASSERT_TRUE(event);
        ASSERT_EQ(runProbe({"event-set", eventName, std::to_string(c.sets)}), kProbeOk) << c.what;
        EXPECT_TRUE(event->wait(kProbeTimeout)) << c.what;
        EXPECT_FALSE(event->wait(kNoWake)) << c.what;
        // Sets from this process behave the same.
        for (int i = 0; i < c.sets; ++i) {
            ASSERT_TRUE(event->set());
        }
        EXPECT_TRUE(event->wait(0ms)) << c.what;
        EXPECT_FALSE(event->wait(0ms)) << c.what;
    }
}

TEST_F(NamedEventTest, AWaitWithoutASetTimesOutAndASetStaysUntilConsumed) {
    const auto event = NamedEvent::open(eventName);
    ASSERT_TRUE(event);
    EXPECT_FALSE(event->wait(0ms));
    EXPECT_FALSE(event->wait(kNoWake));
    ASSERT_TRUE(event->set());
    // A later opener of the same name sees the pending set.
    const auto other = NamedEvent::open(eventName);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->wait(0ms));
    EXPECT_FALSE(event->wait(0ms));
}

TEST_F(NamedEventTest, OpeningAnExistingEventNeverMakesOne) {
    EXPECT_EQ(NamedEvent::openExisting(eventName), nullptr);
    // The failed open left no object that a later open would join.
    EXPECT_FALSE(NamedEvent::unlink(eventName));
    const auto made = NamedEvent::open(eventName);
    ASSERT_TRUE(made);
    const auto joined = NamedEvent::openExisting(eventName);
    ASSERT_TRUE(joined);
    ASSERT_TRUE(joined->set());
    EXPECT_TRUE(made->wait(0ms));
}

TEST_F(NamedEventTest, AnEventMadeByAnotherUserIsRefused) {
    // Another user makes, open to all, the object this user's event of that name would use, both
    // as a named semaphore and as a shared block, and could then wake our waits at will.
    const std::string object = "/orvane-" + std::to_string(geteuid()) + "-evt-" + eventName;
    ASSERT_TRUE(holdsAsOtherUser([&] {
        umask(0);
        sem_t* planted = sem_open(object.c_str(), O_CREAT | O_EXCL, 0666, 0);
        const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
        return planted != SEM_FAILED && fd >= 0 && ftruncate(fd, 4096) == 0;
    }));
    EXPECT_EQ(NamedEvent::open(eventName), nullptr);
    sem_unlink(object.c_str());
    shm_unlink(object.c_str());
    // Once the planted object is gone the name is ours again.
    EXPECT_NE(NamedEvent::open(eventName), nullptr);
}

TEST_F(NamedEventTest, NamesWithSeparatorsAreUsable) {
    // The audio-volume event of the runtime carries a Windows namespace prefix.
    const std::string n = "Local\\" + eventName + "/x";
    const auto event = NamedEvent::open(n);
    ASSERT_TRUE(event);
    const auto same = NamedEvent::open(n);
    ASSERT_TRUE(same);
    ASSERT_TRUE(event->set());
    EXPECT_TRUE(same->wait(0ms));
    EXPECT_TRUE(NamedEvent::unlink(n));
    EXPECT_FALSE(NamedEvent::unlink(n));
}

}  // namespace
}  // namespace vaxo::platform::test
