/*
 * Keeps, per graph, a set of error rings keyed by client process id, and copies an incoming record
 * into each of them. A set is built with add, trimmed with keepOnly, and published under its graph
 * id with install so that other code can fetch it with of. Two locks are involved: the registry
 * mutex guards the table of sets, and each set's own mutex guards its rings. They are not nested
 * here, and the views take the cross-process ring mutex while the set's mutex is held.
 */
#include "middleware/node_status/client_error_rings.hpp"

#include "middleware/logging/log_line.hpp"

namespace vaxo::zorq::middleware {
namespace {

std::mutex registryMutex;
// The map is allocated once and not deleted, so a lookup made while static objects are being
// destroyed still finds a live table.
std::map<std::int32_t, std::shared_ptr<ClientErrorRings>>& registry() {
    static auto* table = new std::map<std::int32_t, std::shared_ptr<ClientErrorRings>>;
    return *table;
}

}  // namespace

// False covers two cases: the client already has a ring, which stays in place, or its ring could
// not be mapped, in which case nothing is stored and a later call can try again.
bool ClientErrorRings::add(std::uint32_t clientProcessId) {
    std::lock_guard lock(mutex_);
    if (rings_.contains(clientProcessId)) {
        return false;
    }
    auto view = NodeErrorRingView::open(graphId_, clientProcessId);
    if (!view) {
        ZORQ_LOG("### ERR ### [Grph] {}({}) Could not map the node error ring {}",
                 nodeErrorRingName(graphId_, clientProcessId));
        return false;
    }
    rings_.emplace(clientProcessId, std::move(view));
    return true;
}

// Dropping an entry destroys its view, which also unlinks the shared memory name if this process
// owns it. An empty set of ids drops every ring.
void ClientErrorRings::keepOnly(const std::set<std::uint32_t>& clientProcessIds) {
    std::lock_guard lock(mutex_);
    std::erase_if(rings_, [&](const auto& entry) { return !clientProcessIds.contains(entry.first); });
}

// Each client receives its own copy, so one client popping a record does not take it from the
// others.
void ClientErrorRings::push(const NodeResult& record) {
    std::lock_guard lock(mutex_);
    for (auto& [client, ring] : rings_) {
        ring->push(record);
    }
}

bool ClientErrorRings::holdsNodeError() {
    std::lock_guard lock(mutex_);
    for (auto& [client, ring] : rings_) {
        // The copy is drained, not the ring: the client still lists every record.
        NodeErrorRing copy = ring->snapshot();
        while (!NodeErrorRing::isEmpty(copy)) {
            NodeResult record;
            NodeErrorRing::pop(copy, record);
            // Errors whose code counts as a client system error are skipped, so a ring holding
            // nothing else yields false.
            if (record.status == xr_recognizer_node_if::NodeStatus::Error && !isClientSystemError(record.code)) {
                return true;
            }
        }
    }
    return false;
}

// A null pointer withdraws the graph's entry; otherwise the new set replaces the one installed
// before.
void ClientErrorRings::install(std::int32_t graphId, std::shared_ptr<ClientErrorRings> rings) {
    std::lock_guard lock(registryMutex);
    if (rings) {
        registry()[graphId] = std::move(rings);
    } else {
        registry().erase(graphId);
    }
}

// The returned pointer shares ownership, so the set outlives a later install that replaces or
// erases it.
std::shared_ptr<ClientErrorRings> ClientErrorRings::of(std::int32_t graphId) {
    std::lock_guard lock(registryMutex);
    const auto it = registry().find(graphId);
    return it == registry().end() ? nullptr : it->second;
}

}  // namespace vaxo::zorq::middleware
