#include "middleware/ipc/message_send.hpp"

#include <thread>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/ipc_channel.hpp"

namespace vaxo::zorq::viewcore {

int SendMessageWithRetry(std::uint32_t processId, std::uint32_t threadId, RuntimeMessageType type,
                         std::uint64_t payloadSize, const void* payload, const std::string& channelName) {
    const std::vector<std::uint8_t> block = BuildRuntimeMessage(type, processId, threadId, payloadSize, payload);
    // The receiver may not have opened its end yet: wait for it within the budget.
    const Milliseconds budget = scaledWait(kSendRetryBudget);
    for (Milliseconds waited{0}; waited < budget; waited += kSendRetryPause) {
        if (platform::sendToChannel(channelName, block, kSendAttemptTimeout) == platform::ChannelSendResult::Sent) {
            return 0;
        }
        std::this_thread::sleep_for(kSendRetryPause);
    }
    return -1;
}

int SendConnectRequest(std::uint32_t processId, std::uint32_t threadId, std::int32_t n,
                       RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    return SendMessageWithRetry(processId, threadId, type, payloadSize, payload,
                                MakeChannelName(GetChannelBaseNames().server, 0, 0, n));
}

int SendToServer(std::uint32_t processId, std::uint32_t threadId, std::int32_t n,
                 RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    return SendMessageWithRetry(processId, threadId, type, payloadSize, payload,
                                MakeChannelName(GetChannelBaseNames().server, processId, threadId, n));
}

int SendToClient(std::uint32_t processId, std::uint32_t threadId, std::int32_t n, RuntimeMessageType type) {
    return SendMessageWithRetry(processId, threadId, type, 0, nullptr,
                                MakeChannelName(GetChannelBaseNames().client, processId, threadId, n));
}

int SendAckToClient(std::uint32_t processId, std::uint32_t threadId, std::int32_t n, RuntimeMessageType type) {
    return SendMessageWithRetry(processId, threadId, type, 0, nullptr,
                                MakeChannelName(GetChannelBaseNames().clientAck, processId, threadId, n));
}

int SendToChannel(std::uint32_t processId, std::uint32_t threadId, const std::string& channelName,
                  RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    return SendMessageWithRetry(processId, threadId, type, payloadSize, payload, channelName);
}

}  // namespace vaxo::zorq::viewcore
