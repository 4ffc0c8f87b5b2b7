#pragma once
// trackd's end of the connection: listens on the connect channel of its graph id, accepts
// clients (one exclusive owner at a time, any number of others), runs one receiving thread per
// client, hands data messages to a callback and answers get queries.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "middleware/ipc/runtime_message.hpp"
#include "platform/ipc/ipc_channel.hpp"


namespace vaxo::zorq::viewcore {

// Clients served at once; a connect beyond them is refused, so that no number of peers can
// make the server run a thread and a receiving channel for each.
inline constexpr std::size_t kMaxServedClients = 64;
// Bytes that all peers together may have sent the server and it not yet taken: room for two of
// the largest messages. A peer that would pass it is cut off; while it is spent, connects are
// refused.
inline constexpr std::size_t kServerPendingBudget = 2 * platform::kMaxChannelMessageSize;

class ViewcoreServer {
public:
    using DataCallback =
        std::function<void(std::uint32_t processId, std::uint32_t threadId, const std::uint8_t* payload,
                            std::uint64_t size)>;

    ViewcoreServer();
    ~ViewcoreServer();
    ViewcoreServer(const ViewcoreServer&) = delete;
    ViewcoreServer& operator=(const ViewcoreServer&) = delete;

    // 0, or -1 when the connect channel of this graph id is held by another server. `callback`
    // gets every data message; it is in place before the first client can connect, since a
    // client sends its first data the moment its connect is acknowledged.
    std::int8_t Startup(std::int32_t graphId, DataCallback callback);
    // Called on a client's thread once it stops serving that client, so that the graph thread
    // can sleep until then instead of polling. Set before Startup.
    void SetClientEndedCallback(std::function<void()> callback) { clientEnded = std::move(callback); }
    // Collects ended client threads; with count > 0 waits, `intervalMs` at a time, for a first
    // client. True while at least one client thread is registered.
    bool ClientExists(std::uint8_t count, std::uint64_t intervalMs);
    // The processes with a client thread still serving.
    std::set<std::uint32_t> ConnectedProcesses();
    // The answer of a get on the client's answer channel for `key`: 0, or -1.
    std::int8_t SendData(std::uint32_t processId, std::uint32_t threadId, const std::string& key,
                         std::uint64_t size, const void* payload);
    // Tells the client that its get on `key` failed (a refusal on the answer channel).
    std::int8_t SendQueryFailure(std::uint32_t processId, std::uint32_t threadId, const std::string& key);
    void SendDisconnect();
    void Shutdown() { SendDisconnect(); }

private:
    using ClientKey = std::pair<std::uint32_t, std::uint32_t>;  // process id, receive-thread id
    struct ClientThread {
        std::thread thread;
        std::atomic<bool> ended{false};
    };

    void CreateConnectThread(std::unique_ptr<platform::ChannelReceiver> channel);
    void DestroyConnectThread();
    void ConnectLoop(platform::ChannelReceiver& channel);
    void HandleConnect(std::uint32_t processId, std::uint32_t threadId, std::uint8_t request);
    bool AcceptRule(std::uint32_t processId, std::uint32_t threadId, std::uint8_t request);
    // Whether a connect of `client` may be taken: fewer than kMaxServedClients served (not
    // counting `client` itself, whose connect would replace its own thread) and pending budget
    // left. Otherwise why not, for the log.
    std::string RoomForClient(ClientKey client);
    // On the client's own thread through its kept answer channel, else by name.
    std::int8_t SendAnswer(std::uint32_t processId, std::uint32_t threadId, const std::string& key,
                           RuntimeMessageType type, std::uint64_t size, const void* payload);
    void CreateClientThread(std::uint32_t processId, std::uint32_t threadId);
    void ClientProcess(ClientKey client, std::unique_ptr<platform::ChannelReceiver> channel,
                       ClientThread& self);
    void ReleaseOwnership(ClientKey client);
    void StopClientThread(ClientKey client);
    void DestroyClientThread();
    void WaitEndClientThread();

    // The limits of every channel this server receives on; their pending bytes share one budget.
    platform::ChannelLimits PeerLimits() const;

    std::uint32_t processId;
    std::shared_ptr<platform::SharedPendingBudget> pendingBudget;
    std::unique_ptr<platform::ChannelReceiver> connectChannel;  // read by the connect thread alone
    std::thread connectThread;
    std::atomic<bool> running{false};
    std::mutex clientMutex;
    std::map<ClientKey, std::unique_ptr<ClientThread>> clientThreads;
    DataCallback dataCallback;  // set before the connect thread starts, read by the client threads
    std::function<void()> clientEnded;  // likewise
    std::int32_t connectionNumber = 0;
    std::mutex ownerMutex;  // the accept rule and leaving owners run on different threads
    bool ownerPresent = false;
    std::uint32_t ownerProcessId = 0;
    std::uint32_t ownerThreadId = 0;
};

}  // namespace vaxo::zorq::viewcore
