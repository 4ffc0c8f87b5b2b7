#pragma once
// A real trackd for one display model, started by a test the way the runtime library starts it,
// and the client's side of it: the server's environment (run-time folder, key store, install
// path) under a test's private folder, connects that race the server's start-up, and waits that
// keep the connection alive.
#include <middleware/ipc/viewcore_client.hpp>
#include <platform/os/process.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace qxz::ga_dev::testing {

inline constexpr auto kTrackdBound = std::chrono::seconds(30);  // whole runs, also under the sanitizers

class TrackdSession {
public:
    // Prepares `root` (which must exist and be the test's own) and names the product in this
    // process. Throws std::runtime_error when the key store cannot be written.
    TrackdSession(std::string trackdPath, const std::filesystem::path& root, std::string productId, std::int32_t graphId);

    std::unique_ptr<vaxo::platform::ChildProcess> start() const;
    std::int8_t connect(vaxo::zorq::viewcore::ViewcoreClient& client) const;
    // Polls `condition` while keeping the connection alive; false when the bound passes first.
    static bool waitFor(vaxo::zorq::viewcore::ViewcoreClient& client, const std::function<bool()>& condition);

    const std::filesystem::path& installFolder() const { return install_; }

private:
    std::string trackdPath_;
    std::filesystem::path install_;
    std::string productId_;
    std::int32_t graphId_;
};

}  // namespace qxz::ga_dev::testing
