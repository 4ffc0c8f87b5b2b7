#pragma once
// Sending a RuntimeMessage with retries: up to 313 attempts 16 ms apart while the receiver is
// not there yet or its queue is full. Each helper puts pid and tid into the header and returns
// 0 or -1.
#include <cstdint>
#include <string>

#include "middleware/ipc/runtime_message.hpp"

namespace vaxo::platform {
class ChannelSender;
}

namespace vaxo::zorq::viewcore {

int SendMessageWithRetry(std::uint32_t processId, std::uint32_t threadId, RuntimeMessageType type,
                         std::uint64_t payloadSize, const void* payload, const std::string& channelName);

// To the connect channel of connection n (server base, pid 0, tid 0).
int SendConnectRequest(std::uint32_t processId, std::uint32_t threadId, std::int32_t n,
                       RuntimeMessageType type, std::uint64_t payloadSize, const void* payload);
// To the client channel (server base with the client's pid and tid).
int SendToServer(std::uint32_t processId, std::uint32_t threadId, std::int32_t n,
                 RuntimeMessageType type, std::uint64_t payloadSize, const void* payload);
// Payload-less, to the client's notification channel.
int SendToClient(std::uint32_t processId, std::uint32_t threadId, std::int32_t n, RuntimeMessageType type);
// Payload-less, to the client's ack channel, in one attempt: the client opens that channel
// before it asks, so one that is not there has gone, and the asker is not waited for.
int SendAckToClient(std::uint32_t processId, std::uint32_t threadId, std::int32_t n, RuntimeMessageType type);
// Through a sender its owner keeps, with the retries of SendMessageWithRetry; gives up at once
// when the receiver it reached before has left or process `processId` has ended.
int SendThroughWithRetry(platform::ChannelSender& sender, std::uint32_t processId, std::uint32_t threadId,
                         RuntimeMessageType type, std::uint64_t payloadSize, const void* payload);
int SendToChannel(std::uint32_t processId, std::uint32_t threadId, const std::string& channelName,
                  RuntimeMessageType type, std::uint64_t payloadSize, const void* payload);

}  // namespace vaxo::zorq::viewcore
