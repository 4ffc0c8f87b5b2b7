/*
 * Gives a test its own trackd: the constructor builds the folders and sets the environment,
 * registry values and channel names, start() launches the server, connect() joins it and waitFor()
 * polls with the client connected. The constructor's settings are process-wide and stay in place
 * when the object goes away.
 */
#include "a2b1_testing/trackd_session.hpp"

#include <middleware/ipc/channel_names.hpp>
#include <middleware/runtime/product_identity.hpp>
#include <platform/os/registry.hpp>

#include <cstdlib>
#include <stdexcept>
#include <thread>

namespace qxz::ga_dev::testing {
namespace {

namespace fs = std::filesystem;
constexpr char kProductName[] = "OrvaneTest";

}  // namespace

TrackdSession::TrackdSession(std::string trackdPath, const fs::path& root, std::string productId, std::int32_t graphId)
    : trackdPath_(std::move(trackdPath)), install_(root / "install"), productId_(std::move(productId)), graphId_(graphId) {
    fs::create_directories(install_ / "config");
    fs::create_directories(root / "runtime");
    // The XDG base directory rules require the run-time folder to be open to its owner only, which
    // is mode 0700.
    fs::permissions(root / "runtime", fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
    // Set before the registry writes below, so that they go to the test's own file.
    setenv("ORVANE_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
    // Unscaled waits: under the sanitizers the client can stay silent between two queries for
    // longer than a scaled silence limit, and the server would drop it.
    setenv("ORVANE_WAIT_SCALE_PERCENT", "100", 1);
    const std::string path = install_.string() + "/";
    if (!vaxo::platform::writeRegistryString(std::string("SOFTWARE\\Vaxo Corporation\\") + kProductName, "Path", path) ||
        !vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", path)) {
        throw std::runtime_error("the install path cannot be stored");
    }
    // The parameter productId was moved from in the initializer list, so the member must be used
    // here.
    vaxo::zorq::viewcore::SetProductId(productId_);
    vaxo::zorq::viewcore::SetChannelBaseNames(productId_);
}

std::unique_ptr<vaxo::platform::ChildProcess> TrackdSession::start() const {
    // The graph id goes last: for 0 the final argument is "0", which GaServerLock looks for when
    // it waits for an old server to end.
    return vaxo::platform::ChildProcess::start(trackdPath_,
                                               {"fromClient", kProductName, productId_, std::to_string(graphId_)});
}

std::int8_t TrackdSession::connect(vaxo::zorq::viewcore::ViewcoreClient& client) const {
    std::int8_t result = -1;
    // Stops at the first 0; after five failures the caller gets the last result.
    for (int attempt = 0; attempt < 5 && result != 0; ++attempt) result = client.Connect(0, graphId_);
    return result;
}

bool TrackdSession::waitFor(vaxo::zorq::viewcore::ViewcoreClient& client, const std::function<bool()>& condition) {
    for (auto until = std::chrono::steady_clock::now() + kTrackdBound; std::chrono::steady_clock::now() < until;) {
        // Checked before the keep-alive and the sleep, so a condition that already holds returns
        // without delay.
        if (condition()) return true;
        client.SendKeepAlive();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace qxz::ga_dev::testing
