/*
 * Client end of the connection to the viewcore server. Connect starts a receive thread, whose id
 * becomes part of the channel names, then sends the request and waits for the ack. Afterwards the
 * receive thread handles disconnection and stop notices, while queries and keep-alives are sent
 * from the calling threads and answers arrive on one channel per key. `running` says whether the
 * receive loop is active, `connected` whether the server accepted us. threadMutex guards starting
 * and joining the thread, getMutex the answer channels.
 */
#include "middleware/ipc/viewcore_client.hpp"

#include <cstring>
#include <future>
#include <optional>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/message_send.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/runtime_message.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "platform/os/process.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// How often a waiting get looks whether the server has gone meanwhile.
constexpr Milliseconds kAnswerWaitSlice{20};

}  // namespace

ViewcoreClient::ViewcoreClient() : processId(static_cast<std::uint32_t>(platform::currentProcessId())) {}

// An exception leaving a destructor would terminate the process, so one from the thread shutdown
// is logged instead.
ViewcoreClient::~ViewcoreClient() {
    try {
        DestroyRecvThread();
    } catch (...) {
        ZORQ_LOG("### ERR ### [Client] {}({}) DestroyRecvThread() threw in destructor; suppressed.");
    }
}

std::int8_t ViewcoreClient::Connect(std::uint8_t exclusive, std::int32_t number) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "Connect");
    // Names and connection number must be set before SendConnect, since the receive thread builds
    // its channel name from them as soon as it starts.
    SetChannelBaseNames(GetProductId());
    connectionNumber = number;
    return SendConnect(exclusive);
}

void ViewcoreClient::CreateRecvThread() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "CreateRecvThread");
    // Set before the thread exists: the loop runs only while this is true, and the thread itself
    // clears it when it fails.
    running = true;
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    recvThread = std::thread([this, &started] { ReceiveLoop(started); });
    // Channel names carry the receive thread's id, and its receiving end must exist before the
    // server can reach it: wait until both are there.
    ready.wait();
}

void ViewcoreClient::ReceiveLoop(std::promise<void>& started) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "ReceiveLoop");
    // Stored before `started` is fulfilled, so whoever waited in CreateRecvThread can already
    // build names with it.
    recvThreadId = static_cast<std::uint32_t>(platform::currentThreadId());
    ZORQ_LOG("[Client] {}({}) Recv thread start.");
    const auto channel = platform::ChannelReceiver::open(
        MakeChannelName(GetChannelBaseNames().client, processId, recvThreadId, connectionNumber));
    // Fulfilled even when the channel did not open; otherwise CreateRecvThread would wait forever.
    started.set_value();
    if (!channel) {
        ZORQ_LOG("### ERR ### [Client] {}({}) Cannot open the notification channel.");
        running = false;
        return;
    }
    while (running) {
        // Waits without a timeout, so clearing `running` from outside would not wake it.
        // DestroyRecvThread sends a Stop message for that.
        const std::optional<platform::ChannelMessage> m = channel->receive();
        if (!m) {
            ZORQ_LOG("### ERR ### [Client] {}({}) The notification channel failed.");
            running = false;
            return;
        }
        const ParsedRuntimeMessage parsed = parseRuntimeMessage(m->bytes);
        // The server copies our ids into what it sends us; anything else is not for us.
        if (!parsed.ok() || parsed.processId != processId) {
            ZORQ_LOG("### ERR ### [Client] {}({}) Dropped a malformed message: {}", parsed.ok() ? std::string_view("foreign process id") : describe(parsed.error));
            continue;
        }
        // The server is ending the connection. Clearing `connected` makes a waiting get give up at
        // its next slice, and the notice is answered with one of our own.
        if (parsed.type == RuntimeMessageType::Disconnection) {
            ZORQ_LOG("[Client] {}({}) Received disconnection notice.");
            connected = false;
            running = false;
            SendToServer(processId, recvThreadId, connectionNumber, RuntimeMessageType::Disconnection, 0, nullptr);
        } else if (parsed.type == RuntimeMessageType::Stop) {
            // Sent by our own DestroyRecvThread to end the loop. Since it clears `connected` too,
            // tearing down the thread also ends the connection.
            connected = false;
            running = false;
        }
    }
}

// Must not be called from the receive thread, which cannot join itself. Repeated calls do nothing
// once the thread is joined.
void ViewcoreClient::DestroyRecvThread() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "DestroyRecvThread");
    std::lock_guard lock(threadMutex);
    if (!recvThread.joinable()) {
        return;
    }
    // If the loop has already ended by itself, nobody reads the channel and a Stop would be
    // retried for the whole send budget; joining is enough.
    if (running) {
        ZORQ_LOG("[Client] {}({}) Recv thread stop.");
        SendToClient(processId, recvThreadId, connectionNumber, RuntimeMessageType::Stop);
    }
    recvThread.join();
    running = false;
}

std::int8_t ViewcoreClient::SendConnect(std::uint8_t exclusive) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "SendConnect");
    {
        // The block releases threadMutex before the failure paths below, as DestroyRecvThread
        // takes it too.
        std::lock_guard lock(threadMutex);
        if (!running) {
            // A thread that has ended stays joinable until joined, and assigning a new std::thread
            // over a joinable one calls std::terminate.
            if (recvThread.joinable()) {
                recvThread.join();
            }
            CreateRecvThread();
        }
    }
    closeAnswerChannels();  // named after an earlier receive thread, or left from a connection that ended
    // Opened before the request goes out, so the server's answer finds a receiving end. It closes
    // when this function returns.
    const auto ackChannel = running ? platform::ChannelReceiver::open(MakeChannelName(
                                          GetChannelBaseNames().clientAck, processId, recvThreadId, connectionNumber))
                                    : nullptr;
    if (!ackChannel || SendConnectRequest(processId, recvThreadId, connectionNumber, RuntimeMessageType::Connect, 1,
                                          &exclusive) != 0) {
        DestroyRecvThread();
        return -1;
    }
    return static_cast<std::int8_t>(RecvAck(*ackChannel));
}

// Waits for one message. Only a well-formed Accepted with our process id sets `connected`; without
// an answer in time the receive thread is shut down as well.
std::int32_t ViewcoreClient::RecvAck(platform::ChannelReceiver& ackChannel) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "RecvAck");
    const auto m = ackChannel.receive(scaledWait(kConnectAnswerWait));
    if (!m) {
        DestroyRecvThread();
        return -1;
    }
    const ParsedRuntimeMessage parsed = parseRuntimeMessage(m->bytes);
    if (parsed.ok() && parsed.type == RuntimeMessageType::Accepted && parsed.processId == processId) {
        connected = true;
        return 0;
    }
    return -1;
}

std::int8_t ViewcoreClient::sendToServer(RuntimeMessageType type, std::uint64_t size, const void* payload) {
    if (SendToServer(processId, recvThreadId, connectionNumber, type, size, payload) != 0) {
        return -1;
    }
    // Recorded after successful sends only; SendKeepAlive uses it to skip a message when other
    // traffic has just shown we are alive.
    lastServerSendNs = std::chrono::steady_clock::now().time_since_epoch().count();
    return 0;
}

std::int8_t ViewcoreClient::SendData(const void* frame, std::uint64_t size) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "SendData");
    // A failed send is treated as a lost connection, so the receive thread is shut down and a new
    // Connect is needed.
    if (!connected || sendToServer(RuntimeMessageType::Data, size, frame) != 0) {
        DestroyRecvThread();
        return -1;
    }
    return 0;
}

std::int8_t ViewcoreClient::SendKeepAlive() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "SendKeepAlive");
    if (!connected) {
        DestroyRecvThread();
        return -1;
    }
    // With an interval of 500 ms and the last send 300 ms ago, the call returns 0 without sending;
    // after 600 ms it sends.
    const std::chrono::steady_clock::duration sinceLastSend(
        std::chrono::steady_clock::now().time_since_epoch().count() - lastServerSendNs.load());
    if (sinceLastSend < scaledWait(kKeepAliveWireInterval)) {
        return 0;  // the server heard from us a moment ago
    }
    if (sendToServer(RuntimeMessageType::KeepAlive, 0, nullptr) != 0) {
        DestroyRecvThread();
        return -1;
    }
    return 0;
}

// Gives a pending connection time to complete: a count of 3 and an interval of 100 sleep about 300
// ms at most, less if `connected` turns true. A count of 0 goes straight to the keep-alive.
bool ViewcoreClient::ServerExists(std::uint8_t count, std::uint64_t intervalMs) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "ServerExists");
    for (std::uint8_t i = 0; i < count && !connected; ++i) {
        std::this_thread::sleep_for(Milliseconds(intervalMs));
    }
    return SendKeepAlive() == 0;
}

std::int32_t ViewcoreClient::waitForAnswer(platform::ChannelReceiver& channel, std::uint64_t length, void* buffer) {
    const auto deadline = std::chrono::steady_clock::now() + scaledWait(kGetAnswerWait);
    // Waits in short slices up to the deadline, so a connection lost meanwhile ends the get within
    // about one slice instead of the full wait.
    while (connected && std::chrono::steady_clock::now() < deadline) {
        const auto m = channel.receive(kAnswerWaitSlice);
        if (!m) {
            continue;
        }
        const ParsedRuntimeMessage parsed = parseRuntimeMessage(m->bytes);
        // The first message decides: one that is malformed, of another type or for another process
        // fails the get rather than being skipped.
        if (!parsed.ok() || parsed.type != RuntimeMessageType::Data || parsed.processId != processId) {
            return -1;
        }
        // Both cases return 0. With a length of 8, a payload of 4 bytes fills the first 4 and
        // leaves the rest as it was, while a payload of 12 is not copied and the 8 bytes become
        // zero.
        if (parsed.payload.size() <= length) {
            std::memcpy(buffer, parsed.payload.data(), parsed.payload.size());
        } else {
            std::memset(buffer, 0, length);
        }
        return 0;
    }
    return -1;
}

// Opens the key's channel on first use and keeps it for later gets. Callers hold getMutex. A
// failed open leaves a null entry, so the next call tries again.
platform::ChannelReceiver* ViewcoreClient::answerChannel(const std::string& key) {
    const std::string name = MakeChannelName(key, processId, recvThreadId, connectionNumber);
    auto& channel = answerChannels[name];
    if (!channel) {
        channel = platform::ChannelReceiver::open(name);
    }
    return channel.get();
}

std::int32_t ViewcoreClient::awaitAnswer(const std::string& key, std::uint64_t length, void* buffer) {
    platform::ChannelReceiver* channel = answerChannel(key);
    const std::int32_t result = channel != nullptr ? waitForAnswer(*channel, length, buffer) : -1;
    if (result != 0) {
        // A failed get drops its channel and the next one for this key opens a new one. `channel`
        // is dangling from here on.
        answerChannels.erase(MakeChannelName(key, processId, recvThreadId, connectionNumber));
    }
    return result;
}

// Waits for a get in progress, since that holds getMutex until it is done.
void ViewcoreClient::closeAnswerChannels() {
    std::lock_guard lock(getMutex);
    answerChannels.clear();
}

// Sends nothing: it waits for the answer to a request that has gone out separately. QueryGet does
// both steps under one lock.
std::int32_t ViewcoreClient::RecvData(const std::string& key, std::uint64_t length, void* buffer) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "RecvData");
    if (!connected) {
        DestroyRecvThread();
        return -1;
    }
    if (buffer == nullptr) {
        return -1;
    }
    std::lock_guard lock(getMutex);
    return awaitAnswer(key, length, buffer);
}

std::int32_t ViewcoreClient::QueryGet(const std::string& key, std::uint64_t length, void* buffer) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "QueryGet");
    if (!connected) {
        DestroyRecvThread();
        return -1;
    }
    if (buffer == nullptr) {
        return -1;
    }
    // Held from the send to the answer, so two threads asking for the same key cannot take each
    // other's answers.
    std::lock_guard lock(getMutex);
    // The receiving end must exist before the query is sent, as the server may answer at once.
    if (answerChannel(key) == nullptr) {
        return -1;
    }
    const std::vector<std::uint8_t> frame = buildGetQuery(key, length);
    if (SendData(frame.data(), frame.size()) != 0) {
        return -1;
    }
    return awaitAnswer(key, length, buffer);
}

void ViewcoreClient::SendDisconnect() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreClient::", "SendDisconnect");
    if (connected) {
        ZORQ_LOG("[Client] {}({}) Send disconnection notice to server.");
        SendToServer(processId, recvThreadId, connectionNumber, RuntimeMessageType::Disconnection, 0, nullptr);
        // Cleared before closeAnswerChannels below, so a get still waiting gives up soon and
        // releases getMutex.
        connected = false;
        // Channel names carry the receive thread's id: nothing goes to this one again.
        platform::forgetChannel(MakeChannelName(GetChannelBaseNames().server, processId, recvThreadId, connectionNumber));
    }
    // Also done when not connected, to clean up a thread left from a refused or ended connection.
    DestroyRecvThread();
    closeAnswerChannels();
}

void ViewcoreClient::Disconnect() { SendDisconnect(); }

}  // namespace vaxo::zorq::viewcore
