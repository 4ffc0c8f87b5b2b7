/*
 * Runs one session's node graph from creation to teardown, with a dedicated thread for the part
 * that talks to the server. Create builds the graph and its data handles; Start then launches the
 * thread, which brings the server up, connects, sends the data list, waits for data and loops on
 * keep-alives until Stop clears the running flag or the server is lost. Progress reaches the owner
 * through the state callback, and failures also go into the error ring. Three mutexes divide the
 * shared state: thread flags, client with server process, and error ring.
 */
#include "graph/node_graph_manager.hpp"

#include <exception>
#include <thread>

#include "graph/session_data_lists.hpp"
#include "graph/system_errors.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/ipc/query_frame.hpp"
#include "middleware/ipc/viewcore_client.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/process.hpp"
#include "platform/os/registry.hpp"
#include "platform/os/windows_names.hpp"
#include "trace/scope.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// Views the bytes in place without copying, so the pointer holds only while the vector is neither
// changed nor destroyed.
const OutputDataList* asDataList(const std::vector<std::uint8_t>& record) {
    return reinterpret_cast<const OutputDataList*>(record.data());
}

}  // namespace

NodeGraphManager::NodeGraphManager(NodeGraphTimings timings) : timings_(timings) {}

NodeGraphManager::~NodeGraphManager() {
    // The owner is going away: it hears of no further state changes.
    stateCallback_ = nullptr;
    // Destroy stops the thread before it releases the graph. The Stop below then finds no thread
    // to join, and does the real work only when no graph was created.
    if (created_) Destroy();
    Stop();
}

// The new state is stored before the callback runs, so a callback that asks GetState sees it. The
// callback runs on the calling thread: the owner's for Starting and for the Idle that Stop sets,
// the graph thread's for Running and Ended.
void NodeGraphManager::SetState(NodeGraphState state) {
    state_.store(state, std::memory_order_release);
    if (stateCallback_) stateCallback_(state);
}

bool NodeGraphManager::Create(std::int32_t graphId, std::uint8_t exclusive, std::int32_t* graphIndexOut,
                              StateCallback callback, XrSessionDataAccess* accessOut) {
    VIEWCORE_TRACE("NodeGraphManager::", "Create");
    stateCallback_ = std::move(callback);
    exclusive_ = exclusive;
    // Ids 0 and 255 pass, while -1 and 256 are refused; cut to one byte, 256 would become 0 and
    // name another graph.
    if (graphId < 0 || graphId > kMaxGraphId) {
        // trackd keeps the id in one byte: a larger id would reach the server of another graph.
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Graph id {} is outside 0..{}; no graph created.", graphId,
                     kMaxGraphId);
        return false;
    }
    const std::string installPath = GetInstallPath();
    const std::string productId = GetProductId();
    if (middleware::XrmNodeGraphCreate(graphId, installPath.c_str(), productId.c_str(), &graphIndex_) != 0) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to create xrmw's NodeGraph {}", "");
        return false;
    }
    // Set as soon as the graph exists, so that Destroy also releases it when one of the later
    // steps fails and Create returns false.
    created_ = true;
    graphId_ = graphId;

    dataNames_ = SessionDataNames(productId);
    // A product without data still sends its (empty) list, so that the server learns of it.
    dataList_ = buildOutputDataList(dataNames_);
    RememberCallerProcess(static_cast<std::uint32_t>(platform::currentProcessId()));

    if (middleware::XrmBufferRequire(graphIndex_, asDataList(dataList_), dataList_.size()) != 0) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to buffer require.{}", "");
        return false;
    }
    // A failure part way leaves some handles in dataHandles_, but nothing has been registered yet
    // and the output arguments are still unwritten. Destroy clears the partial map.
    for (const std::string& name : dataNames_) {
        middleware::DataHandle* handle = nullptr;
        if (middleware::XrmGetDataHandle(graphIndex_, name.c_str(), &handle) != 0) {
            ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to get data handle. data name:{}", name);
            return false;
        }
        dataHandles_[name] = handle;
    }
    *graphIndexOut = graphIndex_;
    // Registered before the access triple is handed out, because ReadNewestRecordOfGraph finds its
    // handles only through that table.
    RegisterGraphHandles(graphIndex_, dataHandles_);
    *accessOut = XrSessionDataAccess{graphIndex_, &GetDataHandleOfGraph, &ReadNewestRecordOfGraph};
    OpenNodeErrorRing();
    return true;
}

// Failing to open the ring is logged but does not fail Create. The session then runs without an
// error list, and the error methods below do nothing.
void NodeGraphManager::OpenNodeErrorRing() {
    VIEWCORE_TRACE("NodeGraphManager::", "OpenNodeErrorRing");
    const auto processId = static_cast<std::uint32_t>(platform::currentProcessId());
    std::lock_guard lock(errorRingMutex_);
    errorRing_ = middleware::NodeErrorRingView::open(graphId_, processId);
    if (!errorRing_) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to map the node error ring {}.",
                 middleware::nodeErrorRingName(graphId_, processId));
    }
}

void NodeGraphManager::Destroy() {
    VIEWCORE_TRACE("NodeGraphManager::", "Destroy");
    // The graph thread uses the graph index and the data list, so it has to be finished before
    // either is released.
    Stop();
    {
        std::lock_guard lock(errorRingMutex_);
        errorRing_.reset();
    }
    if (created_) {
        // The handles leave the process-wide table before their buffers go, so that no reader
        // can reach a discarded buffer.
        Clear();
        middleware::XrmBufferDiscard(graphIndex_);
        middleware::XrmNodeGraphDestroy(graphIndex_);
        created_ = false;
    }
}

void NodeGraphManager::Clear() {
    RemoveGraphHandles(graphIndex_);
    dataHandles_.clear();
    dataList_.clear();
}

// Returns once the graph thread is running, not once the graph is. The true result says nothing
// about the server; success or failure arrives later through the state callback and the error
// list.
bool NodeGraphManager::Start() {
    VIEWCORE_TRACE("NodeGraphManager::", "Start");
    SetState(NodeGraphState::Starting);
    // A graph thread that failed to start the graph has ended, or is about to.
    if (graphThread_.joinable()) graphThread_.join();
    // Held while the flags are reset and the thread is created. The new thread needs the same
    // mutex to set threadStarted_, so it cannot get past that point before the wait below releases
    // it, and the signal cannot be missed.
    std::unique_lock lock(mutex_);
    threadStarted_ = false;
    threadEnded_ = false;
    running_ = true;
    graphThread_ = std::thread([this] { ThreadMain(); });
    startedCondition_.wait(lock, [this] { return threadStarted_; });
    return true;
}

// Blocks until the graph thread has ended, so it must not be called from a state callback on that
// thread, which would then wait for itself. With no thread to join it only reports Idle.
void NodeGraphManager::Stop() {
    VIEWCORE_TRACE("NodeGraphManager::", "Stop");
    // A thread that has already finished by itself is still joinable. In that case threadEnded_ is
    // true, the wait returns at once and the join just collects the thread.
    if (graphThread_.joinable()) {
        running_ = false;
        {
            std::unique_lock lock(mutex_);
            // Notifying under the mutex closes the gap in which the keep-alive loop has read
            // running_ as true but is not yet asleep; a notification sent in that gap would be
            // lost and Stop would sit out the full pause.
            keepAliveWake_.notify_all();
            endedCondition_.wait(lock, [this] { return threadEnded_; });
        }
        graphThread_.join();
    }
    SetState(NodeGraphState::Idle);
}

void NodeGraphManager::ThreadMain() {
    {
        std::lock_guard lock(mutex_);
        threadStarted_ = true;
    }
    startedCondition_.notify_all();
    try {
        // The returned code is dropped here. What the application learns comes from the state
        // changes and the error entries made inside the call.
        ExeNodeGraph();
    } catch (const std::exception& error) {
        // Nothing may leave the graph thread; the application learns of it from the error list.
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) The graph thread failed: {}", error.what());
        PushSystemError(kServerStartFailed);
        if (GetState() != NodeGraphState::Ended) SetState(NodeGraphState::Ended);
    }
    {
        std::lock_guard lock(mutex_);
        threadEnded_ = true;
    }
    endedCondition_.notify_all();
}

// Hands out a shared copy, so a query that is under way keeps its client alive even if a new run
// replaces client_ meanwhile. The mutex is held for the copy only, not for the network call.
std::shared_ptr<ViewcoreClient> NodeGraphManager::currentClient() {
    std::lock_guard lock(clientMutex_);
    return client_;
}

int NodeGraphManager::startedServerPid() const {
    std::lock_guard lock(clientMutex_);
    return serverProcess_ ? serverProcess_->pid() : 0;
}

bool NodeGraphManager::StartupServerProcess() {
    VIEWCORE_TRACE("NodeGraphManager::", "StartupServerProcess");
    const ServerIdentity identity{GetProductNameNarrow(), GetProductId(), graphId_};
    const std::string installPath = GetInstallPath();
    if (installPath.empty()) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) The server is not started: the key store {} holds no install "
                 "path for the product \"{}\".",
                 platform::registryFilePath(), identity.productName);
        return false;
    }
    const std::string executable = InstallFile(installPath, "bin/" + platform::executableName("trackd.exe"));
    std::unique_ptr<platform::ChildProcess> started;
    // The qualified name selects the free function, which this method's own name would otherwise
    // hide. It can take seconds, so clientMutex_ is locked only afterwards and queries are not
    // held up. When a running server is joined, started stays null and so does serverProcess_.
    const bool ok = viewcore::StartupServerProcess(executable, identity, timings_.serverStart, started);
    std::lock_guard lock(clientMutex_);
    serverProcess_ = std::move(started);
    return ok;
}

// Failures up to and including the connect go back to Idle directly. From the connect onwards each
// exit passes through EndStep, which disconnects and reports Ended.
std::int16_t NodeGraphManager::ExeNodeGraph() {
    VIEWCORE_TRACE("NodeGraphManager::", "ExeNodeGraph");
    if (!StartupServerProcess()) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to create server.");
        PushSystemError(kServerStartFailed);
        SetState(NodeGraphState::Idle);  // the application sees the begin fail, and may begin again
        return static_cast<std::int16_t>(kServerStartFailed.code);
    }
    ZORQ_LOG("[NodeGraphMng] {}({}) Startup server success.");
    {
        // A new client replaces, and so ends, the client of an earlier run.
        auto fresh = std::make_shared<ViewcoreClient>();
        std::lock_guard lock(clientMutex_);
        client_ = std::move(fresh);
    }
    const std::shared_ptr<ViewcoreClient> client = currentClient();
    if (client->Connect(exclusive_, graphId_) != 0) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Could not connect to server.");
        PushSystemError(kConnectFailed);
        SetState(NodeGraphState::Idle);
        return static_cast<std::int16_t>(kConnectFailed.code);
    }
    ZORQ_LOG("[NodeGraphMng] {}({}) Connect server success.");
    if (!SendOutputDataList()) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Faile to send data_list between server.");
        PushSystemError(kSendFailed);
        EndStep();
        return static_cast<std::int16_t>(kSendFailed.code);
    }
    if (!OutputDataExists()) {
        // A false answer with running_ still set is reported as a time-out, which also covers a
        // keep-alive that failed during the wait. With running_ cleared, Stop asked for the end
        // and no error is pushed.
        if (running_) {
            ZORQ_LOG("[NodeGraphMng] {}({}) Timeout because no data has been written.");
            PushSystemError(kDataTimedOut);
        } else {
            ZORQ_LOG("[NodeGraphMng] {}({}) Cancelled while waiting for the data to be written.");
        }
        EndStep();
        return static_cast<std::int16_t>(kDataTimedOut.code);
    }
    SetState(NodeGraphState::Running);
    // Asleep between two keep-alives on the wire; Stop wakes it.
    const auto keepAlivePause = scaledWait(timings_.keepAliveInterval);
    // The loop ends either because Stop cleared running_ or because the server no longer answers.
    // The test of running_ after the loop tells the two apart.
    while (running_ && client->ServerExists(0, 0)) {
        std::unique_lock lock(mutex_);
        keepAliveWake_.wait_for(lock, keepAlivePause, [this] { return !running_; });
    }
    std::int16_t result = 0;
    if (running_) {
        // The server went away while the session still wanted it: the application learns of it
        // through the error list rather than only from the session state.
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Lost the connection to the server.");
        PushSystemError(kDataTimedOut);
        result = static_cast<std::int16_t>(kDataTimedOut.code);
    }
    EndStep();
    middleware::XrmBufferStopOutput(graphIndex_);
    return result;
}

// Ended is reported after the disconnect but before the server process object is released. The
// client object itself stays in client_ until the next run replaces it.
void NodeGraphManager::EndStep() {
    ZORQ_LOG("[NodeGraphMng] {}({}) Move to end processing.");
    if (auto client = currentClient()) client->Disconnect();
    SetState(NodeGraphState::Ended);
    std::lock_guard lock(clientMutex_);
    serverProcess_.reset();
}

bool NodeGraphManager::OutputDataExists() {
    VIEWCORE_TRACE("NodeGraphManager::", "OutputDataExists");
    ZORQ_LOG("[NodeGraphMng] {}({}) Check if all data has been written.{}", "");
    const auto start = std::chrono::steady_clock::now();
    const auto wait = scaledWait(timings_.dataWait);
    for (;;) {
        if (middleware::XrmBufferDataExists(graphIndex_, asDataList(dataList_), dataList_.size()) == 0) {
            ZORQ_LOG("[NodeGraphMng] {}({}) All data has been written.{}", "");
            return true;
        }
        // Elapsed time is read before the sleep, so one last check happens at or after the
        // deadline. With a 10000 ms wait and 50 ms polls, a pass at 9990 ms goes round again,
        // checks at about 10040 ms, and gives up after one more sleep.
        const auto elapsed = std::chrono::steady_clock::now() - start;
        std::this_thread::sleep_for(timings_.dataPollInterval);
        if (elapsed >= wait || !running_) return false;
        // The server drops a client that stays silent for its silence limit, which a slow
        // first write can outlast: the wait keeps the connection alive too.
        const std::shared_ptr<ViewcoreClient> client = currentClient();
        if (!client || client->SendKeepAlive() != 0) return false;
    }
}

bool NodeGraphManager::SendDataToServer(std::uint8_t kind, const char* key, const void* value,
                                        std::uint64_t valueLength) {
    VIEWCORE_TRACE("NodeGraphManager::", "SendDataToServer");
    const std::shared_ptr<ViewcoreClient> client = currentClient();
    // No client exists until the first run has got its server up, so queries made before that fail
    // here.
    if (!client) return false;
    const std::vector<std::uint8_t> frame =
        buildQueryFrame(static_cast<QueryKind>(kind), key,
                        std::span(static_cast<const std::uint8_t*>(value), static_cast<std::size_t>(valueLength)));
    return client->SendData(frame.data(), frame.size()) == 0;
}

bool NodeGraphManager::SendOutputDataList() {
    VIEWCORE_TRACE("NodeGraphManager::", "SendOutputDataList");
    // The temporary string lives until the full expression ends, which keeps its characters valid
    // throughout the call.
    return SendDataToServer(static_cast<std::uint8_t>(QueryKind::OutputDataList), std::string(kOutputDataListKey).c_str(),
                            dataList_.data(), dataList_.size());
}

bool NodeGraphManager::SetDataWithQuery(const char* key, std::uint64_t size, const void* value) {
    VIEWCORE_TRACE("NodeGraphManager::", "SetDataWithQuery");
    return SendDataToServer(static_cast<std::uint8_t>(QueryKind::Set), key, value, size);
}

bool NodeGraphManager::GetDataWithQuery(const char* key, std::uint64_t length, std::uint8_t* buffer) {
    VIEWCORE_TRACE("NodeGraphManager::", "GetDataWithQuery");
    const std::shared_ptr<ViewcoreClient> client = currentClient();
    if (!client) return false;
    // Opens the answer channel before the frame goes out, so the answer never waits for it.
    return client->QueryGet(key, length, buffer) == 0;
}

// Without an open ring the entry is dropped, leaving the log line and the state change as the only
// signs of the failure.
void NodeGraphManager::PushSystemError(const SystemError& error) {
    const NodeResult record(xr_recognizer_node_if::NodeStatus::Error, error.code, error.text);
    std::lock_guard lock(errorRingMutex_);
    if (errorRing_) errorRing_->push(record);
}

// Peeks, so the entry stays pending and a second call can return it again. With nothing pending,
// the caller's record is left as it was.
void NodeGraphManager::GetXrSystemError(NodeResult* out) {
    std::lock_guard lock(errorRingMutex_);
    if (!errorRing_ || out == nullptr || errorRing_->count() == 0) return;
    *out = errorRing_->peek();
}

void NodeGraphManager::GetXrSystemErrorList(std::uint16_t count, NodeResult* list) {
    std::lock_guard lock(errorRingMutex_);
    if (!errorRing_ || list == nullptr) return;
    // Popping removes the entries. Asking for 5 with 2 pending fills list[0] and list[1] and
    // leaves the ring empty.
    for (std::uint16_t i = 0; i < count && errorRing_->count() > 0; ++i) list[i] = errorRing_->pop();
}

// Adds to the number the caller passes in, so it must be initialised: 2 on entry with 3 pending
// gives 5.
void NodeGraphManager::GetXrSystemErrorNum(std::uint16_t* count) {
    std::lock_guard lock(errorRingMutex_);
    if (!errorRing_ || count == nullptr) return;
    *count = static_cast<std::uint16_t>(*count + errorRing_->count());
}

}  // namespace vaxo::zorq::viewcore
