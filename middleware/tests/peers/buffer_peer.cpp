// The other process of the two-process tests. Modes:
//   lockstep <name> <slots> <count> <written event> <read event>
//       writes record k = 0 .. count-1, sets the written event, waits for the read event
//   flood <name> <slots> <count>
//       takes the ring over as a starting writer does, then writes record k = 0 .. count-1 as
//       fast as it can
//   killed <name> <slots> <count>
//       writes record k = 0 .. count-1, then dies by SIGKILL, leaving the block as it was
//   ring-push <graph id> <client pid> <count>
//       pushes count error records (code k) into the node error ring
// Exit status 0 on success.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "middleware/buffer/buffer.hpp"
#include "middleware/node_status/node_error_ring.hpp"
#include "peer_record.hpp"
#include "platform/os/named_event.hpp"

namespace {

using namespace vaxo::zorq::middleware;

constexpr std::chrono::milliseconds kPeerWait{5000};

int lockstep(const std::string& name, int slots, std::uint64_t count, const std::string& written,
             const std::string& read) {
    Buffer buffer(name);
    auto writtenEvent = vaxo::platform::NamedEvent::open(written);
    auto readEvent = vaxo::platform::NamedEvent::open(read);
    if (buffer.create(0, sizeof(PeerRecord), slots, "Shared") != 0 || !writtenEvent || !readEvent) {
        return 2;
    }
    for (std::uint64_t k = 0; k < count; ++k) {
        const PeerRecord record = PeerRecord::of(k);
        if (buffer.writeData(reinterpret_cast<const std::uint8_t*>(&record)) != 0) {
            return 3;
        }
        writtenEvent->set();
        if (!readEvent->wait(kPeerWait)) {
            return 4;
        }
    }
    return 0;
}

void writeRecords(Buffer& buffer, std::uint64_t count) {
    for (std::uint64_t k = 0; k < count; ++k) {
        const PeerRecord record = PeerRecord::of(k);
        buffer.writeData(reinterpret_cast<const std::uint8_t*>(&record));
    }
}

int flood(const std::string& name, int slots, std::uint64_t count) {
    Buffer buffer(name);
    if (buffer.create(0, sizeof(PeerRecord), slots, "Shared") != 0) {
        return 2;
    }
    buffer.takeOverFromEndedWriter();
    writeRecords(buffer, count);
    return 0;
}

int writeThenDie(const std::string& name, int slots, std::uint64_t count) {
    Buffer buffer(name);
    if (buffer.create(0, sizeof(PeerRecord), slots, "Shared") != 0) {
        return 2;
    }
    writeRecords(buffer, count);
    std::raise(SIGKILL);  // as kill -9 would: no destructor removes or empties the block
    return 5;
}

int ringPush(std::int32_t graphId, std::uint32_t clientPid, int count) {
    auto ring = NodeErrorRingView::open(graphId, clientPid);
    if (!ring) {
        return 2;
    }
    for (int k = 0; k < count; ++k) {
        ring->push(NodeResult(vaxo::zorq::xr_recognizer_node_if::NodeStatus::Error, k,
                              "peer error " + std::to_string(k)));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "lockstep" && argc == 7) {
        return lockstep(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10), argv[5],
                        argv[6]);
    }
    if (mode == "killed" && argc == 5) {
        return writeThenDie(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
    }
    if (mode == "flood" && argc == 5) {
        return flood(argv[2], std::atoi(argv[3]), std::strtoull(argv[4], nullptr, 10));
    }
    if (mode == "ring-push" && argc == 5) {
        return ringPush(std::atoi(argv[2]), static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                        std::atoi(argv[4]));
    }
    return 1;
}
