/*
 * Packs runtime messages into blocks and sends them over named channels, returning 0 once sent and
 * -1 otherwise. The direction-specific functions pick a base name, complete it with the process
 * id, thread id and connection number, and hand over to SendMessageWithRetry. Acks are sent in a
 * single attempt, while the other sends repeat until the retry budget is used up.
 * SendThroughWithRetry uses a sender the caller keeps open and can stop early.
 */
#include "middleware/ipc/message_send.hpp"

#include <thread>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/runtime/waits.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "platform/os/process.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// The channels cut off anything longer than their largest message: the protocol's largest, a
// query of the largest value with its frame, its message header and a key of up to 4 KiB, fits.
static_assert(kMaxQueryValueSize + 32 + 32 + 4096 <= platform::kMaxChannelMessageSize);

// The receiver may not have opened its end yet: wait for it within the budget.
template <typename Attempt, typename GiveUp>
int retryWithinBudget(Attempt attempt, GiveUp giveUp) {
    // The budget counts the pauses, not the time spent inside an attempt. With a budget of 100 ms
    // and a pause of 10 ms there are at most 10 attempts, and the call can last longer than 100 ms
    // by what the attempts take.
    const Milliseconds budget = scaledWait(kSendRetryBudget);
    for (Milliseconds waited{0}; waited < budget; waited += kSendRetryPause) {
        // Any result other than Sent is retried; the kind of failure is not told apart.
        if (attempt() == platform::ChannelSendResult::Sent) {
            return 0;
        }
        // Asked after a failed attempt and before the pause, so a hopeless send ends without
        // another sleep.
        if (giveUp()) {
            return -1;
        }
        std::this_thread::sleep_for(kSendRetryPause);
    }
    return -1;
}

}  // namespace

int SendMessageWithRetry(std::uint32_t processId, std::uint32_t threadId, RuntimeMessageType type,
                         std::uint64_t payloadSize, const void* payload, const std::string& channelName) {
    // Built once and reused by the attempts; the caller's payload is copied here.
    const std::vector<std::uint8_t> block = BuildRuntimeMessage(type, processId, threadId, payloadSize, payload);
    return retryWithinBudget([&] { return platform::sendToChannel(channelName, block, kSendAttemptTimeout); },
                             [] { return false; });
}

int SendConnectRequest(std::uint32_t processId, std::uint32_t threadId, std::int32_t n,
                       RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    // Connect requests go to the channel with ids 0 and 0, shared by the clients of this
    // connection number. The sender's real ids travel in the message header, from which the
    // receiver can build the names of the client's own channels.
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
    // Not kept: every connect has its own ack channel.
    platform::ChannelSender sender(MakeChannelName(GetChannelBaseNames().clientAck, processId, threadId, n));
    const std::vector<std::uint8_t> block = BuildRuntimeMessage(type, processId, threadId, 0, nullptr);
    return sender.send(block, kSendAttemptTimeout) == platform::ChannelSendResult::Sent ? 0 : -1;
}

int SendThroughWithRetry(platform::ChannelSender& sender, std::uint32_t processId, std::uint32_t threadId,
                         RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    const std::vector<std::uint8_t> block = BuildRuntimeMessage(type, processId, threadId, payloadSize, payload);
    // Gives up before the budget ends when the receiver has left or the process `processId` is no
    // longer alive.
    return retryWithinBudget([&] { return sender.send(block, kSendAttemptTimeout); },
                             [&] { return sender.receiverLeft() || !platform::processAlive(static_cast<int>(processId)); });
}

int SendToChannel(std::uint32_t processId, std::uint32_t threadId, const std::string& channelName,
                  RuntimeMessageType type, std::uint64_t payloadSize, const void* payload) {
    return SendMessageWithRetry(processId, threadId, type, payloadSize, payload, channelName);
}

}  // namespace vaxo::zorq::viewcore
