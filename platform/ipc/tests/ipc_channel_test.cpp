// Named channels between real processes: whole messages in order, the kernel's sender id,
// failing at once without a receiver, and a receiver that survives peers breaking the framing.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <numeric>
#include <optional>
#include <thread>

#include "platform/ipc/ipc_channel.hpp"
#include "platform/os/user_folders.hpp"

namespace vaxo::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

class IpcChannel : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("ipc-channel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string name(const std::string& base) const { return base + ":" + std::to_string(::getpid()); }

    // Runs `body` in a child process and returns its exit status.
    template <typename Body>
    static int inChild(Body body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::_exit(body());
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    // Starts `body` in a child process that runs beside the test; waitChild collects its status.
    template <typename Body>
    static pid_t startChild(Body body) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::_exit(body());
        }
        return pid;
    }
    static int waitChild(pid_t pid) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::string socketPathOf(const std::string& part) const {
        for (const auto& entry : std::filesystem::directory_iterator(userRuntimeDirectory())) {
            if (entry.path().filename().string().find(part) != std::string::npos) {
                return entry.path().string();
            }
        }
        return {};
    }

    static int connectRaw(const std::string& socketPath) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    // Receives until `wanted` arrives or `limit` passes, so that the receiver keeps serving its
    // other peers meanwhile.
    static bool receivedWithin(ChannelReceiver& receiver, const Bytes& wanted, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            const auto m = receiver.receive(100ms);
            if (m && m->bytes == wanted) {
                return true;
            }
        }
        return false;
    }

    std::filesystem::path dir_;
};

Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

TEST_F(IpcChannel, MessagesFromAnotherProcessArriveWholeAndInOrder) {
    const std::size_t sizes[] = {0, 1, 32, 4096, 300 * 1024, 3 * 1024 * 1024};
    const std::string channel = name("whole");  // the child's pid differs
    const auto receiver = ChannelReceiver::open(channel);
    ASSERT_TRUE(receiver);
    const pid_t child = ::fork();
    if (child == 0) {
        for (std::size_t i = 0; i < std::size(sizes); ++i) {
            if (sendToChannel(channel, pattern(sizes[i], static_cast<std::uint8_t>(i)), 2000ms) !=
                ChannelSendResult::Sent) {
                ::_exit(1);
            }
        }
        ::_exit(0);
    }
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const auto m = receiver->receive(5000ms);
        ASSERT_TRUE(m) << "message " << i;
        EXPECT_EQ(m->bytes, pattern(sizes[i], static_cast<std::uint8_t>(i))) << "message " << i;
        EXPECT_EQ(m->senderPid, child);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(IpcChannel, SendWithoutReceiverFailsAtOnce) {
    EXPECT_EQ(sendToChannel(name("nobody"), pattern(8, 0), 1000ms), ChannelSendResult::NoReceiver);
}

TEST_F(IpcChannel, KeptConnectionFollowsTheReceiverThatReplacedIt) {
    auto first = ChannelReceiver::open(name("replaced"));
    ASSERT_TRUE(first);
    ASSERT_EQ(sendToChannel(name("replaced"), pattern(4, 1), 1000ms), ChannelSendResult::Sent);
    ASSERT_TRUE(first->receive(1000ms));
    first.reset();
    EXPECT_EQ(sendToChannel(name("replaced"), pattern(4, 2), 1000ms), ChannelSendResult::NoReceiver);

    const auto second = ChannelReceiver::open(name("replaced"));
    ASSERT_TRUE(second);
    ASSERT_EQ(sendToChannel(name("replaced"), pattern(4, 3), 1000ms), ChannelSendResult::Sent);
    const auto m = second->receive(1000ms);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bytes, pattern(4, 3));
}

// A kept connection that was silent past the receiver's limit is closed at the next wait; a
// message written on it just before that close is handed out by that wait, not held back until
// something else wakes the receiver (an untimed wait, as a server's connect loop makes, would
// never return).
TEST_F(IpcChannel, AMessageOnAConnectionClosedForSilenceIsHandedOutAtOnce) {
    const auto receiver = ChannelReceiver::open(name("salvaged"), {.silence = 100ms});
    ASSERT_TRUE(receiver);
    ASSERT_EQ(sendToChannel(name("salvaged"), pattern(4, 1), 1000ms), ChannelSendResult::Sent);
    ASSERT_TRUE(receiver->receive(1000ms));
    std::this_thread::sleep_for(300ms);  // past the limit while nobody waits
    ASSERT_EQ(sendToChannel(name("salvaged"), pattern(4, 2), 1000ms), ChannelSendResult::Sent);
    auto waiting = std::async(std::launch::async, [&] { return receiver->receive(); });
    const bool handedOut = waiting.wait_for(20s) == std::future_status::ready;
    if (!handedOut) receiver->interrupt();
    const auto m = waiting.get();
    ASSERT_TRUE(handedOut);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bytes, pattern(4, 2));
}

TEST_F(IpcChannel, TimedReceiveEndsWithoutMessage) {
    const auto receiver = ChannelReceiver::open(name("quiet"));
    ASSERT_TRUE(receiver);
    EXPECT_FALSE(receiver->receive(10ms));
}

// The owner of a receiving thread ends its untimed wait from another thread, with no message
// (whose delivery could fail) and no timed wait that would wake it now and then.
TEST_F(IpcChannel, AnInterruptEndsTheWaitingReceiveAndOnlyThatOne) {
    const std::string channel = name("interrupted");
    const auto receiver = ChannelReceiver::open(channel);
    ASSERT_TRUE(receiver);
    std::optional<ChannelMessage> received = ChannelMessage{};
    std::thread waiter([&] { received = receiver->receive(); });
    std::this_thread::sleep_for(20ms);  // most often the wait has begun; either order must end it
    receiver->interrupt();
    waiter.join();
    EXPECT_FALSE(received);

    // Consumed: the next wait takes messages again, also ones sent before it began.
    ASSERT_EQ(sendToChannel(channel, pattern(5, 1), 1000ms), ChannelSendResult::Sent);
    const auto m = receiver->receive();
    ASSERT_TRUE(m);
    EXPECT_EQ(m->bytes, pattern(5, 1));
    // An interrupt before the wait ends it just the same, the timed one too.
    receiver->interrupt();
    EXPECT_FALSE(receiver->receive(5000ms));
    EXPECT_FALSE(receiver->receive(10ms));
}

TEST_F(IpcChannel, OneLiveReceiverPerNameButADeadOnesNameIsTakenOver) {
    const auto live = ChannelReceiver::open(name("held"));
    ASSERT_TRUE(live);
    EXPECT_FALSE(ChannelReceiver::open(name("held")));

    // A receiver whose process died without closing leaves its socket file behind.
    const std::string orphan = name("orphan");
    ASSERT_EQ(inChild([&] { return ChannelReceiver::open(orphan).release() != nullptr ? 0 : 1; }), 0);
    const auto heir = ChannelReceiver::open(orphan);
    ASSERT_TRUE(heir);
    ASSERT_EQ(sendToChannel(orphan, pattern(3, 0), 1000ms), ChannelSendResult::Sent);
    EXPECT_TRUE(heir->receive(1000ms));
}

TEST_F(IpcChannel, AnyNameStaysInsideTheRuntimeDirectory) {
    const std::string names[] = {name("../../escape"), name("/absolute/path"), name(std::string(300, 'x')),
                                 name("with space and \xc3\xa9")};
    for (const std::string& n : names) {
        const auto receiver = ChannelReceiver::open(n);
        ASSERT_TRUE(receiver) << n;
        ASSERT_EQ(sendToChannel(n, pattern(5, 7), 1000ms), ChannelSendResult::Sent) << n;
        const auto m = receiver->receive(1000ms);
        ASSERT_TRUE(m) << n;
        EXPECT_EQ(m->bytes, pattern(5, 7));
    }
    // Nothing appeared beside the runtime directory, and inside it only channel sockets.
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path(), userRuntimeDirectory());
    }
    for (const auto& entry : std::filesystem::directory_iterator(userRuntimeDirectory())) {
        EXPECT_TRUE(entry.path().filename().string().starts_with("ch")) << entry.path();
    }
}

// A raw peer that announces an absurd length or stops mid-message loses its connection only.
TEST_F(IpcChannel, BrokenFramingFromOnePeerDoesNotDisturbOthers) {
    const auto receiver = ChannelReceiver::open(name("framing"));
    ASSERT_TRUE(receiver);
    const std::filesystem::path runtimeDir = userRuntimeDirectory();
    std::string socketPath;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir)) {
        if (entry.path().filename().string().find("framing") != std::string::npos) {
            socketPath = entry.path().string();
        }
    }
    ASSERT_FALSE(socketPath.empty());
    struct RawCase {
        const char* what;
        Bytes bytes;
    };
    const RawCase cases[] = {
        {"length 2^64-1", Bytes(8, 0xff)},
        {"length beyond the limit", [] {
             Bytes b(8, 0);
             const std::uint64_t n = kMaxChannelMessageSize + 1;
             std::memcpy(b.data(), &n, 8);
             return b;
         }()},
        {"message cut short", Bytes{16, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3}},
        {"prefix cut short", Bytes{4, 0, 0}},
    };
    for (const RawCase& c : cases) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.what;
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ::close(fd);
        ASSERT_EQ(sendToChannel(name("framing"), pattern(6, 4), 1000ms), ChannelSendResult::Sent) << c.what;
        const auto m = receiver->receive(1000ms);
        ASSERT_TRUE(m) << c.what;
        EXPECT_EQ(m->bytes, pattern(6, 4)) << c.what;
    }
}

TEST_F(IpcChannel, FullQueueMakesTheSendTimeOutNotHang) {
    const auto receiver = ChannelReceiver::open(name("full"));
    ASSERT_TRUE(receiver);
    // Nobody reads: the socket buffers fill and a send gives up after its time-out.
    const Bytes big = pattern(1024 * 1024, 0);
    ChannelSendResult r = ChannelSendResult::Sent;
    for (int i = 0; i < 64 && r == ChannelSendResult::Sent; ++i) {
        r = sendToChannel(name("full"), big, 20ms);
    }
    EXPECT_EQ(r, ChannelSendResult::Failed);
    // The broken message is discarded; a fresh stream carries the next one, and everything
    // that arrives before it is a whole message.
    const Bytes small = pattern(10, 9);
    ASSERT_EQ(sendToChannel(name("full"), small, 1000ms), ChannelSendResult::Sent);
    for (;;) {
        const auto m = receiver->receive(1000ms);
        ASSERT_TRUE(m);
        if (m->bytes == small) {
            break;
        }
        ASSERT_EQ(m->bytes, big);
    }
}

// More idle peers than the receiver's process has descriptors: it neither spins nor locks out
// a real sender, because the longest-silent peers make room and silent ones are closed.
TEST_F(IpcChannel, IdlePeersBeyondTheDescriptorLimitDoNotLockOutASender) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit lowered = saved;
    lowered.rlim_cur = 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const std::string channel = name("crowded");
    const auto receiver = ChannelReceiver::open(channel, {.silence = 300ms});
    ASSERT_TRUE(receiver);
    const std::string socketPath = socketPathOf("crowded");
    const pid_t crowd = startChild([&] {
        rlimit more = lowered;
        more.rlim_cur = std::min<rlim_t>(saved.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &more);
        std::vector<int> idle;
        for (int i = 0; i < 1100; ++i) {
            const int fd = connectRaw(socketPath);
            if (fd < 0) {
                return 1;
            }
            idle.push_back(fd);
        }
        // The receiver's queue of new peers may be full for a moment: try as a kept sender would.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            if (sendToChannel(channel, pattern(12, 9), 100ms) == ChannelSendResult::Sent) {
                break;
            }
            ::usleep(10000);
        }
        ::pause();  // the idle peers stay open until the test ends us
        return 0;
    });
    EXPECT_TRUE(receivedWithin(*receiver, pattern(12, 9), 20000ms));
    ::kill(crowd, SIGKILL);
    waitChild(crowd);
    ::setrlimit(RLIMIT_NOFILE, &saved);
}

std::size_t peakResidentBytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    std::size_t kilobytes = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> kilobytes;
            return kilobytes * 1024;
        }
    }
    return 0;
}

// What the process may grow by beside the budget; the sanitizer's quarantine of freed blocks
// adds to it. Without a budget the announcements below would take hundreds of MiB.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kResidentSlack = 64u * 1024 * 1024;
#else
constexpr std::size_t kResidentSlack = 16u * 1024 * 1024;
#endif

// Eight peers announce big messages and send nearly all of them: what the receiver holds stays
// within its budget, and a small message still gets through.
TEST_F(IpcChannel, BigAnnouncementsStayWithinThePendingBudget) {
    struct Case {
        const char* what;
        std::uint64_t announced;
    };
    // The largest message first: the peak that the second case grows from is the first one's.
    const Case cases[] = {{"the largest message", kMaxChannelMessageSize},
                          {"beyond the largest message", 64u * 1024 * 1024}};
    const ChannelLimits limits;
    for (const Case& c : cases) {
        const std::string channel = name("hungry");
        const auto receiver = ChannelReceiver::open(channel);
        ASSERT_TRUE(receiver) << c.what;
        const std::string socketPath = socketPathOf("hungry");
        const std::size_t peakBefore = peakResidentBytes();
        const pid_t peers = startChild([&] {
            std::vector<int> fds;
            const Bytes chunk(1024 * 1024, 0x5a);
            for (int peer = 0; peer < 8; ++peer) {
                const int fd = connectRaw(socketPath);
                Bytes prefix(8);
                std::memcpy(prefix.data(), &c.announced, 8);
                ::send(fd, prefix.data(), prefix.size(), MSG_NOSIGNAL);
                // All but the last byte, so that nothing ever completes.
                for (std::uint64_t sent = 0; sent + chunk.size() < c.announced;) {
                    const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                    if (n <= 0) {
                        break;  // cut off
                    }
                    sent += static_cast<std::uint64_t>(n);
                }
                fds.push_back(fd);
            }
            return sendToChannel(channel, pattern(7, 3), 10000ms) == ChannelSendResult::Sent ? 0 : 2;
        });
        EXPECT_TRUE(receivedWithin(*receiver, pattern(7, 3), 20000ms)) << c.what;
        EXPECT_EQ(waitChild(peers), 0) << c.what;
        const std::size_t grown = peakResidentBytes() - peakBefore;
        EXPECT_LT(grown, limits.pendingBudget + kResidentSlack) << c.what << ": grew by " << grown;
    }
}

}  // namespace
}  // namespace vaxo::platform
