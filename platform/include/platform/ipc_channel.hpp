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

// Largest message a channel carries; a peer announcing more is cut off.
inline constexpr std::size_t kMaxChannelMessageSize = 64u * 1024u * 1024u;

struct ChannelMessage {
    std::vector<std::uint8_t> bytes;
    int senderPid = 0;  // from the kernel's credentials of the sending connection
};

class ChannelReceiver {
public:
    // Attaches the receiving end of `name`. Null when another live receiver holds the name or
    // the channel cannot be set up.
    static std::unique_ptr<ChannelReceiver> open(const std::string& name);
    virtual ~ChannelReceiver() = default;

    // Next message from a sender of the same user; waits without limit.
    virtual ChannelMessage receive() = 0;
    // The same, but nullopt when nothing arrived within `timeout`.
    virtual std::optional<ChannelMessage> receive(std::chrono::milliseconds timeout) = 0;
    virtual const std::string& name() const = 0;
};

enum class ChannelSendResult { Sent, NoReceiver, Failed };

// Sends one whole message. Waits at most `timeout` while the receiver's queue is full.
// Connections are kept per name, so that frequent small sends stay cheap.
ChannelSendResult sendToChannel(const std::string& name, std::span<const std::uint8_t> message,
                                std::chrono::milliseconds timeout);

}  // namespace vaxo::platform
