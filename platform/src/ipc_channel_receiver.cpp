// Receiving end: a listening AF_UNIX stream socket; each accepted sender is one connection
// whose byte stream is cut into length-prefixed messages.
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "ipc_channel_socket.hpp"
#include "platform/ipc_channel.hpp"

namespace vaxo::platform {
namespace {

using channel_detail::kLengthPrefixSize;

// A plain record that does not close its descriptor: whoever removes a Connection from the list
// must close fd first.
struct Connection {
    int fd = -1;
    int pid = 0;
    std::vector<std::uint8_t> pending;  // bytes of a message not yet complete
};

// True when a live receiver answers at `address`.
bool receiverAnswers(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The connect succeeds as soon as the kernel queues it on a listening socket, so the other
    // receiver need not be inside receive() at that moment. It later sees an empty stream that
    // ends and drops it.
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

// All socket work happens inside the receive calls; there is no background thread and no lock, so
// calls on one receiver must not overlap. Bytes go from a connection's pending buffer through
// cutMessages into ready_, and receiveUntil hands them out from there.
class SocketReceiver final : public ChannelReceiver {
public:
    SocketReceiver(std::string name, int listenFd, const sockaddr_un& address, ino_t inode)
        : name_(std::move(name)), listenFd_(listenFd), address_(address), inode_(inode) {}

    ~SocketReceiver() override {
        for (Connection& c : connections_) {
            ::close(c.fd);
        }
        // Remove the name only while it is still ours: a later receiver may have replaced it.
        struct stat st{};
        if (::stat(address_.sun_path, &st) == 0 && st.st_ino == inode_) {
            ::unlink(address_.sun_path);
        }
        ::close(listenFd_);
    }

    ChannelMessage receive() override { return *receiveUntil(std::nullopt); }

    std::optional<ChannelMessage> receive(std::chrono::milliseconds timeout) override {
        return receiveUntil(std::chrono::steady_clock::now() + timeout);
    }

    const std::string& name() const override { return name_; }

private:
    std::optional<ChannelMessage> receiveUntil(
        std::optional<std::chrono::steady_clock::time_point> deadline) {
        for (;;) {
            // Queued messages are handed out before the clock is looked at, so one that is already
            // cut is returned even when the deadline has passed. A zero timeout therefore takes
            // from the queue without polling the sockets.
            if (!ready_.empty()) {
                ChannelMessage m = std::move(ready_.front());
                ready_.pop_front();
                return m;
            }
            int waitMs = -1;
            if (deadline) {
                // Rounded up so that 0.3 ms left becomes a 1 ms wait; rounded down it would be 0
                // and end the wait early.
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                    *deadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    return std::nullopt;
                }
                // poll takes an int, so one wait is capped at 2^30 ms, about 12 days. A longer
                // deadline still holds because the loop works out the rest again.
                waitMs = static_cast<int>(std::min<long long>(left.count(), 1 << 30));
            }
            std::vector<pollfd> fds;
            fds.reserve(connections_.size() + 1);
            // The listener has index 0, so connection k sits at index k + 1. The list is rebuilt
            // each round because connections come and go.
            fds.push_back({listenFd_, POLLIN, 0});
            for (const Connection& c : connections_) {
                fds.push_back({c.fd, POLLIN, 0});
            }
            const int n = ::poll(fds.data(), fds.size(), waitMs);
            if (n < 0 && errno != EINTR) {
                return std::nullopt;
            }
            // A timeout or a signal goes back to the top, where the deadline decides whether to
            // wait again.
            if (n <= 0) {
                continue;
            }
            // Connections first: their indexes must match `fds` before accepting adds more.
            for (std::size_t i = fds.size() - 1; i >= 1; --i) {
                // Going backwards keeps the remaining indexes valid: erasing connection 1 of 0, 1,
                // 2 moves only connection 2, which has been handled. Any event counts, not just
                // POLLIN, so a hang-up is also read to its end and removed.
                if (fds[i].revents != 0 && !readFrom(connections_[i - 1])) {
                    ::close(connections_[i - 1].fd);
                    connections_.erase(connections_.begin() + static_cast<long>(i - 1));
                }
            }
            // One sender is accepted per round; others stay in the accept queue and make the next
            // poll return at once.
            if (fds[0].revents & POLLIN) {
                acceptSender();
            }
        }
    }

    void acceptSender() {
        // Non-blocking, so that readFrom can read until nothing is left without stalling the other
        // connections.
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // The directory is private already; the credential check keeps it so if it is not.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        connections_.push_back({fd, static_cast<int>(cred.pid), {}});
    }

    // Reads what is there; false when the connection ended or broke its framing.
    bool readFrom(Connection& c) {
        std::uint8_t chunk[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
            // The sender has closed. An unfinished message goes away with the connection, while
            // those already cut stay in ready_.
            if (got == 0) {
                return false;
            }
            if (got < 0) {
                // Nothing to read now or a signal keeps the connection, and poll reports it again
                // when there is data; other errors end it.
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
            c.pending.insert(c.pending.end(), chunk, chunk + got);
            if (!cutMessages(c)) {
                return false;
            }
            // A short read means the socket was drained; a full chunk may have more behind it.
            if (static_cast<std::size_t>(got) < sizeof chunk) {
                return true;
            }
        }
    }

    bool cutMessages(Connection& c) {
        std::size_t at = 0;
        while (c.pending.size() - at >= kLengthPrefixSize) {
            std::uint64_t length = 0;
            for (std::size_t b = 0; b < kLengthPrefixSize; ++b) {
                // The prefix is little-endian: bytes 0x2C, 0x01 and then zeros give 44 + 256 =
                // 300.
                length |= std::uint64_t{c.pending[at + b]} << (8 * b);
            }
            // Checked before the body is waited for, so an oversized length cannot make pending
            // grow towards it. The stream has no marker to resume from, so the connection is given
            // up.
            if (length > kMaxChannelMessageSize) {
                return false;
            }
            // The loop condition guarantees that the prefix is there, so this subtraction cannot
            // wrap. An incomplete body waits in pending for the next read.
            if (c.pending.size() - at - kLengthPrefixSize < length) {
                break;
            }
            const auto begin = c.pending.begin() + static_cast<long>(at + kLengthPrefixSize);
            ready_.push_back({std::vector<std::uint8_t>(begin, begin + static_cast<long>(length)), c.pid});
            at += kLengthPrefixSize + length;
        }
        // Removed once for all the messages cut, so the tail is moved a single time and pending
        // starts at a prefix again.
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(at));
        return true;
    }

    std::string name_;
    int listenFd_;
    sockaddr_un address_;
    ino_t inode_;
    std::vector<Connection> connections_;
    std::deque<ChannelMessage> ready_;
};

}  // namespace

std::unique_ptr<ChannelReceiver> ChannelReceiver::open(const std::string& name) {
    const auto address = channel_detail::channelAddress(name);
    if (!address) {
        return nullptr;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return nullptr;
    }
    const auto* sa = reinterpret_cast<const sockaddr*>(&*address);
    if (::bind(fd, sa, sizeof *address) != 0) {
        // A name left behind by a receiver that died is taken over; a live one is not.
        if (errno != EADDRINUSE || receiverAnswers(*address) || ::unlink(address->sun_path) != 0 ||
            ::bind(fd, sa, sizeof *address) != 0) {
            ::close(fd);
            return nullptr;
        }
    }
    // The inode identifies this receiver's own socket file; the destructor compares it before
    // removing the name.
    struct stat st{};
    if (::listen(fd, 128) != 0 || ::stat(address->sun_path, &st) != 0) {
        ::unlink(address->sun_path);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketReceiver>(name, fd, *address, st.st_ino);
}

}  // namespace vaxo::platform
