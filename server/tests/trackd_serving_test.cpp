// A real trackd serving real client processes: Deviceless data reach the clients' buffers,
// queries are answered, the server ends by itself, and malformed frames do not disturb it.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include "middleware/buffer/buffer.hpp"
#include "middleware/graph/node_thread.hpp"
#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/runtime_message.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/records/head_pose.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "server/viewcore_server.hpp"
#include "trackd_fixture.hpp"

namespace vaxo::zorq::trackd_test {
namespace {

using namespace std::chrono_literals;
using viewcore::RuntimeMessageType;
using Bytes = std::vector<std::uint8_t>;

class TrackdServing : public TrackdFixture {
protected:
    // The first connect to a trackd just started.
    std::int8_t connectToNewServer(viewcore::ViewcoreClient& client, std::uint8_t exclusive) const {
        std::int8_t result = -1;
        for (int attempt = 0; attempt < kConnectAttempts && result != 0; ++attempt) {
            result = client.Connect(exclusive, graphId());
        }
        return result;
    }

    void SetUp() override {
        TrackdFixture::SetUp();
        viewcore::SetProductId(kProductId);
        viewcore::SetChannelBaseNames(kProductId);
    }

    static void expectSessionResults(const std::vector<std::string>& lines) {
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "display 3840 2160 193.622 344.218 0.785398");
        EXPECT_EQ(lines[1], "display-name sample-display 00");  // the two bytes after the name zeroed
        EXPECT_TRUE(lines[2].starts_with("pose ") && lines[2].ends_with(" 0.25 -0.5")) << lines[2];
        EXPECT_EQ(lines[3], "headpose-y 0.25");
        EXPECT_EQ(lines[4], "done");
    }
};

TEST_F(TrackdServing, SeveralClientsGetDataAndAnswersAndTheServerEndsAfterTheLast) {
    // The clients start first and keep trying to connect: a client process takes longer to
    // come up than the shortened wait for a first client allows. They leave one after another.
    const int holdMs[] = {0, 200, 400};
    std::vector<std::unique_ptr<platform::ChildProcess>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(startClient("client" + std::to_string(i), holdMs[i], 0.1f * static_cast<float>(i + 1), 3));
        ASSERT_TRUE(clients.back());
    }
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(clients[i]->wait(kProgramBound), 0) << "client " << i;
        expectSessionResults(resultLines("client" + std::to_string(i)));
    }
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

TEST_F(TrackdServing, ServerWithoutClientsEndsByItself) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

// The test process plays a client that talks raw frames, beside a well-behaved client process.
class RawClient {
public:
    RawClient(std::uint8_t graphId) : graphId_(graphId) {
        pid_ = static_cast<std::uint32_t>(platform::currentProcessId());
        tid_ = static_cast<std::uint32_t>(platform::currentThreadId());
    }

    bool connect() {
        const auto names = viewcore::GetChannelBaseNames();
        const auto ack = platform::ChannelReceiver::open(viewcore::MakeChannelName(names.clientAck, pid_, tid_, graphId_));
        const std::uint8_t notExclusive = 0;
        if (!ack || !sendRaw(connectChannel(), message(RuntimeMessageType::Connect, &notExclusive, 1))) {
            return false;
        }
        const auto answer = ack->receive(kProgramBound);
        return answer && viewcore::parseRuntimeMessage(answer->bytes).type == RuntimeMessageType::Accepted;
    }

    Bytes message(RuntimeMessageType type, const void* payload, std::size_t size) const {
        return viewcore::BuildRuntimeMessage(type, pid_, tid_, size, payload);
    }

    std::string connectChannel() const {
        return viewcore::MakeChannelName(viewcore::GetChannelBaseNames().server, 0, 0, graphId_);
    }
    std::string clientChannel() const {
        return viewcore::MakeChannelName(viewcore::GetChannelBaseNames().server, pid_, tid_, graphId_);
    }

    static bool sendRaw(const std::string& channel, const Bytes& block) {
        for (int attempt = 0; attempt < 500; ++attempt) {
            if (platform::sendToChannel(channel, block, 100ms) == platform::ChannelSendResult::Sent) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Keep-alives from another thread, so that the server keeps this connection while the
    // well-behaved client runs.
    void keepAliveWhile(const std::atomic<bool>& go) {
        while (go) {
            sendRaw(clientChannel(), message(RuntimeMessageType::KeepAlive, nullptr, 0));
            std::this_thread::sleep_for(10ms);
        }
    }

private:
    std::uint8_t graphId_;
    std::uint32_t pid_ = 0;
    std::uint32_t tid_ = 0;
};

template <typename T>
void put(Bytes& b, std::size_t offset, T value) {
    std::memcpy(b.data() + offset, &value, sizeof value);
}

TEST_F(TrackdServing, MalformedFramesAreDroppedAndTheServerStillServes) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    RawClient raw(graphId());
    ASSERT_TRUE(raw.connect());

    const Bytes goodSet = viewcore::buildSetQuery("stub-head-pose", Bytes(28, 0));
    Bytes hugePayload = raw.message(RuntimeMessageType::Data, goodSet.data(), goodSet.size());
    put<std::uint64_t>(hugePayload, 16, ~0ull);
    Bytes keyBeyond = goodSet;
    put<std::uint64_t>(keyBeyond, 8, 1000);
    Bytes valueHuge = goodSet;
    put<std::uint64_t>(valueHuge, 16, ~0ull);
    Bytes unknownType = raw.message(RuntimeMessageType::KeepAlive, nullptr, 0);
    put<std::uint32_t>(unknownType, 0, 77);
    Bytes unknownKind = goodSet;
    unknownKind[0] = 9;
    Bytes badList = viewcore::buildOutputDataListQuery({"DisplaySpec", "HeadPose"});
    put<std::uint64_t>(badList, 24 + 16, 5);  // count says 5 names
    const auto data = [&](const Bytes& frame) { return raw.message(RuntimeMessageType::Data, frame.data(), frame.size()); };
    const struct {
        const char* what;
        bool toConnectChannel;
        Bytes block;
    } cases[] = {
        {"truncated header", false, Bytes(12, 1)},
        {"truncated header on the connect channel", true, Bytes(20, 0)},
        {"payloadSize 2^64-1", false, hugePayload},
        {"payloadSize 2^64-1 on the connect channel", true, hugePayload},
        {"key length beyond the payload", false, data(keyBeyond)},
        {"value length 2^64-1", false, data(valueHuge)},
        {"unknown message type", false, unknownType},
        {"unknown message type on the connect channel", true, unknownType},
        {"unknown query kind", false, data(unknownKind)},
        {"set value of the wrong size", false, data(viewcore::buildSetQuery("stub-head-pose", Bytes(3, 0)))},
        {"get answer of 2^64-1 bytes", false, data(viewcore::buildGetQuery("display-name", ~0ull))},
        {"data list with a wrong count", false, data(badList)},
        {"connect without its byte", true, raw.message(RuntimeMessageType::Connect, nullptr, 0)},
        // Headers that name another process than the kernel says sent them.
        {"connect for another process", true, viewcore::BuildRuntimeMessage(RuntimeMessageType::Connect, 1, 1, 1, "\0")},
        {"data for another process", false,
         viewcore::BuildRuntimeMessage(RuntimeMessageType::Data, 1, 1, goodSet.size(), goodSet.data())},
        {"stop from a client", false, raw.message(RuntimeMessageType::Stop, nullptr, 0)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(RawClient::sendRaw(c.toConnectChannel ? raw.connectChannel() : raw.clientChannel(), c.block))
            << c.what;
    }

    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] { raw.keepAliveWhile(keepGoing); });
    const auto client = startClient("after-garbage", 0, 0.5f, 1);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->wait(kProgramBound), 0);
    keepGoing = false;
    keepAlive.join();
    expectSessionResults(resultLines("after-garbage"));

    ASSERT_TRUE(RawClient::sendRaw(raw.clientChannel(), raw.message(RuntimeMessageType::Disconnection, nullptr, 0)));
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

TEST_F(TrackdServing, AnOwnerWhoseConnectionEndedNoLongerBlocksExclusiveConnects) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient plain;
    ASSERT_EQ(connectToNewServer(plain, 0), 0);
    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] {
        while (keepGoing && plain.SendKeepAlive() == 0) {
            std::this_thread::sleep_for(5ms);
        }
    });
    auto owner = std::make_unique<viewcore::ViewcoreClient>();
    ASSERT_EQ(owner->Connect(1, graphId()), 0);
    viewcore::ViewcoreClient second;
    EXPECT_EQ(second.Connect(1, graphId()), -1);
    EXPECT_FALSE(second.isConnected());

    // The owner falls silent; once the server has dropped it, the exclusive connect succeeds.
    int result = -1;
    for (int attempt = 0; attempt < 400 && result != 0; ++attempt) {
        std::this_thread::sleep_for(25ms);
        result = second.Connect(1, graphId());
    }
    EXPECT_EQ(result, 0);
    keepGoing = false;
    keepAlive.join();
    second.Disconnect();
    plain.Disconnect();
    owner.reset();
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

TEST_F(TrackdServing, AnErrorRecordInTheWatchedRingEndsTheServerAWarningDoesNot) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient client;
    ASSERT_EQ(connectToNewServer(client, 0), 0);
    // The first client's data make its ring the watched one.
    const auto ring = middleware::NodeErrorRingView::open(graphId(), client.clientProcessId());
    ASSERT_TRUE(ring);
    ring->init();
    const Bytes list = viewcore::buildOutputDataListQuery({"DisplaySpec"});
    ASSERT_EQ(client.SendData(list.data(), list.size()), 0);

    using middleware::NodeResult;
    using xr_recognizer_node_if::NodeStatus;
    char name[14];
    // Answered after the list on the same client thread: the nodes are active (and have set
    // up the ring) before anything is pushed.
    ASSERT_EQ(client.QueryGet("display-name", sizeof name, name), 0);
    ring->push(NodeResult(NodeStatus::NotYet, 1, "[test] only a warning"));
    for (int i = 0; i < 20; ++i) {  // several serve-loop turns see the warning
        ASSERT_EQ(client.QueryGet("display-name", sizeof name, name), 0);
        ASSERT_EQ(client.SendKeepAlive(), 0);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(std::string(name, sizeof name), "sample-display");

    ring->push(NodeResult(NodeStatus::Error, -1, "[test] fatal"));
    EXPECT_EQ(server->wait(kProgramBound), 0);
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(ring->count(), 2);  // the server looked at a copy; the client still sees both
}

// The ring of a client that joined later is watched as well, and what a client pushes about
// its own connection concerns it alone: only a node's error ends the graph.
TEST_F(TrackdServing, EveryClientsRingIsWatchedAndAClientsOwnErrorsConcernItAlone) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    const auto first = startClient("first", 15000, 0.1f, 1);
    ASSERT_TRUE(first);
    // The first client has sent its data list once it has read the records and asked its queries.
    for (int i = 0; i < 2000 && resultLines("first").size() < 3; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_GE(resultLines("first").size(), 3u);

    viewcore::ViewcoreClient second;
    ASSERT_EQ(second.Connect(0, graphId()), 0);
    const auto ring = middleware::NodeErrorRingView::open(graphId(), second.clientProcessId());
    ASSERT_TRUE(ring);
    char name[14];
    ASSERT_EQ(second.QueryGet("display-name", sizeof name, name), 0);  // its data: the server maps its ring

    using middleware::NodeResult;
    using xr_recognizer_node_if::NodeStatus;
    ring->push(NodeResult(NodeStatus::Error, -10004, "[test] this client lost its connection"));
    ring->push(NodeResult(NodeStatus::Error, -10002, "[test] this client could not connect"));
    for (int i = 0; i < 20; ++i) {  // several serve-loop turns see them
        ASSERT_EQ(second.QueryGet("display-name", sizeof name, name), 0) << "turn " << i;
        ASSERT_EQ(second.SendKeepAlive(), 0);
        std::this_thread::sleep_for(5ms);
    }

    ring->push(NodeResult(NodeStatus::Error, -1, "[test] a node failed"));
    EXPECT_EQ(server->wait(kProgramBound), 0);
    EXPECT_NE(first->wait(kProgramBound), 0) << "the first client kept a server that had ended";
}

// A node that fails a query fails that query alone: the asker hears of it, and the server
// serves the asker and every other client on.
TEST_F(TrackdServing, ANodeFailingAQueryFailsOnlyThatQuery) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient asker;
    ASSERT_EQ(connectToNewServer(asker, 0), 0);
    const Bytes list = viewcore::buildOutputDataListQuery({"DisplaySpec"});
    ASSERT_EQ(asker.SendData(list.data(), list.size()), 0);
    char tooSmall[3];  // the display node needs room for its 14 characters
    EXPECT_NE(asker.QueryGet("display-name", sizeof tooSmall, tooSmall), 0) << "the failed get was answered";

    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] {
        while (keepGoing && asker.SendKeepAlive() == 0) std::this_thread::sleep_for(5ms);
    });
    const auto other = startClient("other", 0, 0.5f, 1);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->wait(kProgramBound), 0);
    expectSessionResults(resultLines("other"));
    keepGoing = false;
    keepAlive.join();
    char name[14];
    EXPECT_EQ(asker.QueryGet("display-name", sizeof name, name), 0);
    EXPECT_EQ(std::string(name, sizeof name), "sample-display");
    asker.Disconnect();
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

// The server serves a bounded number of clients: one more is refused, and once one has left
// the next is taken again.
TEST_F(TrackdServing, ConnectsBeyondTheServedClientsAreRefused) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    std::vector<std::unique_ptr<viewcore::ViewcoreClient>> clients;
    clients.push_back(std::make_unique<viewcore::ViewcoreClient>());
    ASSERT_EQ(connectToNewServer(*clients.back(), 0), 0);
    std::mutex clientsMutex;
    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] {
        while (keepGoing) {
            {
                std::lock_guard lock(clientsMutex);
                for (const auto& client : clients) {
                    if (client->isConnected()) client->SendKeepAlive();
                }
            }
            std::this_thread::sleep_for(20ms);
        }
    });
    for (std::size_t i = 1; i < viewcore::kMaxServedClients; ++i) {
        auto client = std::make_unique<viewcore::ViewcoreClient>();
        ASSERT_EQ(client->Connect(0, graphId()), 0) << "client " << i;
        std::lock_guard lock(clientsMutex);
        clients.push_back(std::move(client));
    }
    viewcore::ViewcoreClient oneTooMany;
    EXPECT_EQ(oneTooMany.Connect(0, graphId()), -1);
    {
        std::lock_guard lock(clientsMutex);
        clients.front()->Disconnect();
    }
    int result = -1;
    for (int attempt = 0; attempt < 100 && result != 0; ++attempt) {
        std::this_thread::sleep_for(10ms);  // until the server has seen the client leave
        result = oneTooMany.Connect(0, graphId());
    }
    EXPECT_EQ(result, 0);
    keepGoing = false;
    keepAlive.join();
    oneTooMany.Disconnect();
    for (const auto& client : clients) client->Disconnect();
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

std::size_t openDescriptors(int pid) {
    const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(fds), {}));
}

// Clients come and go, each asking a few gets and leaving with one still unanswered: what the
// server opened for their answers ends with each of them.
TEST_F(TrackdServing, AnswerChannelsEndWithTheirConnections) {
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient anchor;  // keeps the server up between the others
    ASSERT_EQ(connectToNewServer(anchor, 0), 0);
    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] {
        while (keepGoing && anchor.SendKeepAlive() == 0) {
            std::this_thread::sleep_for(5ms);
        }
    });
    const Bytes unanswered = viewcore::buildGetQuery("display-name", 14);
    auto round = [&] {
        viewcore::ViewcoreClient client;
        ASSERT_EQ(client.Connect(0, graphId()), 0);
        char name[14];
        for (int query = 0; query < 9; ++query) {
            ASSERT_EQ(client.QueryGet("display-name", sizeof name, name), 0);
        }
        ASSERT_EQ(client.SendData(unanswered.data(), unanswered.size()), 0);
        client.Disconnect();  // while the server answers the last get
    };
    constexpr int kRounds = 100;  // 1,000 gets
    std::size_t warm = 0;
    for (int r = 0; r < kRounds; ++r) {
        round();
        if (r == 9) {
            std::this_thread::sleep_for(200ms);
            warm = openDescriptors(server->pid());
        }
    }
    std::this_thread::sleep_for(200ms);  // the last client threads end
    EXPECT_LE(openDescriptors(server->pid()), warm + 4) << "descriptors grew with the connections";
    keepGoing = false;
    keepAlive.join();
    anchor.Disconnect();
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

// Serves one client that asks for the head pose, with keep-alives, until it is stopped.
class HeadPoseClient {
public:
    HeadPoseClient(std::uint8_t graphId, int attempts) {
        for (int attempt = 0; attempt < attempts && !client_.isConnected(); ++attempt) {
            client_.Connect(0, graphId);
        }
        const Bytes list = viewcore::buildOutputDataListQuery({"HeadPose"});
        ok_ = client_.isConnected() && client_.SendData(list.data(), list.size()) == 0;
        keepAlive_ = std::thread([this] {
            while (keepGoing_ && client_.SendKeepAlive() == 0) {
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    ~HeadPoseClient() {
        keepGoing_ = false;
        keepAlive_.join();
        client_.Disconnect();
    }
    bool ok() const { return ok_; }
    bool setHeadX(float x) {
        const float pose[7] = {0.0f, 0.0f, 0.0f, 1.0f, x, 0.3f, -0.3f};
        const Bytes set = viewcore::buildSetQuery(
            "stub-head-pose", std::span(reinterpret_cast<const std::uint8_t*>(pose), sizeof pose));
        return client_.SendData(set.data(), set.size()) == 0;
    }

private:
    viewcore::ViewcoreClient client_;
    bool ok_ = false;
    std::atomic<bool> keepGoing_{true};
    std::thread keepAlive_;
};

TEST_F(TrackdServing, ANewServerEmptiesTheRingsOfAKilledOne) {
    // This reader joins while the first server lives, as a session would: nothing marks the
    // server's records as stale for it.
    middleware::Buffer reader(middleware::bufferMappingName("HeadPose", graphId()));
    ASSERT_EQ(reader.create(0, sizeof(head_pose::HeadPose), 128, "Shared"), 0);
    auto headX = [&](std::uint64_t time) -> std::optional<float> {
        head_pose::HeadPose pose;
        if (reader.readDataByTime(reinterpret_cast<std::uint8_t*>(&pose), time, nullptr) != 0) return std::nullopt;
        return pose.views[0].position[0];
    };
    auto waitFor = [](auto done) {
        for (int step = 0; step < 2000 && !done(); ++step) std::this_thread::sleep_for(5ms);
        return done();
    };
    constexpr float kFirstServerX = 0.77f;
    {
        const auto first = startTrackd();
        ASSERT_TRUE(first);
        HeadPoseClient client(graphId(), kConnectAttempts);
        ASSERT_TRUE(client.ok());
        // The stub writes a record per setting: set until the ring has come round to slot 0 with
        // the pose, when every slot holds it.
        ASSERT_TRUE(waitFor([&] { return client.setHeadX(kFirstServerX) && headX(0) == kFirstServerX; }));
        first->kill(SIGKILL);
        ASSERT_EQ(first->wait(kProgramBound), 128 + SIGKILL);
    }
    ASSERT_EQ(headX(middleware::kNewestTime), kFirstServerX) << "the killed server's records are still in the ring";

    const auto second = startTrackd();
    ASSERT_TRUE(second);
    {
        HeadPoseClient client(graphId(), kConnectAttempts);
        ASSERT_TRUE(client.ok());
        ASSERT_TRUE(waitFor([&] { return headX(middleware::kNewestTime) == 0.0f; })) << "the new server's default pose";
        EXPECT_NE(headX(0), kFirstServerX) << "slot 0 kept a record of the killed server";
    }
    EXPECT_EQ(second->wait(kProgramBound), 0);
}

}  // namespace
}  // namespace vaxo::zorq::trackd_test
