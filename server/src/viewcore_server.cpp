/*
 * Accepts clients over named channels and passes their data to a callback. One connect thread
 * reads requests from the graph's connect channel and gives each accepted client a thread and
 * channel of its own; a client is known by its process and thread id together. clientMutex guards
 * the thread map and ownerMutex the single exclusive owner; where both are held, clientMutex is
 * taken first. Client threads are joined while clientMutex is held, so neither they nor the
 * callbacks they run may take it.
 */
#include "server/viewcore_server.hpp"

#include <chrono>
#include <optional>

#include "middleware/ipc/channel_names.hpp"
#include "middleware/ipc/message_send.hpp"
#include "middleware/ipc/runtime_message.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "platform/ipc/ipc_channel.hpp"
#include "platform/os/process.hpp"
#include "platform/os/thread_name.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// Tested alone, so the other bits of the request do not matter: 0x03 asks for exclusive use, 0x02
// does not.
constexpr std::uint8_t kExclusiveBit = 0x01;

// The answer channels of the client whose thread this is: kept for the connection's life, so an
// answer is one send on a connection made once, and closed with it, so none outlives its client.
thread_local std::map<std::string, std::unique_ptr<platform::ChannelSender>>* clientAnswerChannels = nullptr;

platform::ChannelLimits peerLimits() { return {.silence = scaledWait(kClientSilenceLimit)}; }

// What arrives on a channel of ours is believed only when the kernel's sender matches the
// process the header claims; our own stop messages are the one exception.
bool senderMatches(const platform::ChannelMessage& m, const ParsedRuntimeMessage& parsed, std::uint32_t self) {
    const auto sender = static_cast<std::uint32_t>(m.senderPid);
    if (parsed.type == RuntimeMessageType::Stop) {
        return sender == self;
    }
    return sender == parsed.processId;
}

}  // namespace

ViewcoreServer::ViewcoreServer() : processId(static_cast<std::uint32_t>(platform::currentProcessId())) {}

// The connect thread goes first, so that no client thread is added while the others are being
// stopped. Each step has its own try block: an exception must not leave a destructor, and a failed
// step must not keep the next from running. The lock ends with its block because
// WaitEndClientThread takes the same mutex.
ViewcoreServer::~ViewcoreServer() {
    try {
        DestroyConnectThread();
    } catch (...) {
        ZORQ_LOG("[Server] {}({}) Exception occurred in DestroyConnectThread().");
    }
    try {
        std::lock_guard lock(clientMutex);
        for (const auto& [client, thread] : clientThreads) {
            if (!thread->ended) {
                SendToServer(client.first, client.second, connectionNumber, RuntimeMessageType::Stop, 0, nullptr);
            }
        }
    } catch (...) {
        ZORQ_LOG("[Server] {}({}) Exception occurred in stopping client threads.");
    }
    try {
        WaitEndClientThread();
    } catch (...) {
        ZORQ_LOG("[Server] {}({}) Exception occurred in WaitEndClientThread().");
    }
}

// Returns -1 when the connect channel cannot be opened; no thread has been started then and the
// callback is not kept.
std::int8_t ViewcoreServer::Startup(std::int32_t graphId, DataCallback callback) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "Startup");
    // Must come before the first MakeChannelName, which builds on these base names.
    SetChannelBaseNames(GetProductId());
    connectionNumber = graphId;
    // Opened here, not on the connect thread, so that a client may connect as soon as we return.
    auto channel =
        platform::ChannelReceiver::open(MakeChannelName(GetChannelBaseNames().server, 0, 0, graphId), peerLimits());
    if (!channel) {
        ZORQ_LOG("### ERR ### [Server] {}({}) Cannot open the connect channel of graph {}.", graphId);
        return -1;
    }
    // Stored before the connect thread starts, because client threads later read it without a
    // lock.
    dataCallback = std::move(callback);
    CreateConnectThread(std::move(channel));
    return 0;
}

void ViewcoreServer::CreateConnectThread(std::unique_ptr<platform::ChannelReceiver> channel) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "CreateConnectThread");
    // Set before the thread starts: ConnectLoop tests it first and would otherwise leave at once.
    running = true;
    connectChannel = std::move(channel);
    connectThread = std::thread([this] {
        platform::setCurrentThreadName("ServerConnect");
        ConnectLoop(*connectChannel);
    });
}

// Ends when running turns false, either through DestroyConnectThread, which also interrupts the
// wait, or through a Stop message from this process. Connects are handled one after another on
// this thread.
void ViewcoreServer::ConnectLoop(platform::ChannelReceiver& channel) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "ClientProcess");
    ZORQ_LOG("[Server] {}({}) Connect thread start.");
    while (running) {
        // Untimed: a stop interrupts the wait in this process, so no notice has to get through.
        const std::optional<platform::ChannelMessage> received = channel.receive();
        // An empty result does not end the loop by itself; running is tested again and decides.
        if (!received) continue;
        const platform::ChannelMessage& m = *received;
        const ParsedRuntimeMessage parsed = parseRuntimeMessage(m.bytes);
        if (!parsed.ok() || !senderMatches(m, parsed, processId)) {
            ZORQ_LOG("### ERR ### [Server] {}({}) Dropped a message from process {}: {}", m.senderPid, parsed.ok() ? std::string_view("sender is not the process named") :
                                                     describe(parsed.error));
            continue;
        }
        if (parsed.type == RuntimeMessageType::Connect) {
            HandleConnect(parsed.processId, parsed.threadId, parsed.payload[0]);
        } else if (parsed.type == RuntimeMessageType::Stop) {
            running = false;
            ZORQ_LOG("[Server] {}({}) Received stop connect thread notice.");
        }
    }
}

void ViewcoreServer::HandleConnect(std::uint32_t pid, std::uint32_t tid, std::uint8_t request) {
    // Nothing here waits for one client: a connect from a process that has ended, or whose ack
    // channel is gone, is dropped at once and the next one is served.
    if (!platform::processAlive(static_cast<int>(pid))) {
        ZORQ_LOG("[Server] {}({}) Dropped the connect of client[{}][{}]: the process has ended.", pid, tid);
        return;
    }
    const bool accepted = AcceptRule(pid, tid, request);
    // The client's thread is created before the answer goes out, so a client that reads Accepted
    // can send on its channel straight away.
    if (accepted) {
        CreateClientThread(pid, tid);
    }
    // An acceptance that cannot be delivered is undone, or the thread would stay until the silence
    // limit and an exclusive owner would block others that long. A refusal that fails needs
    // nothing undone.
    if (SendAckToClient(pid, tid, connectionNumber, accepted ? RuntimeMessageType::Accepted : RuntimeMessageType::Refused) !=
            0 &&
        accepted) {
        ZORQ_LOG("[Server] {}({}) Dropped client[{}][{}]: it no longer waits for its answer.", pid, tid);
        std::lock_guard lock(clientMutex);
        StopClientThread({pid, tid});
        ReleaseOwnership({pid, tid});
    }
}

// A connect without the exclusive bit is accepted even while an owner exists; the bit only
// competes with other exclusive connects. An exclusive connect is refused while there is an owner,
// even if it comes from the owner itself.
bool ViewcoreServer::AcceptRule(std::uint32_t pid, std::uint32_t tid, std::uint8_t request) {
    if ((request & kExclusiveBit) == 0) {
        return true;
    }
    std::lock_guard lock(ownerMutex);
    if (ownerPresent) {
        return false;
    }
    ownerPresent = true;
    ownerProcessId = pid;
    ownerThreadId = tid;
    return true;
}

// Does nothing unless both ids match the current owner, so it can be called for any client that
// ends, and more than once for the same one.
void ViewcoreServer::ReleaseOwnership(ClientKey client) {
    std::lock_guard lock(ownerMutex);
    if (ownerPresent && ownerProcessId == client.first && ownerThreadId == client.second) {
        ownerPresent = false;
        ownerProcessId = 0;
        ownerThreadId = 0;
    }
}

// The caller must hold clientMutex. The Stop message is what wakes a thread waiting in receive;
// one that has already ended has closed its channel and only needs the join. Erasing comes after
// the join, because the thread writes to its record until its end.
void ViewcoreServer::StopClientThread(ClientKey client) {
    auto it = clientThreads.find(client);
    if (it == clientThreads.end()) {
        return;
    }
    if (!it->second->ended) {
        SendToServer(client.first, client.second, connectionNumber, RuntimeMessageType::Stop, 0, nullptr);
    }
    it->second->thread.join();
    clientThreads.erase(it);
}

void ViewcoreServer::CreateClientThread(std::uint32_t pid, std::uint32_t tid) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "CreateClientThread");
    const ClientKey client{pid, tid};
    std::lock_guard lock(clientMutex);
    // A client reconnecting under the same ids replaces its old thread, which holds the channel.
    StopClientThread(client);
    // Opened here rather than on the new thread, so the channel exists by the time HandleConnect
    // sends its answer.
    auto channel = platform::ChannelReceiver::open(
        MakeChannelName(GetChannelBaseNames().server, pid, tid, connectionNumber), peerLimits());
    if (!channel) {
        ZORQ_LOG("### ERR ### [Server] {}({}) Cannot open the channel of client[{}][{}].", pid, tid);
        ReleaseOwnership(client);
        return;
    }
    auto record = std::make_unique<ClientThread>();
    // The record lives on the heap, so this reference stays valid when its unique_ptr moves into
    // the map below.
    ClientThread& self = *record;
    record->thread = std::thread([this, client, &self, ch = std::move(channel)]() mutable {
        platform::setCurrentThreadName("ServerClient");
        ClientProcess(client, std::move(ch), self);
    });
    // The key is free, because StopClientThread erased any earlier entry under this same lock. A
    // rejected insert would destroy a record whose thread is still joinable and so terminate the
    // process.
    clientThreads.emplace(client, std::move(record));
}

// Serves one client until it disconnects, stays silent for too long or a Stop arrives. The data
// callback runs on this thread, so a slow query delays the later messages of this client.
void ViewcoreServer::ClientProcess(ClientKey client, std::unique_ptr<platform::ChannelReceiver> channel,
                                   ClientThread& self) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "ClientProcess");
    const Milliseconds silenceLimit = scaledWait(kClientSilenceLimit);
    std::map<std::string, std::unique_ptr<platform::ChannelSender>> answerChannels;
    // Lets SendAnswer, called from within the data callback, find this client's open connections
    // without a parameter or a lock.
    clientAnswerChannels = &answerChannels;
    for (bool serving = true; serving;) {
        const auto m = channel->receive(silenceLimit);
        if (!m) {
            break;  // the client is considered gone
        }
        const ParsedRuntimeMessage parsed = parseRuntimeMessage(m->bytes);
        // Both ids must match, not just the process: on the channel of client (40, 7), a message
        // naming (40, 8) is dropped although process 40 really sent it. Stop is exempt from this
        // comparison because the server itself sends it.
        if (!parsed.ok() || !senderMatches(*m, parsed, processId) ||
            (parsed.type != RuntimeMessageType::Stop && ClientKey{parsed.processId, parsed.threadId} != client)) {
            ZORQ_LOG("### ERR ### [Server] {}({}) Dropped a message for client[{}][{}] from process {}: {}", client.first, client.second, m->senderPid,
                          parsed.ok() ? std::string_view("sender is not this client") : describe(parsed.error));
            continue;
        }
        switch (parsed.type) {
            case RuntimeMessageType::Disconnection:
                ZORQ_LOG("[Server] {}({}) Received disconnection notice. client[{}][{}]", client.first, client.second);
                serving = false;
                break;
            case RuntimeMessageType::Data:
                if (dataCallback) {
                    dataCallback(client.first, client.second, parsed.payload.data(), parsed.payload.size());
                }
                break;
            case RuntimeMessageType::Stop:
                ZORQ_LOG("[Server] {}({}) Received stop client thread notice. client[{}][{}]", client.first, client.second);
                serving = false;
                break;
            default:
                break;  // a keep-alive: receiving it already restarted the silence limit
        }
    }
    // However the connection ended, an owner that is gone no longer blocks exclusive connects.
    ReleaseOwnership(client);
    // Cleared along with the map it points to, which is a local of this function.
    clientAnswerChannels = nullptr;
    answerChannels.clear();
    channel.reset();
    // Set once the channels are closed, so whoever sees it can join without sending a Stop. It
    // also has to precede clientEnded: the graph thread woken by that call looks for this flag,
    // and would otherwise find the client still present and wait again.
    self.ended = true;
    if (clientEnded) {
        clientEnded();
    }
}

// Removes ended clients, then looks up to count times for one, sleeping after each miss. With a
// count of 3 and an interval of 100 the sleeps add up to about 300 ms; with a count of 0 it
// answers at once. A client that ends after the removal still counts until the next call.
bool ViewcoreServer::ClientExists(std::uint8_t count, std::uint64_t intervalMs) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "ClientExists");
    {
        std::lock_guard lock(clientMutex);
        for (auto it = clientThreads.begin(); it != clientThreads.end();) {
            if (it->second->ended) {
                it->second->thread.join();
                it = clientThreads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::uint8_t i = 0; i < count; ++i) {
        {
            std::lock_guard lock(clientMutex);
            if (!clientThreads.empty()) {
                break;
            }
        }
        // Slept without the lock, since the connect thread needs it to add the very client being
        // waited for.
        std::this_thread::sleep_for(Milliseconds(intervalMs));
    }
    std::lock_guard lock(clientMutex);
    return !clientThreads.empty();
}

// Any failure to send comes back as -1. The key is part of the channel name, so a client thread
// keeps one sender for each key it has answered.
std::int8_t ViewcoreServer::SendAnswer(std::uint32_t pid, std::uint32_t tid, const std::string& key,
                                       RuntimeMessageType type, std::uint64_t size, const void* payload) {
    const std::string name = MakeChannelName(key, pid, tid, connectionNumber);
    if (clientAnswerChannels == nullptr) {  // not on a client thread: a name-kept connection serves
        return SendToChannel(pid, tid, name, type, size, payload) == 0 ? 0 : -1;
    }
    auto& sender = (*clientAnswerChannels)[name];
    if (!sender) {
        sender = std::make_unique<platform::ChannelSender>(name);
    }
    return SendThroughWithRetry(*sender, pid, tid, type, size, payload) == 0 ? 0 : -1;
}

std::int8_t ViewcoreServer::SendData(std::uint32_t pid, std::uint32_t tid, const std::string& key,
                                     std::uint64_t size, const void* payload) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "SendData");
    return SendAnswer(pid, tid, key, RuntimeMessageType::Data, size, payload);
}

// Goes out under the same key as the data would have, so the client receives the refusal where it
// expects its answer.
std::int8_t ViewcoreServer::SendQueryFailure(std::uint32_t pid, std::uint32_t tid, const std::string& key) {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "SendQueryFailure");
    return SendAnswer(pid, tid, key, RuntimeMessageType::Refused, 0, nullptr);
}

// Does nothing when the thread was never started or is already joined. If a Stop message has
// already ended the loop, running is false and only the join remains.
void ViewcoreServer::DestroyConnectThread() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "DestroyConnectThread");
    if (!connectThread.joinable()) {
        return;
    }
    if (running) {
        ZORQ_LOG("[Server] {}({}) Connect thread stop.");
        // Cleared before the interrupt; otherwise the loop could wake, still find it true and go
        // back into an untimed receive.
        running = false;
        connectChannel->interrupt();
    }
    connectThread.join();
    // Closed only after the join, because ConnectLoop works on this channel by reference.
    connectChannel.reset();
}

// Asks each live client to leave instead of cutting it off. Its thread then ends on the client's
// own disconnection notice or, failing that, at the silence limit.
void ViewcoreServer::DestroyClientThread() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "DestroyClientThread");
    {
        std::lock_guard lock(clientMutex);
        ZORQ_LOG("[Server] {}({}) Send disconnection notice to client.");
        for (const auto& [client, thread] : clientThreads) {
            if (thread->ended) {
                continue;
            }
            if (SendToClient(client.first, client.second, connectionNumber, RuntimeMessageType::Disconnection) != 0) {
                // The client cannot be reached, so its thread is told directly instead of being
                // left to run into the silence limit.
                SendToServer(client.first, client.second, connectionNumber, RuntimeMessageType::Stop, 0, nullptr);
            }
        }
    }
    WaitEndClientThread();
}

// Each thread must already have ended or have a reason to end soon, since the joins have no time
// limit and hold clientMutex throughout.
void ViewcoreServer::WaitEndClientThread() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "WaitEndClientThread");
    std::lock_guard lock(clientMutex);
    for (auto& [client, thread] : clientThreads) {
        thread->thread.join();
    }
    clientThreads.clear();
}

// With the connect thread gone first, no client can join after the notices have been sent and be
// waited for without having received one.
void ViewcoreServer::SendDisconnect() {
    chrome_tracing_profiler::TraceScope trace("ViewcoreServer::", "SendDisconnect");
    DestroyConnectThread();
    DestroyClientThread();
}

}  // namespace vaxo::zorq::viewcore
