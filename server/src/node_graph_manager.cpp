/*
 * Runs one node graph on a thread of its own and serves clients through a ViewcoreServer for as
 * long as they stay. Queries arrive on the server's client threads through OnClientData, while the
 * graph thread sits in Serve and is woken when a client ends, an error ring opens or serving must
 * stop. The calls go Create, Start, Stop, Destroy: Stop waits for the graph thread, and Destroy
 * then releases what that thread used. The data list and the error ring each have a mutex, since
 * several client threads can reach them at once.
 */
#include "server/node_graph_manager.hpp"

#include <cstring>
#include <future>
#include <vector>

#include "middleware/ipc/query_frame.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "middleware/runtime/waits.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "middleware/xrmw_if.hpp"
#include "platform/os/named_event.hpp"
#include "platform/os/thread_name.hpp"
#include "server/xrmw_server.hpp"

namespace vaxo::zorq::viewcore {
namespace {

using chrome_tracing_profiler::TraceScope;
constexpr std::string_view kClass = "NodeGraphManager::";

}  // namespace

NodeGraphManager::NodeGraphManager() = default;

// Destroying a std::thread that is still joinable terminates the process, so the thread is joined
// here when Stop was not called. The graph itself is released only by Destroy.
NodeGraphManager::~NodeGraphManager() {
    if (graphThread.joinable()) {
        graphThread.join();
    }
}

bool NodeGraphManager::Create(std::int32_t id) {
    TraceScope trace(kClass, "Create");
    if (middleware::XrmNodeGraphCreate(id, GetInstallPath().c_str(), GetProductId().c_str(), &graphIndex) == -1) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to create xrmw's NodeGraph");
        return false;
    }
    graphId = id;
    return true;
}

// True means that the graph thread is running, not that the server has opened its channel: Startup
// happens later, in ExeNodeGraph, and its result does not come back here.
bool NodeGraphManager::Start() {
    TraceScope trace(kClass, "Start");
    std::promise<void> started;
    std::future<void> ready = started.get_future();
    try {
        graphThread = std::thread([this, &started] {
            platform::setCurrentThreadName("NodeGraph");
            started.set_value();
            ThreadMain();
        });
    } catch (const std::system_error&) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to begin thread.");
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to start NodeGraphManager thread.");
        Clear();
        return false;
    }
    // The lambda refers to the promise on this stack frame, so Start must not return before the
    // thread has set it.
    ready.wait();
    return true;
}

void NodeGraphManager::ThreadMain() { ExeNodeGraph(); }

// Body of the graph thread. It returns -1 when the server cannot start or no client came in time,
// and 0 once serving has ended; both ways pass through EndStep.
std::int32_t NodeGraphManager::ExeNodeGraph() {
    TraceScope trace(kClass, "ExeNodeGraph");
    running = true;
    // Made before a first client can connect: its leaving and every push into the graph's
    // error rings wake the serve loop.
    const std::string changedName = middleware::nodeErrorEventName(GetProductId(), graphId);
    graphChanged = platform::NamedEvent::open(changedName);
    server = std::make_unique<ViewcoreServer>();
    const auto onData = [this](std::uint32_t pid, std::uint32_t tid, const std::uint8_t* payload, std::uint64_t size) {
        OnClientData(pid, tid, payload, size);
    };
    // Set before Startup, because client threads read the callback without a lock. A client thread
    // marks itself ended before calling it, so the woken Serve loop finds that client ready to be
    // removed.
    server->SetClientEndedCallback([this] { WakeGraphThread(); });
    if (server->Startup(graphId, onData) != 0) {
        running = false;  // another server holds this graph id, and the event's name with it
        EndStep();
        return -1;
    }
    const std::int32_t result = Serve();
    // Removed while this server still holds the graph id: a server started for it later makes
    // its own event instead of joining one that is about to lose its name.
    platform::NamedEvent::unlink(changedName);
    EndStep();
    return result;
}

// Waits a limited time for a first client, then serves until no client is left, StopServing was
// called or a node reported an error. Later rounds pass a count of 0 to ClientExists, which then
// only removes ended clients and answers without sleeping.
std::int32_t NodeGraphManager::Serve() {
    if (!server->ClientExists(kFirstClientPollCount, scaledWait(kFirstClientPollInterval).count())) {
        return -1;
    }
    ZORQ_LOG("[NodeGraphMng] {}({}) Checked client connection.");
    while (server->ClientExists(0, 0)) {
        if (!running || CheckNodeErrors()) {
            break;
        }
        WaitForGraphChange();
    }
    return 0;
}

// The wait has a limit even with the event, so the conditions in Serve are looked at again from
// time to time although nobody set it.
void NodeGraphManager::WaitForGraphChange() {
    if (graphChanged) {
        graphChanged->wait(kServeIdleCheck);
    } else {
        std::this_thread::sleep_for(kServePollInterval);  // without the event, look as often as a change needs
    }
}

void NodeGraphManager::WakeGraphThread() {
    if (graphChanged) {
        graphChanged->set();
    }
}

// The flag changes before the wake: in the other order the graph thread could wake, still see
// running as true and go back to waiting. Called on client threads, so it only signals and does
// not join.
void NodeGraphManager::StopServing() {
    running = false;
    WakeGraphThread();
}

void NodeGraphManager::EndStep() {
    ZORQ_LOG("[NodeGraphMng] {}({}) Move to end processing.");
    server->Shutdown();
    middleware::XrmBufferStopOutput(graphIndex);
}

// Only waits and does not ask the thread to end. It blocks until Serve finishes for a reason of
// its own, which is normally the whole life of the graph.
void NodeGraphManager::Stop() {
    TraceScope trace(kClass, "Stop");
    if (graphThread.joinable()) {
        graphThread.join();
    }
}

// The buffers are discarded before the graph that they belong to. Setting graphIndex to -1 makes a
// second call skip both releases.
void NodeGraphManager::Destroy() {
    TraceScope trace(kClass, "Destroy");
    Stop();  // the graph thread uses everything released below
    {
        std::lock_guard lock(errorRingMutex);
        errorRing.reset();
    }
    if (graphIndex >= 0) {
        middleware::XrmBufferDiscard(graphIndex);
        middleware::XrmNodeGraphDestroy(graphIndex);
        graphIndex = -1;
    }
    Clear();
}

// Forgets the handles without freeing them: the map holds plain pointers obtained from
// XrmGetDataHandle.
void NodeGraphManager::Clear() { dataHandles.clear(); }

// Runs on the thread of the client that sent the frame, so calls for different clients can
// overlap. The error ring is opened only after the frame has parsed, so a malformed one has no
// effect beyond the log line.
void NodeGraphManager::OnClientData(std::uint32_t pid, std::uint32_t tid, const std::uint8_t* payload,
                                    std::uint64_t size) {
    const ParsedQuery query = parseQueryFrame({payload, size});
    if (!query.ok()) {
        // Dropped, not fatal: one client's bad frame must not end the graph for the others.
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Dropped a malformed frame of client[{}][{}]: {}", pid, tid,
                 describe(query.error));
        return;
    }
    OpenClientErrorRing(pid);
    RecvQueryData(pid, tid, query);
}

// The first process for which a ring opens supplies it for the whole graph; later clients return
// early. If open yields nothing, errorRing stays empty and the next well-formed frame tries again.
void NodeGraphManager::OpenClientErrorRing(std::uint32_t clientProcessId) {
    std::lock_guard lock(errorRingMutex);
    if (errorRing) {
        return;
    }
    errorRing = middleware::NodeErrorRingView::open(graphId, clientProcessId);
    WakeGraphThread();  // the ring may hold records already
}

void NodeGraphManager::RecvQueryData(std::uint32_t pid, std::uint32_t tid, const ParsedQuery& query) {
    switch (query.kind) {
        case QueryKind::Set:
            // The key is copied into a std::string because the xrmw calls take a null-terminated
            // name, which a view does not promise.
            SetDataWithQuery(std::string(query.key), query.value);
            break;
        case QueryKind::Get:
            GetDataWithQuery(pid, tid, std::string(query.key), query.answerLength);
            break;
        case QueryKind::OutputDataList:
            RememberCallerProcess(pid);
            DataListProcess(query);
            break;
    }
}

// A failure is only logged here: no answer goes back for a set query, unlike for a get query.
void NodeGraphManager::SetDataWithQuery(const std::string& key, std::span<const std::uint8_t> value) {
    TraceScope trace(kClass, "SetDataWithQuery");
    if (middleware::XrmSetDataWithQuery(graphIndex, key.c_str(), value.data(), value.size()) != 0) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) A node failed the set query [{}]", key);
    }
}

void NodeGraphManager::GetDataWithQuery(std::uint32_t pid, std::uint32_t tid, const std::string& key,
                                        std::uint64_t size) {
    TraceScope trace(kClass, "GetDataWithQuery");
    // The length comes from the client's query. The buffer starts zeroed, so bytes that the node
    // leaves unwritten go out as zeros, and the full length is sent whatever the node filled.
    std::vector<std::uint8_t> answer(size, 0);
    if (middleware::XrmGetDataWithQuery(graphIndex, key.c_str(), answer.data(), answer.size()) != 0) {
        // Only the asking client hears of the failure; the graph keeps serving the others.
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) A node failed the get query [{}]", key);
        server->SendQueryFailure(pid, tid, key);
        return;
    }
    server->SendData(pid, tid, key, size, answer.data());
}

// Only one list takes effect per graph; once it is done, later ones return at once. The mutex is
// held throughout, so a second client's list waits for the first to finish. The order is fixed:
// require the buffers, collect a handle for each name, then start the output. A failure drops the
// handles collected so far and ends serving for all clients.
void NodeGraphManager::DataListProcess(const ParsedQuery& list) {
    TraceScope trace(kClass, "DataListProcess");
    std::lock_guard lock(dataListMutex);
    if (dataListDone) {
        return;
    }
    const auto* record = reinterpret_cast<const OutputDataList*>(list.value.data());
    if (middleware::XrmBufferRequire(graphIndex, record, list.value.size()) == -1) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to buffer require.");
        Clear();
        StopServing();
        return;
    }
    for (const std::string& name : list.dataNames) {
        middleware::DataHandle* handle = nullptr;
        if (middleware::XrmGetDataHandle(graphIndex, name.c_str(), &handle) == -1) {
            ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to get data handle. data name:{}", name);
            Clear();
            StopServing();
            return;
        }
        dataHandles[name] = handle;
    }
    if (middleware::XrmBufferStartOutput(graphIndex) == -1) {
        ZORQ_LOG("### ERR ### [NodeGraphMng] {}({}) Failed to buffer start output");
        Clear();
        StopServing();
    }
    dataListDone = true;
}

// Pops records until one has the status Error, and passes over any other. With two other records
// ahead of an Error, the third pop returns true; a copy without an Error is emptied and gives
// false. No ring yet also counts as no error.
bool NodeGraphManager::CheckNodeErrors() {
    std::lock_guard ringLock(errorRingMutex);
    if (!errorRing) {
        return false;
    }
    // The copy is drained, not the ring: the client still lists every record.
    middleware::NodeErrorRing copy = errorRing->snapshot();
    while (!middleware::NodeErrorRing::isEmpty(copy)) {
        middleware::NodeResult record;
        middleware::NodeErrorRing::pop(copy, record);
        if (record.status == xr_recognizer_node_if::NodeStatus::Error) {
            return true;
        }
    }
    return false;
}

}  // namespace vaxo::zorq::viewcore
