#pragma once
// trackd's graph manager: owns the one node graph of the process, serves clients through the
// IPC endpoint, turns their frames into middleware calls (the first data list activates the
// graph, set and get queries go to every node), and ends when the last client has gone or a
// node reports a fatal error. A client's leaving, silence or own errors end only its part.
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <memory>
#include <span>
#include <string>
#include <thread>

#include "server/viewcore_server.hpp"

namespace vaxo::platform {
class NamedEvent;
}

namespace vaxo::zorq::middleware {
class ClientErrorRings;
class DataHandle;
}  // namespace vaxo::zorq::middleware

namespace vaxo::zorq::viewcore {

struct ParsedQuery;

class NodeGraphManager {
public:
    NodeGraphManager();
    ~NodeGraphManager();
    NodeGraphManager(const NodeGraphManager&) = delete;
    NodeGraphManager& operator=(const NodeGraphManager&) = delete;

    bool Create(std::int32_t graphId);
    bool Start();
    void Stop();
    void Destroy();

private:
    void ThreadMain();
    std::int32_t ExeNodeGraph();
    // Waits for a first client, then serves until the last has gone or a node failed.
    std::int32_t Serve();
    void WaitForGraphChange();
    void WakeGraphThread();
    void StopServing();
    void EndStep();
    void Clear();
    void OnClientData(std::uint32_t processId, std::uint32_t threadId, const std::uint8_t* payload,
                      std::uint64_t size);
    void OpenClientErrorRing(std::uint32_t clientProcessId);
    void CloseErrorRingsOfGoneClients();
    void RecvQueryData(std::uint32_t processId, std::uint32_t threadId, const ParsedQuery& query);
    void SetDataWithQuery(const std::string& key, std::span<const std::uint8_t> value);
    void GetDataWithQuery(std::uint32_t processId, std::uint32_t threadId, const std::string& key,
                          std::uint64_t size);
    void DataListProcess(const ParsedQuery& list);
    bool CheckNodeErrors();

    std::thread graphThread;
    std::atomic<bool> running{true};
    std::atomic<bool> dataListDone{false};
    std::mutex dataListMutex;  // two clients' first lists must not both activate the graph
    std::int32_t graphIndex = -1;
    std::map<std::string, middleware::DataHandle*> dataHandles;
    std::unique_ptr<platform::NamedEvent> graphChanged;  // before the server: its client threads set it
    std::unique_ptr<ViewcoreServer> server;
    // Every client's ring: mapped on its client thread, read and closed on the graph thread.
    std::shared_ptr<middleware::ClientErrorRings> errorRings;
    std::int32_t graphId = 0;
};

}  // namespace vaxo::zorq::viewcore
