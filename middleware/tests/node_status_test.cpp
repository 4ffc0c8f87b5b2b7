/*
 * Covers how node errors and notices travel between threads and processes. Errors go into
 * NodeErrorRing, a fixed ring of records that NodeErrorRingView maps from shared memory by graph
 * and client id; a push also sets the graph's named event if a watcher has created it. Notices go
 * through NodeMessageQueue, where each taker waits for its own thread id. The ring is tested first
 * in plain memory, then through views and a forked child.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/node_status/node_message_queue.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/os/named_event.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace {

using namespace vaxo::zorq::middleware;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

// The number goes into both code and text, so a popped record shows which push it came from.
NodeResult errorNumber(int k) {
    return NodeResult(NodeStatus::Error, k, "error " + std::to_string(k));
}

void expectEmptyRecord(const NodeResult& record) {
    EXPECT_EQ(record.status, NodeStatus::NotYet);
    EXPECT_EQ(record.code, 1);
    EXPECT_EQ(record.text(), "empty");
}

class ErrorRing : public ::testing::Test {
protected:
    // A zeroed ring is not yet an empty one: init has to fill each place with the NotYet record
    // that expectEmptyRecord looks for.
    void SetUp() override { NodeErrorRing::init(ring); }
    NodeErrorRing ring{};
};

TEST_F(ErrorRing, InitialisedRingIsEmptyEverywhere) {
    EXPECT_EQ(NodeErrorRing::count(ring), 0u);
    EXPECT_TRUE(NodeErrorRing::isEmpty(ring));
    for (const NodeResult& place : ring.records) {
        expectEmptyRecord(place);
    }
    // Starts as an error, so the check fails if pop leaves its output alone on an empty ring.
    NodeResult out = errorNumber(5);
    NodeErrorRing::pop(ring, out);
    expectEmptyRecord(out);
    NodeErrorRing::peek(ring, out);
    expectEmptyRecord(out);
    EXPECT_EQ(ring.readPos, 0u);
    EXPECT_EQ(ring.writePos, 0u);
    EXPECT_EQ(ring.lastWritten, 0u);
}

// The ring has 64 places but holds 63 records, since equal read and write positions mean empty.
// The 64th push drops record 1, so peek and pop both find record 2, and only pop lowers the count.
TEST_F(ErrorRing, FullRingDropsItsOldestRecord) {
    for (int k = 1; k <= 63; ++k) {
        NodeErrorRing::push(ring, errorNumber(k));
    }
    EXPECT_EQ(NodeErrorRing::count(ring), 63u);
    NodeErrorRing::push(ring, errorNumber(64));
    EXPECT_EQ(NodeErrorRing::count(ring), 63u);
    NodeResult out;
    NodeErrorRing::peek(ring, out);
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(NodeErrorRing::count(ring), 63u);
    NodeErrorRing::pop(ring, out);
    EXPECT_EQ(out.code, 2);
    EXPECT_EQ(out.text(), "error 2");
    EXPECT_EQ(NodeErrorRing::count(ring), 62u);
}

// From position 62 the two records go to places 62 and 63, and the write position wraps to 0. The
// count must allow for the wrap: 0 - 62 modulo 64 is 2.
TEST_F(ErrorRing, WrappingWritePositionRemembersTheLastPlace) {
    ring.readPos = ring.writePos = 62;
    NodeErrorRing::push(ring, errorNumber(1));
    NodeErrorRing::push(ring, errorNumber(2));
    EXPECT_EQ(ring.writePos, 0u);
    EXPECT_EQ(ring.lastWritten, 63u);
    EXPECT_EQ(NodeErrorRing::count(ring), 2u);
}

TEST_F(ErrorRing, PositionsFromAnotherProcessStayInsideTheRing) {
    // Garbage written into the shared block must not send a push or pop past the records.
    ring.readPos = 0xffff;
    ring.writePos = 1000;
    NodeErrorRing::push(ring, errorNumber(9));
    EXPECT_LT(ring.writePos, NodeErrorRing::kPlaces);
    EXPECT_LT(ring.lastWritten, NodeErrorRing::kPlaces);
    NodeResult out;
    // Seventy pops are more than the 64 places, enough to carry the read position past the end if
    // it did not wrap.
    for (int i = 0; i < 70; ++i) {
        NodeErrorRing::pop(ring, out);
        EXPECT_LT(ring.readPos, NodeErrorRing::kPlaces);
    }
    // An unterminated text from another process is cut at its field.
    NodeResult unterminated;
    std::memset(unterminated.message, 'x', sizeof unterminated.message);
    NodeErrorRing::init(ring);
    NodeErrorRing::push(ring, unterminated);
    NodeErrorRing::pop(ring, out);
    EXPECT_EQ(out.text().size(), NodeResult::kMessageCapacity - 1);
}

TEST(ErrorRingName, JoinsGraphAndClient) {
    EXPECT_EQ(nodeErrorRingName(0, 4242), "node_err_msg:0:4242");
}

// The ids are plain numbers, not real thread ids. Notices for 1234 must not satisfy the take for
// 5678, which is still without one when the flag is first checked; the flag is atomic because that
// thread may be running then.
TEST(NodeMessages, EachThreadTakesOnlyItsOwnNoticesInOrder) {
    NodeMessageQueue queue;
    std::atomic<bool> otherTookSomething{false};
    std::vector<NodeMessage> taken;
    std::thread other([&] {
        const NodeMessage message = queue.take(5678);
        otherTookSomething = message.kind != kStop;
    });
    std::thread mine([&] {
        taken.push_back(queue.take(1234));
        taken.push_back(queue.take(1234));
    });
    queue.push(1234, kInputWritten, 1);
    queue.push(1234, kNodeHasData, 0);
    mine.join();
    EXPECT_FALSE(otherTookSomething);
    // Lets the other thread's take return; without it the join would wait forever.
    queue.push(5678, kStop, 0);
    other.join();
    EXPECT_FALSE(otherTookSomething);
    ASSERT_EQ(taken.size(), 2u);
    EXPECT_EQ(taken[0].kind, kInputWritten);
    EXPECT_EQ(taken[0].value, 1);
    EXPECT_EQ(taken[1].kind, kNodeHasData);
}

// Posting comes before taking on the same thread, so notices must be kept until asked for. The
// form without a value delivers 0.
TEST(NodeMessages, ProcessQueuePostsWithAndWithoutValue) {
    postNodeMessageValue(4321, kInputWritten, 3);
    postNodeMessage(4321, kStop);
    const NodeMessage first = nodeMessageQueue().take(4321);
    const NodeMessage second = nodeMessageQueue().take(4321);
    EXPECT_EQ(first.kind, kInputWritten);
    EXPECT_EQ(first.value, 3);
    EXPECT_EQ(second.kind, kStop);
    EXPECT_EQ(second.value, 0);
}

}  // namespace

namespace {

TEST(ErrorRingView, TheNamedClientRemovesTheNameOnClose) {
    using vaxo::platform::SharedMemory;
    // The process id serves as graph id, which keeps the shared names apart from those of tests
    // running in other processes.
    const std::int32_t graphId = vaxo::platform::currentProcessId();
    const auto self = static_cast<std::uint32_t>(vaxo::platform::currentProcessId());
    const std::uint32_t otherClient = self + 1;
    const auto exists = [](std::uint32_t gid, std::uint32_t client) {
        return SharedMemory::open(nodeErrorRingName(static_cast<std::int32_t>(gid), client),
                                  sizeof(NodeErrorRing), SharedMemory::Mode::OpenExisting) != nullptr;
    };
    {
        // Stands for trackd's view of this client's ring, which outlives the client's close.
        const auto serverView =
            SharedMemory::open(nodeErrorRingName(graphId, self), sizeof(NodeErrorRing), SharedMemory::Mode::OpenOrCreate);
        ASSERT_TRUE(serverView);
        {
            auto mine = NodeErrorRingView::open(graphId, self);
            ASSERT_TRUE(mine);
            mine->push(errorNumber(3));
            auto second = NodeErrorRingView::open(graphId, self);
            EXPECT_EQ(second->pop().code, 3);
        }
        // Both client views are closed now. The name is gone although serverView still holds its
        // mapping, so a later client cannot open the old ring by name.
        EXPECT_FALSE(exists(static_cast<std::uint32_t>(graphId), self));
    }
    {
        // A view of another client's ring leaves the name to that client while it holds it.
        const auto clientView = SharedMemory::open(nodeErrorRingName(graphId, otherClient), sizeof(NodeErrorRing));
        ASSERT_TRUE(clientView);
        // This view is a temporary, closed by the end of the statement; the name must survive that
        // because the client id is not this process's.
        ASSERT_TRUE(NodeErrorRingView::open(graphId, otherClient));
        EXPECT_TRUE(exists(static_cast<std::uint32_t>(graphId), otherClient));
    }
    EXPECT_FALSE(exists(static_cast<std::uint32_t>(graphId), otherClient));
}

// The server sleeps on the graph's event instead of polling the rings: a push from the client
// process must wake it, and a push while no server watches must leave nothing behind.
TEST(ErrorRingView, APushFromAnotherProcessWakesTheGraphsWatcherAndOnlyAWatcherMakesTheEvent) {
    using namespace std::chrono_literals;
    using vaxo::platform::NamedEvent;
    const std::int32_t graphId = vaxo::platform::currentProcessId();
    const auto client = static_cast<std::uint32_t>(vaxo::platform::currentProcessId()) + 7;
    // Set before any fork so that the child inherits it: the event's name contains the product id,
    // and a push is not given one.
    vaxo::zorq::viewcore::SetProductId("Deviceless");
    const std::string eventName = nodeErrorEventName("Deviceless", graphId);
    EXPECT_EQ(eventName, "node_err_event:Deviceless:" + std::to_string(graphId));
    // A server of another product with the same graph id has an event of its own.
    const auto otherProduct = NamedEvent::open(nodeErrorEventName("MORV-A2", graphId));
    ASSERT_TRUE(otherProduct);
    // Runs one push in a child process and waits for its end, so later checks need no timeout. The
    // child leaves through _exit, which skips the destructors and exit handlers it shares with the
    // test program, and its exit code tells whether the ring opened.
    const auto pushFromChild = [&] {
        const pid_t child = ::fork();
        if (child == 0) {
            const auto ring = NodeErrorRingView::open(graphId, client);
            if (ring) ring->push(errorNumber(9));
            ::_exit(ring ? 0 : 1);
        }
        int status = -1;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    };

    ASSERT_TRUE(pushFromChild());
    EXPECT_EQ(NamedEvent::openExisting(eventName), nullptr);

    const auto watcher = NamedEvent::open(eventName);
    ASSERT_TRUE(watcher);
    // The earlier push happened without a watcher and must not show up as a wake-up now.
    EXPECT_FALSE(watcher->wait(0ms));
    ASSERT_TRUE(pushFromChild());
    EXPECT_TRUE(watcher->wait(0ms));  // set before the child ended
    // Pushes in the watcher's own process (trackd's node threads) wake it the same way.
    const auto own = NodeErrorRingView::open(graphId, client);
    ASSERT_TRUE(own);
    own->push(errorNumber(10));
    EXPECT_TRUE(watcher->wait(0ms));
    EXPECT_FALSE(otherProduct->wait(0ms));
    // Removes the three names this test used, so that a later run with the same process id does
    // not find them.
    NamedEvent::unlink(eventName);
    NamedEvent::unlink(nodeErrorEventName("MORV-A2", graphId));
    vaxo::platform::SharedMemory::unlink(nodeErrorRingName(graphId, client));
}

}  // namespace
