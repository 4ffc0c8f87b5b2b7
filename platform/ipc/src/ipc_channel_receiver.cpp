// Receiving end: a listening AF_UNIX stream socket; each accepted sender is one connection
// whose byte stream is cut into length-prefixed messages, within the limits the owner set.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <vector>

#include "ipc_channel_socket.hpp"
#include "platform/ipc/ipc_channel.hpp"

namespace vaxo::platform {
namespace {

using channel_detail::kLengthPrefixSize;
using SteadyClock = std::chrono::steady_clock;

// Out of descriptors, the listening socket stays readable; it is left out of the wait this long
// instead of being retried at once.
constexpr std::chrono::milliseconds kAcceptBackoff{50};

struct Connection {
    int fd = -1;
    int pid = 0;
    SteadyClock::time_point lastByte;
    std::vector<std::uint8_t> pending;  // bytes of a message not yet complete
};

// True when a live receiver answers at `address`.
bool receiverAnswers(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool answered =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return answered;
}

int waitMsUntil(SteadyClock::time_point until) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - SteadyClock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1 << 30));
}

class SocketReceiver final : public ChannelReceiver {
public:
    SocketReceiver(std::string name, int listenFd, int interruptFd, const sockaddr_un& address, ino_t inode,
                   const ChannelLimits& limits)
        : name_(std::move(name)),
          listenFd_(listenFd),
          interruptFd_(interruptFd),
          address_(address),
          inode_(inode),
          limits_(limits) {}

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
        ::close(interruptFd_);
    }

    std::optional<ChannelMessage> receive() override { return receiveUntil(std::nullopt); }

    std::optional<ChannelMessage> receive(std::chrono::milliseconds timeout) override {
        return receiveUntil(SteadyClock::now() + timeout);
    }

    void interrupt() override {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(interruptFd_, &one, sizeof one);
    }

    const std::string& name() const override { return name_; }

private:
    // The fixed entries of the wait: the listening socket, then the interrupt; connections follow.
    static constexpr std::size_t kListenEntry = 0;
    static constexpr std::size_t kInterruptEntry = 1;
    static constexpr std::size_t kFirstConnectionEntry = 2;

    std::optional<ChannelMessage> receiveUntil(std::optional<SteadyClock::time_point> deadline) {
        for (;;) {
            // First, so that what a silent peer sent just before its close is handed out now,
            // not after the next wake-up (which an untimed wait may never get).
            closeSilentConnections();
            if (!ready_.empty()) {
                ChannelMessage m = std::move(ready_.front());
                ready_.pop_front();
                pendingBytes_ -= m.bytes.size();
                return m;
            }
            std::optional<SteadyClock::time_point> wakeAt = deadline;
            auto earliest = [&](SteadyClock::time_point t) { wakeAt = wakeAt ? std::min(*wakeAt, t) : t; };
            if (limits_.silence.count() > 0) {
                for (const Connection& c : connections_) {
                    earliest(c.lastByte + limits_.silence);
                }
            }
            const bool listening = SteadyClock::now() >= acceptPausedUntil_;
            if (!listening) {
                earliest(acceptPausedUntil_);
            }
            if (deadline && SteadyClock::now() >= *deadline) {
                return std::nullopt;
            }
            fds_.clear();
            fds_.push_back({listening ? listenFd_ : -1, POLLIN, 0});
            fds_.push_back({interruptFd_, POLLIN, 0});
            for (const Connection& c : connections_) {
                fds_.push_back({c.fd, POLLIN, 0});
            }
            const int n = ::poll(fds_.data(), fds_.size(), wakeAt ? waitMsUntil(*wakeAt) : -1);
            if (n < 0 && errno != EINTR) {
                return std::nullopt;
            }
            if (n <= 0) {
                continue;
            }
            if (fds_[kInterruptEntry].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] const ssize_t got = ::read(interruptFd_, &count, sizeof count);
                return std::nullopt;
            }
            // Connections first: their indexes must match `fds_` before accepting adds more.
            for (std::size_t i = fds_.size(); i-- > kFirstConnectionEntry;) {
                if (fds_[i].revents != 0 && !readFrom(connections_[i - kFirstConnectionEntry])) {
                    closeConnection(i - kFirstConnectionEntry);
                }
            }
            if (fds_[kListenEntry].revents & POLLIN) {
                acceptSender();
            }
        }
    }

    void closeConnection(std::size_t index) {
        pendingBytes_ -= connections_[index].pending.size();
        ::close(connections_[index].fd);
        connections_.erase(connections_.begin() + static_cast<long>(index));
    }

    // Shut for reading first, so that a sender writing at this moment gets an error and sends
    // again instead of losing its message; what arrived before is still delivered.
    void closeQuietly(std::size_t index) {
        ::shutdown(connections_[index].fd, SHUT_RD);
        readFrom(connections_[index]);
        closeConnection(index);
    }

    void closeSilentConnections() {
        if (limits_.silence.count() <= 0) {
            return;
        }
        const auto now = SteadyClock::now();
        for (std::size_t i = connections_.size(); i-- > 0;) {
            if (now - connections_[i].lastByte >= limits_.silence) {
                closeQuietly(i);
            }
        }
    }

    bool closeLongestSilent() {
        if (connections_.empty()) {
            return false;
        }
        const auto oldest = std::min_element(connections_.begin(), connections_.end(),
                                             [](const Connection& a, const Connection& b) { return a.lastByte < b.lastByte; });
        closeQuietly(static_cast<std::size_t>(oldest - connections_.begin()));
        return true;
    }

    void acceptSender() {
        if (connections_.size() >= limits_.maxConnections) {
            closeLongestSilent();
        }
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0 && (errno == EMFILE || errno == ENFILE) && closeLongestSilent()) {
            fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        }
        if (fd < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                acceptPausedUntil_ = SteadyClock::now() + kAcceptBackoff;
            }
            return;
        }
        ucred cred{};
        socklen_t len = sizeof cred;
        // The directory is private already; the credential check keeps it so if it is not.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || cred.uid != ::geteuid()) {
            ::close(fd);
            return;
        }
        connections_.push_back({fd, static_cast<int>(cred.pid), SteadyClock::now(), {}});
    }

    // Reads what is there; false when the connection ended, broke its framing or would pass the
    // pending budget.
    bool readFrom(Connection& c) {
        std::uint8_t chunk[64 * 1024];
        for (;;) {
            const ssize_t got = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (got == 0) {
                return false;
            }
            if (got < 0) {
                return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            }
            if (pendingBytes_ + static_cast<std::size_t>(got) > limits_.pendingBudget) {
                return false;
            }
            c.lastByte = SteadyClock::now();
            c.pending.insert(c.pending.end(), chunk, chunk + got);
            pendingBytes_ += static_cast<std::size_t>(got);
            if (!cutMessages(c)) {
                return false;
            }
            if (static_cast<std::size_t>(got) < sizeof chunk) {
                return true;
            }
        }
    }

    bool cutMessages(Connection& c) {
        std::size_t at = 0;
        while (c.pending.size() - at >= kLengthPrefixSize) {
            const std::uint64_t length = announcedLength(c.pending.data() + at);
            if (length > kMaxChannelMessageSize) {
                return false;
            }
            if (c.pending.size() - at - kLengthPrefixSize < length) {
                break;
            }
            const auto begin = c.pending.begin() + static_cast<long>(at + kLengthPrefixSize);
            ready_.push_back({std::vector<std::uint8_t>(begin, begin + static_cast<long>(length)), c.pid});
            at += kLengthPrefixSize + length;
            pendingBytes_ -= kLengthPrefixSize;  // the message itself stays counted until taken
        }
        c.pending.erase(c.pending.begin(), c.pending.begin() + static_cast<long>(at));
        if (c.pending.empty()) {
            c.pending.shrink_to_fit();  // a big message's room goes back once it is whole
        } else if (c.pending.size() >= kLengthPrefixSize) {
            // Room for the announced message at once: growing step by step would hold two
            // copies of it for a moment. Pages are taken only as bytes arrive.
            c.pending.reserve(kLengthPrefixSize + announcedLength(c.pending.data()));
        }
        return true;
    }

    // The length prefix at `bytes`, which holds at least kLengthPrefixSize bytes.
    static std::uint64_t announcedLength(const std::uint8_t* bytes) {
        std::uint64_t length = 0;
        for (std::size_t b = 0; b < kLengthPrefixSize; ++b) {
            length |= std::uint64_t{bytes[b]} << (8 * b);
        }
        return length;
    }

    std::string name_;
    int listenFd_;
    int interruptFd_;
    sockaddr_un address_;
    ino_t inode_;
    ChannelLimits limits_;
    std::vector<Connection> connections_;
    std::vector<pollfd> fds_;
    std::deque<ChannelMessage> ready_;
    std::size_t pendingBytes_ = 0;
    SteadyClock::time_point acceptPausedUntil_{};
};

}  // namespace

std::unique_ptr<ChannelReceiver> ChannelReceiver::open(const std::string& name, const ChannelLimits& limits) {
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
    struct stat st{};
    const int interruptFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (interruptFd < 0 || ::listen(fd, 128) != 0 || ::stat(address->sun_path, &st) != 0) {
        ::unlink(address->sun_path);
        ::close(fd);
        if (interruptFd >= 0) {
            ::close(interruptFd);
        }
        return nullptr;
    }
    return std::make_unique<SocketReceiver>(name, fd, interruptFd, *address, st.st_ino, limits);
}

}  // namespace vaxo::platform
