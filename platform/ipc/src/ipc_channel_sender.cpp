// Sending end: a connection per channel name, kept for later sends and re-made when the
// receiver behind it has gone. Every message leaves in one sendmsg: its length prefix and its
// bytes together.
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "ipc_channel_socket.hpp"
#include "platform/ipc/ipc_channel.hpp"

namespace vaxo::platform {
namespace {

using channel_detail::kLengthPrefixSize;

ChannelSendResult connectTo(const std::string& name, int& fd) {
    const auto address = channel_detail::channelAddress(name);
    if (!address) {
        return ChannelSendResult::Failed;
    }
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0) {
        return ChannelSendResult::Failed;
    }
    if (::connect(s, reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
        const int error = errno;
        ::close(s);
        // EAGAIN: the receiver's accept queue is full; it exists but cannot take us now.
        return (error == ENOENT || error == ECONNREFUSED) ? ChannelSendResult::NoReceiver
                                                          : ChannelSendResult::Failed;
    }
    fd = s;
    return ChannelSendResult::Sent;
}

enum class WriteResult { Done, PeerGone, Failed };

WriteResult writeAll(int fd, iovec* parts, int count, std::chrono::steady_clock::time_point deadline,
                     bool& wroteAny) {
    while (count > 0) {
        msghdr header{};
        header.msg_iov = parts;
        header.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(fd, &header, MSG_NOSIGNAL);
        if (n >= 0) {
            wroteAny = wroteAny || n > 0;
            auto left = static_cast<std::size_t>(n);
            while (count > 0 && left >= parts->iov_len) {
                left -= parts->iov_len;
                ++parts;
                --count;
            }
            if (count > 0) {
                parts->iov_base = static_cast<std::uint8_t*>(parts->iov_base) + left;
                parts->iov_len -= left;
            }
            continue;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (wait.count() <= 0) {
                return WriteResult::Failed;
            }
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(wait.count(), 1 << 30)));
            continue;
        }
        return (errno == EPIPE || errno == ECONNRESET) ? WriteResult::PeerGone : WriteResult::Failed;
    }
    return WriteResult::Done;
}

}  // namespace

ChannelSender::ChannelSender(std::string name) : name_(std::move(name)) {}

ChannelSender::~ChannelSender() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

ChannelSendResult ChannelSender::send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout) {
    if (message.size() > kMaxChannelMessageSize) {
        return ChannelSendResult::Failed;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::uint8_t prefix[kLengthPrefixSize];
    for (std::size_t b = 0; b < kLengthPrefixSize; ++b) {
        prefix[b] = static_cast<std::uint8_t>(std::uint64_t{message.size()} >> (8 * b));
    }
    if (fd_ >= 0 && ownerPid_ != static_cast<int>(::getpid())) {
        ::close(fd_);  // our copy of the parent's connection; the parent keeps its own
        fd_ = -1;
    }
    // A kept connection may lead to a receiver that has gone since; then connect once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool fresh = fd_ < 0;
        if (fresh) {
            const ChannelSendResult r = connectTo(name_, fd_);
            if (r != ChannelSendResult::Sent) {
                receiverLeft_ = receiverLeft_ && r == ChannelSendResult::NoReceiver;
                return r;
            }
            receiverLeft_ = false;
            ownerPid_ = static_cast<int>(::getpid());
        }
        iovec parts[2] = {{prefix, sizeof prefix},
                          {const_cast<std::uint8_t*>(message.data()), message.size()}};
        bool wroteAny = false;
        const WriteResult w = writeAll(fd_, parts, 2, deadline, wroteAny);
        if (w == WriteResult::Done) {
            return ChannelSendResult::Sent;
        }
        // A message cut short leaves the stream unusable; the receiver discards the piece.
        ::close(fd_);
        fd_ = -1;
        receiverLeft_ = w == WriteResult::PeerGone;
        if (w == WriteResult::Failed || fresh || wroteAny) {
            return w == WriteResult::PeerGone ? ChannelSendResult::NoReceiver : ChannelSendResult::Failed;
        }
    }
    return ChannelSendResult::Failed;
}

}  // namespace vaxo::platform
