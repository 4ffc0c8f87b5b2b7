#pragma once
// The runtime library's half of a session's node graph: builds the graph description and the
// session's data handles at creation; at begin, a graph thread finds or starts trackd,
// connects, sends the data list, waits for the data, reports the graph running and keeps the
// connection alive until the session ends. Settings queries travel through it, and the
// session's node error ring is its system-error list.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "graph/graph_handle_table.hpp"
#include "graph/server_process.hpp"
#include "middleware/node_result.hpp"
#include "middleware/runtime/waits.hpp"
#include "middleware/session_data_access.hpp"

namespace vaxo::zorq::middleware {
class NodeErrorRingView;
}

namespace vaxo::zorq::viewcore {

class ViewcoreClient;
struct SystemError;
using xr_recognizer_node_if::NodeResult;

enum class NodeGraphState : std::int32_t { Idle = 1, Starting = 2, Running = 3, Ended = 4 };

struct NodeGraphTimings {
    ServerStartTimings serverStart;
    std::chrono::milliseconds dataPollInterval{50};
    std::chrono::milliseconds dataWait{10000};
    std::chrono::milliseconds keepAliveInterval = kKeepAliveWireInterval;  // scaled
};

// trackd serves graph ids 0..255 (it keeps the id in one byte).
inline constexpr std::int32_t kMaxGraphId = 255;

class NodeGraphManager {
public:
    using StateCallback = std::function<void(NodeGraphState)>;

    explicit NodeGraphManager(NodeGraphTimings timings = {});
    ~NodeGraphManager();
    NodeGraphManager(const NodeGraphManager&) = delete;
    NodeGraphManager& operator=(const NodeGraphManager&) = delete;

    bool Create(std::int32_t graphId, std::uint8_t exclusive, std::int32_t* graphIndexOut, StateCallback callback,
                XrSessionDataAccess* accessOut);
    void Destroy();
    bool Start();
    void Stop();

    NodeGraphState GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(NodeGraphState state);

    bool GetDataWithQuery(const char* key, std::uint64_t length, std::uint8_t* buffer);
    bool SetDataWithQuery(const char* key, std::uint64_t size, const void* value);

    void GetXrSystemError(NodeResult* out);
    // Takes up to `count` pending entries into `list`, oldest first; the rest of `list` stays.
    void GetXrSystemErrorList(std::uint16_t count, NodeResult* list);
    void GetXrSystemErrorNum(std::uint16_t* count);

    const std::vector<std::string>& dataNames() const { return dataNames_; }
    // The trackd this manager started, if any (null when it joined a running one).
    int startedServerPid() const;

private:
    void ThreadMain();
    std::int16_t ExeNodeGraph();
    void EndStep();
    bool StartupServerProcess();
    bool OutputDataExists();
    bool SendOutputDataList();
    bool SendDataToServer(std::uint8_t kind, const char* key, const void* value, std::uint64_t valueLength);
    void OpenNodeErrorRing();
    void PushSystemError(const SystemError& error);
    std::shared_ptr<ViewcoreClient> currentClient();
    void Clear();

    NodeGraphTimings timings_;
    std::mutex mutex_;  // the two thread flags
    std::condition_variable endedCondition_;
    std::condition_variable keepAliveWake_;  // with mutex_: the keep-alive loop's sleep, ended by Stop
    std::condition_variable startedCondition_;
    bool threadStarted_ = false;
    bool threadEnded_ = false;
    std::thread graphThread_;
    std::atomic<NodeGraphState> state_{NodeGraphState::Idle};
    std::int32_t graphIndex_ = -1;
    DataHandleTable dataHandles_;
    StateCallback stateCallback_;
    std::vector<std::string> dataNames_;
    std::vector<std::uint8_t> dataList_;  // the OutputDataList record of dataNames_
    std::uint8_t exclusive_ = 0;
    mutable std::mutex clientMutex_;  // client_ is replaced by the graph thread, used by queries
    std::shared_ptr<ViewcoreClient> client_;
    std::unique_ptr<platform::ChildProcess> serverProcess_;
    std::mutex errorRingMutex_;
    std::unique_ptr<middleware::NodeErrorRingView> errorRing_;
    std::atomic<bool> running_{false};
    std::int32_t graphId_ = -1;
    bool created_ = false;
};

}  // namespace vaxo::zorq::viewcore
