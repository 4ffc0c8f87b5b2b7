#pragma once
// The node error ring: 64 node status records in named shared memory, one ring per graph and
// client application. Both processes push and pop under the named mutex "node_err_mutex";
// positions read from the shared block are kept inside the ring before use.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "middleware/node_result.hpp"

namespace vaxo::platform {
class NamedMutex;
class SharedMemory;
}  // namespace vaxo::platform

namespace vaxo::zorq::middleware {

using xr_recognizer_node_if::NodeResult;

struct NodeErrorRing {
    static constexpr std::uint16_t kPlaces = 64;

    std::uint16_t readPos;
    std::uint16_t writePos;
    std::uint16_t lastWritten;
    std::uint8_t padding[2];
    NodeResult records[kPlaces];

    // status 1, code 1, "empty"
    static NodeResult emptyRecord();
    static void init(NodeErrorRing& ring);
    static bool isEmpty(const NodeErrorRing& ring);
    static std::uint16_t count(const NodeErrorRing& ring);
    static void peek(const NodeErrorRing& ring, NodeResult& record);
    static void pop(NodeErrorRing& ring, NodeResult& record);
    static void push(NodeErrorRing& ring, const NodeResult& record);
};
static_assert(sizeof(NodeErrorRing) == 33288);
static_assert(offsetof(NodeErrorRing, writePos) == 2);
static_assert(offsetof(NodeErrorRing, lastWritten) == 4);
static_assert(offsetof(NodeErrorRing, records) == 8);

inline constexpr const char* kNodeErrorMutexName = "node_err_mutex";

// "node_err_msg:<graph id>:<client process id>"
std::string nodeErrorRingName(std::int32_t graphId, std::uint32_t clientProcessId);
// "node_err_event:<product id>:<graph id>", named like the server's channels, for servers of
// two products may serve the same graph id: set after every push into a ring of the graph,
// from any process, so that the server watching the rings sleeps until one changes instead of
// polling them. Only the watcher makes it; a push while none watches sets nothing.
std::string nodeErrorEventName(std::string_view productId, std::int32_t graphId);

// One process's view of a ring, every access under "node_err_mutex". The client process the
// ring is named after removes the name when its view closes; views already open elsewhere
// keep the ring.
class NodeErrorRingView {
public:
    // Null when the ring cannot be mapped or the mutex cannot be opened.
    static std::unique_ptr<NodeErrorRingView> open(std::int32_t graphId,
                                                   std::uint32_t clientProcessId);
    ~NodeErrorRingView();

    void init();
    void push(const NodeResult& record);
    NodeResult pop();
    NodeResult peek();
    std::uint16_t count();
    // The whole ring as it is now, for a check that must not change it.
    NodeErrorRing snapshot();

private:
    NodeErrorRingView(std::unique_ptr<platform::SharedMemory> memory,
                      std::unique_ptr<platform::NamedMutex> mutex, std::int32_t graphId, bool ownsName);

    std::unique_ptr<platform::SharedMemory> memory_;
    std::unique_ptr<platform::NamedMutex> mutex_;
    NodeErrorRing* ring_;
    std::int32_t graphId_;
    bool ownsName_;
};

}  // namespace vaxo::zorq::middleware
