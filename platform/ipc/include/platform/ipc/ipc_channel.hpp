#pragma once
// Named message channels between the processes of one user. A channel name has one receiving
// end at a time and any number of senders; every message arrives whole, in the order each sender
// sent it. A send to a name that nobody receives fails at once: callers decide whether to retry.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vaxo::platform {

// Largest message a channel carries, the largest message of the protocol (a 16 MiB query value)
// with room for its key and headers; a peer announcing more is cut off.
inline constexpr std::size_t kMaxChannelMessageSize = 16u * 1024u * 1024u + 64u * 1024u;

// What one receiving end lets its peers hold. Peers that pass a limit lose their connection;
// kept senders connect again on their next message, so a silent one loses nothing.
struct ChannelLimits {
    // A connection without a byte for this long, whole messages or half of one, is closed.
    // Zero keeps silent connections.
    std::chrono::milliseconds silence{0};
    // Connected peers at most; a new one closes the longest-silent first.
    std::size_t maxConnections = 64;
    // Bytes received but not yet taken, over all connections; a peer that would pass it is cut off.
    std::size_t pendingBudget = 2 * kMaxChannelMessageSize;
};

struct ChannelMessage {
    std::vector<std::uint8_t> bytes;
    int senderPid = 0;  // from the kernel's credentials of the sending connection
};

class ChannelReceiver {
public:
    // Attaches the receiving end of `name`. Null when another live receiver holds the name or
    // the channel cannot be set up.
    static std::unique_ptr<ChannelReceiver> open(const std::string& name, const ChannelLimits& limits = {});
    virtual ~ChannelReceiver() = default;

    // Next message from a sender of the same user; waits without limit. Nullopt only once
    // interrupted, or when the wait itself fails.
    virtual std::optional<ChannelMessage> receive() = 0;
    // The same, but also nullopt when nothing arrived within `timeout`.
    virtual std::optional<ChannelMessage> receive(std::chrono::milliseconds timeout) = 0;
    // Makes the receive waiting now, or else the next one, return nullopt at once; from any
    // thread. An owner that ends its receiving thread needs no message and no timed wait.
    virtual void interrupt() = 0;
    virtual const std::string& name() const = 0;
};

enum class ChannelSendResult { Sent, NoReceiver, Failed };

// One kept connection to a channel name, owned by its user and closed with it. Each message is
// one system call. Not shared between threads.
class ChannelSender {
public:
    explicit ChannelSender(std::string name);
    ~ChannelSender();
    ChannelSender(const ChannelSender&) = delete;
    ChannelSender& operator=(const ChannelSender&) = delete;

    // Sends one whole message, connecting first when needed. Waits at most `timeout` while the
    // receiver's queue is full.
    ChannelSendResult send(std::span<const std::uint8_t> message, std::chrono::milliseconds timeout);
    // True once a receiver this sender was connected to has closed and none has taken the name
    // since: waiting for it is pointless, unlike for a receiver that has not opened yet.
    bool receiverLeft() const { return receiverLeft_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    int fd_ = -1;
    int ownerPid_ = 0;  // a forked child must not write into its parent's stream
    bool receiverLeft_ = false;
};

// Sends one whole message. Waits at most `timeout` while the receiver's queue is full.
// Connections are kept per name, so that frequent small sends stay cheap.
ChannelSendResult sendToChannel(const std::string& name, std::span<const std::uint8_t> message,
                                std::chrono::milliseconds timeout);
// Closes the connection kept for `name`, once its user knows it will not send there again.
void forgetChannel(const std::string& name);

}  // namespace vaxo::platform
