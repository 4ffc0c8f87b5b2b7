// The two IPC endpoints against each other: handshake, data delivery, get answers, the
// exclusive-owner rule, silence, and shut-down.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/os/process.hpp"
#include "server/viewcore_server.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Silence limit 5000 ms at 20 % is 1000 ms.
constexpr char kWaitScalePercent[] = "20";

struct ReceivedData {
    std::uint32_t processId;
    std::uint32_t threadId;
    Bytes payload;
};

class ViewcoreEndpoints : public ::testing::Test {
protected:
    void SetUp() override {
        const int pid = platform::currentProcessId();
        dir_ = std::filesystem::temp_directory_path() / ("endpoints-" + std::to_string(pid));
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
        ::setenv("ORVANE_WAIT_SCALE_PERCENT", kWaitScalePercent, 1);
        SetProductId("Deviceless");
        server_ = std::make_unique<ViewcoreServer>();
        ASSERT_EQ(server_->Startup(kGraphId, [this](std::uint32_t pid, std::uint32_t tid, const std::uint8_t* p,
                                                    std::uint64_t n) { onData(pid, tid, Bytes(p, p + n)); }),
                  0);
    }
    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Answers gets the way trackd does: the key's text, repeated to the asked length.
    void onData(std::uint32_t pid, std::uint32_t tid, Bytes payload) {
        const ParsedQuery q = parseQueryFrame(payload);
        if (q.ok() && q.kind == QueryKind::Get && answerGets_) {
            if (q.key == "fails") {
                server_->SendQueryFailure(pid, tid, std::string(q.key));
            } else if (q.key != "never") {
                Bytes answer(q.key == "long" ? q.answerLength + 1 : q.answerLength);  // one byte too many
                for (std::size_t i = 0; i < answer.size(); ++i) {
                    answer[i] = static_cast<std::uint8_t>(q.key[i % q.key.size()]);
                }
                server_->SendData(pid, tid, std::string(q.key), answer.size(), answer.data());
            }
        }
        std::lock_guard lock(mutex_);
        received_.push_back({pid, tid, std::move(payload)});
        changed_.notify_all();
    }

    bool waitForReceived(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 5s, [&] { return received_.size() >= n; });
    }

    // Polls `condition` for up to 5 s: for states that follow a scaled wait.
    template <typename Condition>
    static bool eventually(Condition condition) {
        for (int i = 0; i < 500; ++i) {
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return condition();
    }

    static constexpr std::int32_t kGraphId = 3;
    std::filesystem::path dir_;
    std::unique_ptr<ViewcoreServer> server_;
    bool answerGets_ = true;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedData> received_;
};

TEST_F(ViewcoreEndpoints, DataReachesTheCallbackWithTheClientsIds) {
    ViewcoreClient client;
    ASSERT_EQ(client.Connect(0, kGraphId), 0);
    EXPECT_TRUE(client.isConnected());
    const Bytes frame = buildSetQuery("stub-head-pose", Bytes(28, 5));
    ASSERT_EQ(client.SendData(frame.data(), frame.size()), 0);
    ASSERT_TRUE(waitForReceived(1));
    std::lock_guard lock(mutex_);
    EXPECT_EQ(received_[0].processId, client.clientProcessId());
    EXPECT_EQ(received_[0].threadId, client.clientThreadId());
    EXPECT_EQ(received_[0].payload, frame);
    EXPECT_TRUE(server_->ClientExists(0, 0));
}

TEST_F(ViewcoreEndpoints, GetAnswers) {
    ViewcoreClient client;
    ASSERT_EQ(client.Connect(0, kGraphId), 0);
    struct Case {
        const char* key;
        std::uint64_t length;
        int result;
        std::string expected;  // buffer content after the call; the buffer starts as '#'
    };
    const Case cases[] = {
        {"display-name", 16, 0, "display-namedisp"},
        {"ab", 5, 0, "ababa"},
        {"long", 6, 0, std::string(6, '\0')},  // the answer does not fit: zeros
        {"fails", 4, -1, "####"},
    };
    for (const Case& c : cases) {
        std::string buffer(c.length, '#');
        EXPECT_EQ(client.QueryGet(c.key, c.length, buffer.data()), c.result) << c.key;
        EXPECT_EQ(buffer, c.expected) << c.key;
    }
    // The two-step form: the answer channel opens after the frame went out.
    const Bytes frame = buildGetQuery("late", 4);
    answerGets_ = true;
    ASSERT_EQ(client.SendData(frame.data(), frame.size()), 0);
    char late[5] = "####";
    EXPECT_EQ(client.RecvData("late", 5, late), 0);
    EXPECT_STREQ(late, "late");
}

TEST_F(ViewcoreEndpoints, OneExclusiveOwnerBesideAnyNumberOfOthers) {
    ViewcoreClient plain1, plain2, owner, second;
    ASSERT_EQ(plain1.Connect(0, kGraphId), 0);
    ASSERT_EQ(owner.Connect(1, kGraphId), 0);
    // The owner must not fall silent here, however slowly the rest runs.
    std::atomic<bool> keep{true};
    std::thread keeper([&] {
        while (keep && owner.SendKeepAlive() == 0) {
            std::this_thread::sleep_for(5ms);
        }
    });
    EXPECT_EQ(plain2.Connect(0, kGraphId), 0);
    EXPECT_EQ(second.Connect(1, kGraphId), -1);
    EXPECT_FALSE(second.isConnected());
    keep = false;
    keeper.join();
    owner.Disconnect();
    EXPECT_TRUE(eventually([&] { return second.Connect(1, kGraphId) == 0; }));
}

TEST_F(ViewcoreEndpoints, SilentClientsAreDroppedAndOwnershipWithThem) {
    EXPECT_FALSE(server_->ClientExists(3, 1));
    ViewcoreClient owner, second;
    ASSERT_EQ(owner.Connect(1, kGraphId), 0);
    EXPECT_TRUE(server_->ClientExists(0, 0));
    EXPECT_EQ(second.Connect(1, kGraphId), -1);
    // No keep-alive from the owner: after the silence limit it is gone, and so is its claim.
    EXPECT_TRUE(eventually([&] { return !server_->ClientExists(0, 0); }));
    EXPECT_EQ(second.Connect(1, kGraphId), 0);
}

TEST_F(ViewcoreEndpoints, ShutdownTellsEveryClient) {
    ViewcoreClient a, b;
    ASSERT_EQ(a.Connect(0, kGraphId), 0);
    ASSERT_EQ(b.Connect(0, kGraphId), 0);
    server_->Shutdown();
    EXPECT_FALSE(server_->ClientExists(0, 0));
    EXPECT_TRUE(eventually([&] { return !a.isConnected() && !b.isConnected(); }));
    EXPECT_EQ(a.SendKeepAlive(), -1);
}

TEST_F(ViewcoreEndpoints, ShutdownEndsWhenItsStopNoticeCannotBeDelivered) {
    // The channels' folder is removed under the running server, so the notice that wakes its
    // connect thread has nowhere to go.
    std::filesystem::remove_all(dir_ / "orvane");
    auto done = std::async(std::launch::async, [&] { server_->Shutdown(); });
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
}

TEST_F(ViewcoreEndpoints, UnansweredGetEndsWhenTheServerGoes) {
    ViewcoreClient client;
    ASSERT_EQ(client.Connect(0, kGraphId), 0);
    std::thread stopper([&] {
        waitForReceived(1);
        server_->Shutdown();
    });
    char buffer[4];
    EXPECT_EQ(client.QueryGet("never", sizeof buffer, buffer), -1);
    stopper.join();
}

// Clients that asked to connect and ended before taking the answer must not hold up the next
// one: each used to keep the connect thread for the whole send budget.
TEST_F(ViewcoreEndpoints, ConnectsOfEndedClientsDoNotDelayALiveOne) {
    for (int i = 0; i < 5; ++i) {
        auto dead = platform::ChildProcess::start(TEST_CLIENT_PATH, {"connect-and-die", std::to_string(kGraphId)});
        ASSERT_TRUE(dead);
        ASSERT_EQ(dead->wait(5s), 0);
    }
    const auto start = std::chrono::steady_clock::now();
    ViewcoreClient client;
    ASSERT_EQ(client.Connect(0, kGraphId), 0);
    // Five budgets of 1000 ms (at this scale) before the mend; a live connect takes milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(eventually([&] { return server_->ClientExists(0, 0); }));
}

TEST_F(ViewcoreEndpoints, ASecondServerForTheSameGraphIdIsRefused) {
    ViewcoreServer other;
    EXPECT_EQ(other.Startup(kGraphId, {}), -1);
}

TEST_F(ViewcoreEndpoints, TheFirstDataOfAClientThatWasWaitingForTheServerIsDelivered) {
    // The client connects while the server starts and sends its data list the moment it is
    // acknowledged: nothing it sends may arrive before the server can take it.
    constexpr std::int32_t kStartingGraphId = kGraphId + 1;
    const Bytes frame = buildOutputDataListQuery({"HeadPose"});
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> delivered{0};
        ViewcoreClient client;
        std::thread connecting([&] {
            for (int attempt = 0; attempt < 10; ++attempt) {
                if (client.Connect(0, kStartingGraphId) == 0) {
                    client.SendData(frame.data(), frame.size());
                    return;
                }
            }
        });
        ViewcoreServer starting;
        const bool started = starting.Startup(kStartingGraphId, [&](std::uint32_t, std::uint32_t, const std::uint8_t* p,
                                                                     std::uint64_t n) {
            if (Bytes(p, p + n) == frame) ++delivered;
        }) == 0;
        connecting.join();
        ASSERT_TRUE(started);
        EXPECT_TRUE(eventually([&] { return delivered.load() == 1; }));
        client.Disconnect();
    }
}

}  // namespace
}  // namespace vaxo::zorq::viewcore
