// Named channels between real processes: whole messages in order, the kernel's sender id,
// failing at once without a receiver, and a receiver that survives peers breaking the framing.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numeric>

#include "platform/ipc_channel.hpp"
#include "platform/user_folders.hpp"

namespace vaxo::platform {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// Gives each test its own runtime directory, so the channels opened here never meet those of the
// user's session or of a test process running in parallel.
class IpcChannel : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("ipc-channel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir_);
        // Replaces whatever the umask left with 0700, the mode the XDG specification demands of a
        // runtime directory.
        std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Uses the pid of the caller, so a forked child would build a different name than its parent;
    // tests that fork compute the name first and capture it.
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
        // Keeps a crash apart from an ordinary exit code: a body ended by SIGABRT (6) yields 106,
        // while one that returns 1 yields 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
    }

    std::filesystem::path dir_;
};

// Counts up from `seed` and wraps after 255, so pattern(4, 1) is 1, 2, 3, 4. Different seeds tell
// messages of equal size apart, and a lost or shifted byte breaks the comparison.
Bytes pattern(std::size_t size, std::uint8_t seed) {
    Bytes b(size);
    std::iota(b.begin(), b.end(), seed);
    return b;
}

TEST_F(IpcChannel, MessagesFromAnotherProcessArriveWholeAndInOrder) {
    // From an empty message up to 3 MiB. The sender runs in its own process so that the parent can
    // drain the channel while a large message is still being written.
    const std::size_t sizes[] = {0, 1, 32, 4096, 300 * 1024, 3 * 1024 * 1024};
    const std::string channel = name("whole");  // the child's pid differs
    const auto receiver = ChannelReceiver::open(channel);
    ASSERT_TRUE(receiver);
    // The receiver is already open at this point, so the child's first send cannot come too early
    // and get NoReceiver.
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
    // The index picks both the size and the seed, so a message out of turn fails on its length
    // before its contents even matter.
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
    // NoReceiver, not Failed: the sender can tell a missing receiver from one that does not read,
    // which the full-queue test below provokes.
    EXPECT_EQ(sendToChannel(name("nobody"), pattern(8, 0), 1000ms), ChannelSendResult::NoReceiver);
}

// All sends come from this one process, so whatever the sender keeps from the first send is stale
// after the reset. It must neither report Sent to a receiver that is gone nor stay stuck once a
// new one takes the name.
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

TEST_F(IpcChannel, TimedReceiveEndsWithoutMessage) {
    const auto receiver = ChannelReceiver::open(name("quiet"));
    ASSERT_TRUE(receiver);
    EXPECT_FALSE(receiver->receive(10ms));
}

TEST_F(IpcChannel, OneLiveReceiverPerNameButADeadOnesNameIsTakenOver) {
    const auto live = ChannelReceiver::open(name("held"));
    ASSERT_TRUE(live);
    // The second open comes from the same process, so being the owner of the live receiver does
    // not help.
    EXPECT_FALSE(ChannelReceiver::open(name("held")));

    // A receiver whose process died without closing leaves its socket file behind.
    const std::string orphan = name("orphan");
    // release() gives up the pointer without running the destructor, and the child then leaves
    // through _exit, so nothing closes the receiver in an orderly way. Exit status 0 only says
    // that the open succeeded.
    ASSERT_EQ(inChild([&] { return ChannelReceiver::open(orphan).release() != nullptr ? 0 : 1; }), 0);
    const auto heir = ChannelReceiver::open(orphan);
    ASSERT_TRUE(heir);
    ASSERT_EQ(sendToChannel(orphan, pattern(3, 0), 1000ms), ChannelSendResult::Sent);
    EXPECT_TRUE(heir->receive(1000ms));
}

TEST_F(IpcChannel, AnyNameStaysInsideTheRuntimeDirectory) {
    // Climbing out with "..", an absolute path, a name longer than both a file name (255 bytes)
    // and a socket address (108 bytes) can hold, and a space with a two-byte UTF-8 character. Each
    // must still carry a message, not merely open.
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
        // The runtime directory is itself an entry of `dir_`, and the only one allowed there.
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
        // The socket's file name contains the readable part of the channel name, which lets the
        // test find it and connect without going through sendToChannel.
        if (entry.path().filename().string().find("framing") != std::string::npos) {
            socketPath = entry.path().string();
        }
    }
    ASSERT_FALSE(socketPath.empty());
    struct RawCase {
        const char* what;
        Bytes bytes;
    };
    // A message is an 8-byte length followed by that many bytes. The first two cases announce too
    // much, the second by just one byte over the limit; the third promises 16 bytes and delivers
    // 3; the last ends after 3 bytes of the length itself.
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
        // Copies at most one byte less than the field holds; the zeroed address supplies the
        // terminating NUL.
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << c.what;
        ASSERT_EQ(::write(fd, c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
        ::close(fd);
        // The well-formed message must be the very next one received, which shows both that the
        // receiver still works and that nothing of the broken peer's bytes was delivered as a
        // message.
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
    // The bound of 64 sends, 64 MiB in all, ends the loop even if no send ever times out; `r`
    // would then still be Sent and the check below fails.
    for (int i = 0; i < 64 && r == ChannelSendResult::Sent; ++i) {
        r = sendToChannel(name("full"), big, 20ms);
    }
    EXPECT_EQ(r, ChannelSendResult::Failed);
    // The broken message is discarded; a fresh stream carries the next one, and everything
    // that arrives before it is a whole message.
    const Bytes small = pattern(10, 9);
    ASSERT_EQ(sendToChannel(name("full"), small, 1000ms), ChannelSendResult::Sent);
    // How many big messages got through depends on the buffer sizes, so the loop reads until the
    // small one turns up. A truncated big message fails the comparison, and a lost small one ends
    // the loop through the receive time-out.
    for (;;) {
        const auto m = receiver->receive(1000ms);
        ASSERT_TRUE(m);
        if (m->bytes == small) {
            break;
        }
        ASSERT_EQ(m->bytes, big);
    }
}

}  // namespace
}  // namespace vaxo::platform
