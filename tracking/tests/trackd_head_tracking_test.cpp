// A real trackd serving a MORV-A1 display on the simulated camera kit: the head-tracking node
// takes the display's camera user settings, and an installation without its tracker data makes
// the node report its failure while the server keeps serving.
#include <a1/camera_user_settings.hpp>
#include <a1_testing/a1_rig.hpp>
#include <middleware/ipc/channel_names.hpp>
#include <middleware/ipc/query_frame.hpp>
#include <middleware/ipc/viewcore_client.hpp>
#include <middleware/node_status/node_error_ring.hpp>
#include <middleware/runtime/product_identity.hpp>
#include <platform/process.hpp>
#include <platform/registry.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace vaxo::zorq;
using xr_recognizer_node_if::NodeStatus;

constexpr char kProductName[] = "OrvaneTest";
constexpr char kProductId[] = "MORV-A1";
constexpr char kTrackerInitFailed[] = "[single-camera-head-tracking-node] Failed to initialize tracker core";
constexpr auto kBound = 30s;  // whole runs of the server, also under the sanitizers
// The graph id of a MORV-A1 graph is the index of its display: the rig's display is the first.
// No other test runs a server on graph 0.
constexpr std::uint8_t kGraphId = 0;

class TrackdHeadTracking : public testing::Test {
protected:
    void SetUp() override {
        const std::filesystem::path root = rig_.folders.root();
        install_ = root / "install";
        std::filesystem::create_directories(install_ / "config");
        std::filesystem::create_directories(root / "runtime");
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
        setenv("ORVANE_REGISTRY_FILE", (root / "registry.ini").c_str(), 1);
        setenv("ORVANE_WAIT_SCALE_PERCENT", "20", 1);
        const std::string path = install_.string() + "/";
        ASSERT_TRUE(vaxo::platform::writeRegistryString(std::string("SOFTWARE\\Vaxo Corporation\\") + kProductName,
                                                        "Path", path));
        ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", path));
        // The server process finds the display's camera in its own kit.
        const std::string cameraFile = (root / "camera.bin").string();
        ASSERT_TRUE(vaxo::platform::camera_kit::writeSimulatedCameraFile(
            cameraFile, xrd_xr_dev::testing::MakeBlock(rig_.calibration, sizeof(xrd_xr_dev::CalibrationData), 1, 24.9f),
            {}));
        setenv(vaxo::platform::camera_kit::kSimulatedCameraFileVariable, cameraFile.c_str(), 1);
        viewcore::SetProductId(kProductId);
        viewcore::SetChannelBaseNames(kProductId);
    }

    void TearDown() override { unsetenv(vaxo::platform::camera_kit::kSimulatedCameraFileVariable); }

    std::unique_ptr<vaxo::platform::ChildProcess> startTrackd() const {
        return vaxo::platform::ChildProcess::start(TRACKD_PATH,
                                                   {"fromClient", kProductName, kProductId, std::to_string(kGraphId)});
    }

    // The first connects race the server's start-up.
    std::int8_t connect(viewcore::ViewcoreClient& client) const {
        std::int8_t result = -1;
        for (int attempt = 0; attempt < 5 && result != 0; ++attempt) result = client.Connect(0, kGraphId);
        return result;
    }

    // Waits for a record with this text in the ring; the server's keep-alive is sent meanwhile.
    // What else the ring held goes to `seen`.
    static bool ringShows(middleware::NodeErrorRingView& ring, viewcore::ViewcoreClient& client, const std::string& text,
                          NodeStatus& status, std::string& seen) {
        for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
            while (ring.count() > 0) {
                const middleware::NodeResult r = ring.pop();
                if (std::string(r.message) == text) {
                    status = r.status;
                    return true;
                }
                seen += std::string(r.message) + "\n";
            }
            client.SendKeepAlive();
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    xrd_xr_dev::testing::A1Rig rig_;
    std::filesystem::path install_;
};

TEST_F(TrackdHeadTracking, MissingTrackerDataFailsTheNodeAndTheServerKeepsServing) {
    // The display's stored tracking mode reaches the node: 1 stays 1 (the built-in default would be 2).
    xrd_xr_dev::CameraUserSettings stored;
    stored.values[16].i = 1;
    xrd_xr_dev::SaveCameraUserSettings(stored);

    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient first;
    ASSERT_EQ(connect(first), 0);
    const auto ring = middleware::NodeErrorRingView::open(kGraphId, first.clientProcessId());
    ASSERT_TRUE(ring);
    ring->init();
    const std::vector<std::uint8_t> list = viewcore::buildOutputDataListQuery({"HeadPose"});
    ASSERT_EQ(first.SendData(list.data(), list.size()), 0);

    // No param/param.bin anywhere: the first camera frame finds no face model to load.
    NodeStatus status = NodeStatus::Success;
    std::string seen;
    ASSERT_TRUE(ringShows(*ring, first, kTrackerInitFailed, status, seen)) << seen;
    EXPECT_EQ(status, NodeStatus::NotYet);
    std::this_thread::sleep_for(200ms);  // more frames fail the same way, without ending the server
    EXPECT_FALSE(server->wait(0ms).has_value());

    viewcore::ViewcoreClient second;
    ASSERT_EQ(connect(second), 0);
    std::int32_t mode = 0;
    ASSERT_EQ(second.QueryGet("zkt_tracking_mode", sizeof mode, &mode), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_TRUE(first.isConnected());

    second.Disconnect();
    first.Disconnect();
    EXPECT_EQ(server->wait(kBound), 0);
}

}  // namespace
