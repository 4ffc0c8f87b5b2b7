/*
 * Creates, shares, begins, ends and tears down the session of one device. Create finds or builds
 * the object under the registry lock, wiring the graph first and then the tracking and display
 * systems that read through it. BeginSession only starts the graph; the systems start later, when
 * the graph reports to ReceiveNodeGraphState that it runs, and EndSession stops them before the
 * graph. Two counts are kept apart: refCount_ for Create and Destroy, beginCount_ for BeginSession
 * and EndSession. The atomic state_ links the calling threads with the graph thread.
 */
#include "session/xr_session.hpp"

#include <cstring>

#include "display/xr_display_system.hpp"
#include "middleware/logging/log_line.hpp"
#include "middleware/runtime/product_identity.hpp"
#include "session/xr_session_registry.hpp"
#include "trace/scope.hpp"
#include "tracking/xr_tracking_system.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// Guards nodeGraphTimings, which is copied out whole, so a set made meanwhile is seen completely
// or not at all.
std::mutex timingsMutex;
NodeGraphTimings nodeGraphTimings;

NodeGraphTimings currentTimings() {
    std::lock_guard lock(timingsMutex);
    return nodeGraphTimings;
}

// Both systems need their data: the check asks the triple for a handle of each name.
bool HasHandles(const XrSessionDataAccess& access, const char* first, const char* second) {
    if (access.getDataHandle == nullptr) return false;
    const auto graph = static_cast<std::int32_t>(access.graphHandle);
    middleware::DataHandle* handle = nullptr;
    if (!access.getDataHandle(graph, first, &handle) || handle == nullptr) return false;
    // Cleared again, so that the first name's handle cannot pass for an answer to the second.
    handle = nullptr;
    return access.getDataHandle(graph, second, &handle) && handle != nullptr;
}

std::string DeviceName(const DeviceEnumerationRecord& device) {
    return std::string(device.name, strnlen(device.name, sizeof device.name));
}

}  // namespace

XrSessionRegistry& XrSessionRegistry::instance() {
    // Never destroyed: a session the application did not destroy must not be torn down by the
    // exit handlers after the tables it uses are gone.
    static XrSessionRegistry& registry = *new XrSessionRegistry;
    return registry;
}

void XrSession::SetNodeGraphTimings(const NodeGraphTimings& timings) {
    std::lock_guard lock(timingsMutex);
    nodeGraphTimings = timings;
}

XrSession::XrSession(std::uint8_t clientKind) : nodeGraphManager_(currentTimings()), clientKind_(clientKind) {}

// The display system goes first because it was given a pointer to the tracking system. Create's
// failure path and Destroy have already run these steps by the time they get here, so each must
// stay harmless when repeated.
XrSession::~XrSession() {
    DestroyXrDisplaySystem();
    DestroyXrTrackingSystem();
    DestroyNodeGraph();
}

std::int32_t XrSession::Create(const char* productName, const DeviceEnumerationRecord* device, std::uint8_t exclusive,
                               std::uint8_t clientKind, XrSession** out) {
    VIEWCORE_TRACE("XrSession::", "Create");
    if (productName == nullptr || device == nullptr || out == nullptr) return kSessionNullHandle;
    XrSessionRegistry& registry = XrSessionRegistry::instance();
    // Held through the whole creation, so two callers for one device cannot both miss it and build
    // two sessions.
    std::lock_guard lock(registry.mutex);
    const std::string name = DeviceName(*device);
    // The map is keyed by handle, so the device is found by a scan over the names. Joining ignores
    // the other arguments: a second Create raises refCount_ from 1 to 2 and returns the same
    // handle, and two Destroy calls are then needed.
    for (auto& [handle, entry] : registry.sessions) {
        if (entry.deviceName == name) {
            ++entry.session->refCount_;
            *out = handle;
            return kSessionJoined;
        }
    }

    std::shared_ptr<XrSession> session(new XrSession(clientKind));
    SetProductName(productName);
    SetProductId(std::string(device->productId, strnlen(device->productId, sizeof device->productId)));
    // The order matters: the graph fills dataAccess_, which decides whether the two systems are
    // made, and the display system takes the tracking system's pointer.
    const bool created = session->CreateNodeGraph(device->index, exclusive) && session->CreateXrTrackingSystem() &&
                         session->CreateXrDisplaySystem();
    if (!created) {
        session->DestroyXrDisplaySystem();
        session->DestroyXrTrackingSystem();
        session->DestroyNodeGraph();
        return kSessionFailed;
    }
    session->refCount_ = 1;
    session->SetState(kSessionIdle);
    XrSession* handle = session.get();
    registry.sessions.emplace(handle, XrSessionRegistry::Entry{std::move(session), name});
    *out = handle;
    return kSessionOk;
}

std::int32_t XrSession::Destroy(XrSession** handle) {
    VIEWCORE_TRACE("XrSession::", "Destroy");
    XrSessionRegistry& registry = XrSessionRegistry::instance();
    // Declared outside the locked block so that the destructor, if this is the last reference,
    // runs after the registry lock is released.
    std::shared_ptr<XrSession> last;
    {
        std::lock_guard lock(registry.mutex);
        const auto it = registry.sessions.find(*handle);
        if (it == registry.sessions.end()) {
            *handle = nullptr;
            return kSessionNullHandle;
        }
        XrSession& session = *it->second.session;
        // From 2 to 1 the session lives on and the caller's handle is left as it was; only from 1
        // to 0 is it torn down.
        if (--session.refCount_ != 0) return kSessionStillShared;
        session.DestroyXrDisplaySystem();
        session.DestroyXrTrackingSystem();
        session.DestroyNodeGraph();
        last = std::move(it->second.session);
        registry.sessions.erase(it);
    }
    // Background work may still hold the object for a moment; it finds the graph gone.
    *handle = nullptr;
    return kSessionOk;
}

std::shared_ptr<XrSession> XrSession::Acquire(XrSession* handle) {
    XrSessionRegistry& registry = XrSessionRegistry::instance();
    std::lock_guard lock(registry.mutex);
    const auto it = registry.sessions.find(handle);
    // The reference is copied under the lock, so Destroy cannot drop the last one between the
    // lookup and the copy.
    return it == registry.sessions.end() ? nullptr : it->second.session;
}

bool XrSession::CreateNodeGraph(std::int32_t graphId, std::uint8_t exclusive) {
    VIEWCORE_TRACE("XrSession::", "CreateNodeGraph");
    // The callback holds a bare this, so the graph must be destroyed before the session's members
    // go.
    const bool created = nodeGraphManager_.Create(
        graphId, exclusive, &graphIndex_, [this](NodeGraphState state) { ReceiveNodeGraphState(state); },
        &dataAccess_);
    if (!created) ZORQ_LOG("### ERR ### [Session] {}({}) Failed to create NodeGraphManager{}", "");
    return created;
}

// Also true when a handle is missing: the session then exists without a tracking system, and
// trackingSystem() gives null. The display system follows the same rule.
bool XrSession::CreateXrTrackingSystem() {
    VIEWCORE_TRACE("XrSession::", "CreateXrTrackingSystem");
    if (!trackingSystem_ && HasHandles(dataAccess_, "DisplaySpec", "HeadPose")) {
        trackingSystem_ = std::make_unique<XrTrackingSystem>();
    }
    return true;
}

bool XrSession::CreateXrDisplaySystem() {
    VIEWCORE_TRACE("XrSession::", "CreateXrDisplaySystem");
    if (!displaySystem_ && HasHandles(dataAccess_, "DisplaySpec", "WindowLayout")) {
        displaySystem_ = std::make_unique<XrDisplaySystem>(trackingSystem_.get(), clientKind_);
    }
    return true;
}

void XrSession::DestroyXrDisplaySystem() {
    VIEWCORE_TRACE("XrSession::", "DestroyXrDisplaySystem");
    // A graph thread that is starting the systems finishes first.
    std::lock_guard systems(systemsMutex_);
    displaySystem_.reset();
}

void XrSession::DestroyXrTrackingSystem() {
    VIEWCORE_TRACE("XrSession::", "DestroyXrTrackingSystem");
    std::lock_guard systems(systemsMutex_);
    trackingSystem_.reset();
}

void XrSession::DestroyNodeGraph() {
    VIEWCORE_TRACE("XrSession::", "DestroyNodeGraph");
    nodeGraphManager_.Destroy();
}

bool XrSession::InitializeNodeGraph() {
    VIEWCORE_TRACE("XrSession::", "InitializeNodeGraph");
    if (nodeGraphManager_.GetState() != NodeGraphState::Idle) return false;
    return nodeGraphManager_.Start();
}

bool XrSession::FinalizeNodeGraph() {
    VIEWCORE_TRACE("XrSession::", "FinalizeNodeGraph");
    nodeGraphManager_.Stop();
    return true;
}

// kSessionOk means only that the graph was started; the session runs once ReceiveNodeGraphState
// says so. Each later begin that succeeds adds to beginCount_ and needs its own EndSession: one
// more before the graph runs returns kSessionBegunNotRunning and makes the count 2, another after
// it returns kSessionAlreadyRunning and makes it 3.
std::int32_t XrSession::BeginSession() {
    VIEWCORE_TRACE("XrSession::", "BeginSession");
    std::lock_guard lock(sessionMutex_);
    if (beginCount_ != 0 && GetState() == kSessionIdle) {
        // The graph failed to start and the session went back to idle: this begin starts anew.
        FinalizeNodeGraph();
        beginCount_ = 0;
    }
    if (beginCount_ == 0) {
        // The state is begun before the graph thread can report a running graph.
        SetState(kSessionBegun);
        if (!InitializeNodeGraph()) {
            SetState(kSessionIdle);
            return kSessionFailed;
        }
        beginCount_ = 1;
        return kSessionOk;
    }
    switch (GetState()) {
        case kSessionBegun: ++beginCount_; return kSessionBegunNotRunning;
        case kSessionRunning: ++beginCount_; return kSessionAlreadyRunning;
        // A stopping session takes no new begin, and the count stays as it was, so no EndSession
        // is owed.
        default: return kSessionFailed;
    }
}

// The caller holds systemsMutex_. The display system stops first, as it was given the tracking
// system's pointer.
void XrSession::stopSystems() {
    if (displaySystem_) displaySystem_->Stop();
    if (trackingSystem_) trackingSystem_->Stop();
}

std::int32_t XrSession::EndSession() {
    VIEWCORE_TRACE("XrSession::", "EndSession");
    std::lock_guard lock(sessionMutex_);
    if (beginCount_ != 0 && GetState() == kSessionIdle) {
        // A begin whose graph failed to start: nothing runs, but its ended graph thread is collected.
        FinalizeNodeGraph();
        beginCount_ = 0;
    }
    if (beginCount_ == 0 || GetState() == kSessionIdle) return kSessionNotBegun;
    if (beginCount_ >= 2) {
        --beginCount_;
        return kSessionStillShared;
    }
    {
        // Taken with the state change: a graph thread that gets the lock afterwards no longer
        // finds kSessionBegun and starts nothing. It is released before the graph is stopped, so
        // that thread can finish.
        std::lock_guard systems(systemsMutex_);
        SetState(kSessionStopping);
        stopSystems();
    }
    FinalizeNodeGraph();
    SetState(kSessionIdle);
    beginCount_ = 0;
    return kSessionOk;
}

void XrSession::ReceiveNodeGraphState(NodeGraphState state) {
    VIEWCORE_TRACE("XrSession::", "ReceiveNodeGraphState");
    if (state == NodeGraphState::Running) {
        std::lock_guard systems(systemsMutex_);
        // EndSession may have moved the state on while this thread waited for the lock.
        if (GetState() != kSessionBegun) return;
        if (trackingSystem_) trackingSystem_->Start(dataAccess_);
        if (displaySystem_) displaySystem_->Start(dataAccess_);
        SetState(kSessionRunning);
    } else if (state == NodeGraphState::Ended && GetState() != kSessionIdle) {
        // A graph that ended on its own leaves the begins counted. The session stays in this
        // state, refusing new begins, until the last EndSession returns it to idle.
        SetState(kSessionStopping);
    } else if (state == NodeGraphState::Idle && GetState() == kSessionBegun) {
        SetState(kSessionIdle);  // the graph failed to start; its reason is in the error list
    }
}

std::int32_t XrSession::GetSessionState(std::int32_t* out) const {
    if (out != nullptr) *out = GetState();
    return kSessionOk;
}

std::int32_t XrSession::GetDataWithQuery(const char* key, std::uint64_t size, void* buffer) {
    VIEWCORE_TRACE("XrSession::", "GetDataWithQuery");
    if (nodeGraphManager_.GetState() != NodeGraphState::Running) return kSessionNotRunning;
    return nodeGraphManager_.GetDataWithQuery(key, size, static_cast<std::uint8_t*>(buffer)) ? kSessionOk
                                                                                          : kSessionGetFailed;
}

std::int32_t XrSession::SetDataWithQuery(const char* key, std::uint64_t size, const void* buffer) {
    VIEWCORE_TRACE("XrSession::", "SetDataWithQuery");
    if (nodeGraphManager_.GetState() != NodeGraphState::Running) return kSessionNotRunning;
    return nodeGraphManager_.SetDataWithQuery(key, size, buffer) ? kSessionOk : kSessionSetFailed;
}

// No running graph is required here, so the reason for a failed start can still be read
// afterwards.
std::int32_t XrSession::GetXrSystemError(NodeResult* out) {
    nodeGraphManager_.GetXrSystemError(out);
    return kSessionOk;
}

std::int32_t XrSession::GetXrSystemErrorList(std::uint16_t count, NodeResult* list) {
    nodeGraphManager_.GetXrSystemErrorList(count, list);
    return kSessionOk;
}

std::int32_t XrSession::GetXrSystemErrorNum(std::uint16_t* count) {
    nodeGraphManager_.GetXrSystemErrorNum(count);
    return kSessionOk;
}

}  // namespace vaxo::zorq::viewcore
