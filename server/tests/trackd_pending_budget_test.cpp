// Peers that hold partial messages on trackd's client channels: however many there are, the
// server keeps at most its pending budget of their bytes, and a healthy client is still served.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "platform/os/user_folders.hpp"
#include "server/viewcore_server.hpp"
#include "trackd_fixture.hpp"

namespace vaxo::zorq::trackd_test {
namespace {

using namespace std::chrono_literals;

// What the server may grow by beside the budget: the threads and channels of its clients and the
// allocator's rounding (more under the sanitizer). Without one budget for the process, the eight
// holders below would take 128 MiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kResidentSlack = 64u * 1024 * 1024;
#else
constexpr std::size_t kResidentSlack = 24u * 1024 * 1024;
#endif

// The sanitizer keeps freed blocks aside (256 MiB by default) instead of reusing them, so the
// partial messages of cut-off peers would count against the budget though the server freed them.
void reuseFreedBlocksInTheServer() {
#if defined(__SANITIZE_ADDRESS__)
    const char* options = std::getenv("ASAN_OPTIONS");
    std::string withoutQuarantine = options ? options : "";
    withoutQuarantine += ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    ::setenv("ASAN_OPTIONS", withoutQuarantine.c_str(), 1);
#endif
}

std::size_t peakResidentBytes(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string key; status >> key;) {
        if (key == "VmHWM:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// The socket of the server's channel for one client.
std::string clientChannelSocket(std::uint32_t processId, std::uint32_t threadId, std::uint8_t graphId) {
    const std::string channel =
        viewcore::MakeChannelName(viewcore::GetChannelBaseNames().server, processId, threadId, graphId);
    for (const auto& entry : std::filesystem::directory_iterator(platform::userRuntimeDirectory())) {
        if (entry.is_socket() && entry.path().filename().string().ends_with(channel)) {
            return entry.path().string();
        }
    }
    return {};
}

// Announces the largest message and sends all of it but its last byte; the descriptor stays
// open, so that the server has to hold what arrived or cut the peer off.
int holdPartialMessage(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    const timeval sendLimit{2, 0};  // a server that stopped reading does not hang the test
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
    const std::uint64_t announced = platform::kMaxChannelMessageSize;
    ::send(fd, &announced, sizeof announced, MSG_NOSIGNAL);
    const std::vector<std::uint8_t> chunk(1024 * 1024, 0x5a);
    for (std::uint64_t sent = 0; sent + chunk.size() < announced;) {
        const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
        if (n <= 0) break;  // cut off
        sent += static_cast<std::uint64_t>(n);
    }
    return fd;
}

class TrackdPendingBudget : public TrackdFixture {
protected:
    void SetUp() override {
        TrackdFixture::SetUp();
        viewcore::SetProductId(kProductId);
        viewcore::SetChannelBaseNames(kProductId);
    }
};

TEST_F(TrackdPendingBudget, ClientsHoldingPartialMessagesCannotGrowTheServerPastItsBudget) {
    reuseFreedBlocksInTheServer();
    const auto server = startTrackd();
    ASSERT_TRUE(server);
    constexpr int kHolders = 8;
    std::vector<std::unique_ptr<viewcore::ViewcoreClient>> clients;  // the holders, then a healthy one
    std::mutex clientsMutex;
    for (int i = 0; i <= kHolders; ++i) {
        auto client = std::make_unique<viewcore::ViewcoreClient>();
        std::int8_t connected = -1;
        for (int attempt = 0; attempt < kConnectAttempts && connected != 0; ++attempt) {
            connected = client->Connect(0, graphId());
        }
        ASSERT_EQ(connected, 0) << "client " << i;
        std::lock_guard lock(clientsMutex);
        clients.push_back(std::move(client));
    }
    std::vector<std::string> sockets;
    for (int i = 0; i < kHolders; ++i) {
        sockets.push_back(clientChannelSocket(clients[i]->clientProcessId(), clients[i]->clientThreadId(), graphId()));
        ASSERT_FALSE(sockets.back().empty()) << "holder " << i;
    }
    std::atomic<bool> keepGoing{true};
    std::thread keepAlive([&] {
        while (keepGoing) {
            {
                std::lock_guard lock(clientsMutex);
                for (const auto& client : clients) client->SendKeepAlive();
            }
            std::this_thread::sleep_for(20ms);
        }
    });

    const std::size_t before = peakResidentBytes(server->pid());
    std::vector<int> held;
    for (const std::string& socket : sockets) held.push_back(holdPartialMessage(socket));
    std::this_thread::sleep_for(200ms);  // the server reads what is still in flight
    const std::size_t grown = peakResidentBytes(server->pid()) - before;
    EXPECT_LT(grown, viewcore::kServerPendingBudget + kResidentSlack) << "grew by " << grown;

    char name[14];
    EXPECT_EQ(clients.back()->QueryGet("display-name", sizeof name, name), 0) << "the healthy client";
    for (const int fd : held) ::close(fd);
    keepGoing = false;
    keepAlive.join();
    for (const auto& client : clients) client->Disconnect();
    EXPECT_EQ(server->wait(kProgramBound), 0);
}

}  // namespace
}  // namespace vaxo::zorq::trackd_test
