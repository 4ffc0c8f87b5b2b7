#pragma once
// The node error rings of every client of one graph, in the process that runs the graph's
// nodes: a node's error goes into each client's ring, and the graph's owner looks in each of
// them for a node's fatal error. A client's own system errors, which its session pushes into
// its ring, concern that client alone.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "middleware/node_status/node_error_ring.hpp"

namespace vaxo::zorq::middleware {

// The codes a session pushes into its own ring (server not started, connect refused, data list
// not sent, no data or lost connection).
inline constexpr std::int32_t kFirstClientSystemError = -10004;
inline constexpr std::int32_t kLastClientSystemError = -10001;
inline constexpr bool isClientSystemError(std::int32_t code) {
    return code >= kFirstClientSystemError && code <= kLastClientSystemError;
}

class ClientErrorRings {
public:
    explicit ClientErrorRings(std::int32_t graphId) : graphId_(graphId) {}

    // Maps the ring of a client process once; true when it was not mapped before.
    bool add(std::uint32_t clientProcessId);
    // Unmaps the rings of processes that are no longer clients.
    void keepOnly(const std::set<std::uint32_t>& clientProcessIds);
    void push(const NodeResult& record);
    // A status-2 record in any ring that is not its client's own system error.
    bool holdsNodeError();

    // Node threads of `graphId` in this process push into these rings instead of the ring of
    // the client they were activated for. Null uninstalls.
    static void install(std::int32_t graphId, std::shared_ptr<ClientErrorRings> rings);
    static std::shared_ptr<ClientErrorRings> of(std::int32_t graphId);

private:
    std::int32_t graphId_;
    std::mutex mutex_;
    std::map<std::uint32_t, std::unique_ptr<NodeErrorRingView>> rings_;
};

}  // namespace vaxo::zorq::middleware
