#pragma once
// One attached display's session: the client half of its node graph, its tracking and display
// systems, how many callers share it and how many have begun it. The session registry makes
// every create for the same device share one object.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "graph/node_graph_manager.hpp"
#include "middleware/session_data_access.hpp"
#include "session/device_enumeration_record.hpp"
#include "session/session_types.hpp"

namespace vaxo::zorq::viewcore {

class XrDisplaySystem;
class XrTrackingSystem;


class XrSession {
public:
    static std::int32_t Create(const char* productName, const DeviceEnumerationRecord* device, std::uint8_t exclusive,
                               std::uint8_t clientKind, XrSession** out);
    static std::int32_t Destroy(XrSession** handle);
    // A registered session kept alive for the caller's use, or null once it was destroyed.
    // Background work (the tilt refresh, the audio notifier) reaches its session only this way.
    static std::shared_ptr<XrSession> Acquire(XrSession* handle);

    ~XrSession();

    std::int32_t BeginSession();
    std::int32_t EndSession();
    std::int32_t GetSessionState(std::int32_t* out) const;
    std::int32_t GetState() const { return state_.load(std::memory_order_acquire); }
    void SetState(std::int32_t state) { state_.store(state, std::memory_order_release); }

    std::int32_t GetDataWithQuery(const char* key, std::uint64_t size, void* buffer);
    std::int32_t SetDataWithQuery(const char* key, std::uint64_t size, const void* buffer);

    std::int32_t GetXrSystemError(NodeResult* out);
    std::int32_t GetXrSystemErrorList(std::uint16_t count, NodeResult* list);
    std::int32_t GetXrSystemErrorNum(std::uint16_t* count);

    XrTrackingSystem* trackingSystem() const { return trackingSystem_.get(); }
    XrDisplaySystem* displaySystem() const { return displaySystem_.get(); }
    std::uint8_t clientKind() const { return clientKind_; }
    NodeGraphManager& nodeGraphManager() { return nodeGraphManager_; }
    const XrSessionDataAccess& dataAccess() const { return dataAccess_; }

    std::uint8_t GetRefCount() const { return refCount_; }
    std::uint8_t GetBeginCount() const { return beginCount_; }

    // How long the graph thread's steps may take; tests shrink them for the next creations.
    static void SetNodeGraphTimings(const NodeGraphTimings& timings);

private:
    explicit XrSession(std::uint8_t clientKind);

    void ReceiveNodeGraphState(NodeGraphState state);
    bool CreateNodeGraph(std::int32_t graphId, std::uint8_t exclusive);
    bool CreateXrTrackingSystem();
    bool CreateXrDisplaySystem();
    bool InitializeNodeGraph();
    bool FinalizeNodeGraph();
    void DestroyNodeGraph();
    void DestroyXrTrackingSystem();
    void DestroyXrDisplaySystem();
    void stopSystems();

    std::mutex sessionMutex_;  // the whole of BeginSession and EndSession
    // Serialises the graph thread's start of the systems with the end's stop of them.
    std::mutex systemsMutex_;
    std::uint8_t refCount_ = 0;
    std::uint8_t beginCount_ = 0;
    std::unique_ptr<XrTrackingSystem> trackingSystem_;
    std::unique_ptr<XrDisplaySystem> displaySystem_;
    NodeGraphManager nodeGraphManager_;
    std::int32_t graphIndex_ = -1;
    XrSessionDataAccess dataAccess_;
    std::atomic<std::int32_t> state_{kSessionConstructed};
    std::uint8_t clientKind_;

    friend struct XrSessionRegistry;
};

}  // namespace vaxo::zorq::viewcore
