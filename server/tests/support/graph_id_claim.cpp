#include "graph_id_claim.hpp"

#include <cstdio>
#include <fstream>
#include <thread>

#include "middleware/records/record_table.hpp"
#include "platform/os/process.hpp"
#include "platform/os/shared_memory.hpp"

namespace vaxo::zorq::trackd_test {
namespace {

// Beside the ids the session tests claim (1 to 48) and below the benchmarks' 251 to 255.
constexpr int kFirstId = 100;
constexpr int kLastId = 250;

std::filesystem::path claimFile(int id) {
    return std::filesystem::temp_directory_path() / ("orvane-server-test-graph-" + std::to_string(id));
}

// Rings of an earlier holder of the id that ended without removing them, perhaps from a build
// with another ring layout: nobody else uses the id while we hold it, so they go.
void removeLeftRings(int id) {
    for (const records::RecordEntry& entry : records::kRecordTable) {
        for (const char* productId : {"", "Deviceless"}) {
            platform::SharedMemory::unlink(std::string(entry.dataName) + ":" + productId + ":" + std::to_string(id));
        }
    }
}

}  // namespace

GraphIdClaim::GraphIdClaim() {
    const int pid = platform::currentProcessId();
    for (;;) {
        for (int id = kFirstId; id <= kLastId; ++id) {
            const std::filesystem::path file = claimFile(id);
            if (FILE* f = std::fopen(file.c_str(), "wx")) {
                std::fprintf(f, "%d\n", pid);
                std::fclose(f);
                file_ = file;
                id_ = static_cast<std::uint8_t>(id);
                removeLeftRings(id);
                return;
            }
            int owner = 0;
            std::ifstream(file) >> owner;
            if (owner > 0 && !platform::processAlive(owner)) {
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

GraphIdClaim::~GraphIdClaim() {
    std::error_code ignored;
    std::filesystem::remove(file_, ignored);
}

}  // namespace vaxo::zorq::trackd_test
