// Sending end: one connection per channel name, kept for later sends and re-made when the
// receiver behind it has gone.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>

#include "ipc_channel_socket.hpp"
#include "platform/ipc_channel.hpp"

namespace vaxo::platform {
namespace {

using channel_detail::kLengthPrefixSize;

// Enough for every channel a process talks to at once; the least recently used is closed.
constexpr std::size_t kMaxKeptConnections = 256;

struct KeptConnection {
    std::mutex mutex;  // one message at a time on the stream
    int fd = -1;
    int ownerPid = 0;  // a forked child must not write into its parent's stream
    std::uint64_t lastUse = 0;

    ~KeptConnection() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    void drop() {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
};

class ConnectionTable {
public:
    std::shared_ptr<KeptConnection> get(const std::string& name) {
        std::lock_guard lock(mutex_);
        auto& slot = table_[name];
        if (!slot) {
            slot = std::make_shared<KeptConnection>();
            if (table_.size() > kMaxKeptConnections) {
                evictOldest(name);
            }
        }
        slot->lastUse = ++useCounter_;
        return slot;
    }

private:
    void evictOldest(const std::string& keep) {
        auto oldest = table_.end();
        for (auto it = table_.begin(); it != table_.end(); ++it) {
            if (it->first != keep && (oldest == table_.end() || it->second->lastUse < oldest->second->lastUse)) {
                oldest = it;
            }
        }
        if (oldest != table_.end()) {
            table_.erase(oldest);  // a sender still holding it finishes its message first
        }
    }

    std::mutex mutex_;
    std::map<std::string, std::shared_ptr<KeptConnection>> table_;
    std::uint64_t useCounter_ = 0;
};

ConnectionTable& connectionTable() {
    static ConnectionTable* table = new ConnectionTable;  // outlives static destruction
    return *table;
}

ChannelSendResult connectTo(const std::string& name, KeptConnection& c) {
    const auto address = channel_detail::channelAddress(name);
    if (!address) {
        return ChannelSendResult::Failed;
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return ChannelSendResult::Failed;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        ::close(fd);
        // EAGAIN: the receiver's accept queue is full; it exists but cannot take us now.
        return (error == ENOENT || error == ECONNREFUSED) ? ChannelSendResult::NoReceiver
                                                          : ChannelSendResult::Failed;
    }
    c.fd = fd;
    c.ownerPid = static_cast<int>(::getpid());
    return ChannelSendResult::Sent;
}

enum class WriteResult { Done, PeerGone, Failed };

WriteResult writeAll(int fd, const std::uint8_t* data, std::size_t size,
                     std::chrono::steady_clock::time_point deadline, bool& wroteAny) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            wroteAny = true;
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return WriteResult::Failed;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
            continue;
        }
        return (errno == EPIPE || errno == ECONNRESET) ? WriteResult::PeerGone : WriteResult::Failed;
    }
    return WriteResult::Done;
}

}  // namespace

ChannelSendResult sendToChannel(const std::string& name, std::span<const std::uint8_t> message,
                                std::chrono::milliseconds timeout) {
    if (message.size() > kMaxChannelMessageSize) {
        return ChannelSendResult::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t prefix[kLengthPrefixSize];
    for (std::size_t b = 0; b < kLengthPrefixSize; ++b) {
        prefix[b] = static_cast<std::uint8_t>(std::uint64_t{message.size()} >> (8 * b));
    }
    const std::shared_ptr<KeptConnection> c = connectionTable().get(name);
    std::lock_guard lock(c->mutex);
    if (c->fd >= 0 && c->ownerPid != static_cast<int>(::getpid())) {
        c->drop();  // our copy of the parent's descriptor; the parent keeps its own
    }
    // A kept connection may lead to a receiver that has gone since; then connect once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = c->fd < 0;
        if (fresh) {
            const ChannelSendResult r = connectTo(name, *c);
            if (r != ChannelSendResult::Sent) {
                return r;
            }
        }
        bool wroteAny = false;
        WriteResult w = writeAll(c->fd, prefix, sizeof prefix, deadline, wroteAny);
        if (w == WriteResult::Done) {
            w = writeAll(c->fd, message.data(), message.size(), deadline, wroteAny);
        }
        if (w == WriteResult::Done) {
            return ChannelSendResult::Sent;
        }
        // A message cut short leaves the stream unusable; the receiver discards the piece.
        c->drop();
        if (w == WriteResult::Failed || fresh || wroteAny) {
            return w == WriteResult::PeerGone ? ChannelSendResult::NoReceiver : ChannelSendResult::Failed;
        }
    }
    return ChannelSendResult::Failed;
}

}  // namespace vaxo::platform
