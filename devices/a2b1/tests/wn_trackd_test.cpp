// A real trackd serving a simulated MORV-B1 display: the eye positions the display reports on its
// notification port reach the client's head-pose buffer, and the client's settings travel over the
// display's command port.
#include <a2b1_testing/trackd_session.hpp>
#include <a2b1_testing/wn_display_rig.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <middleware/buffer/buffer.hpp>
#include <middleware/graph/node_thread.hpp>
#include <middleware/ipc/query_frame.hpp>
#include <middleware/ipc/viewcore_client.hpp>
#include <middleware/records/head_pose.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace com::vaxo::zkt::small_dev {
namespace {

namespace fs = std::filesystem;
using namespace ::vaxo::zorq;
using ::qxz::ga_dev::testing::TrackdSession;
using head_pose::HeadPose;

// MORV-B1 graph ids are the displays' places in the MORV-B1 list: the rig's display is the first.
constexpr std::int32_t kGraphId = 0;

// The test's own folder, with the settings files' home under it.
class PrivateRoot {
public:
    PrivateRoot() : path_(fs::temp_directory_path() / ("wn-trackd-" + testing::UniqueEventName("root").substr(6))) {
        fs::create_directories(path_ / "data");
        fs::permissions(path_, fs::perms::owner_all);
        setenv("XDG_DATA_HOME", (path_ / "data").c_str(), 1);
    }
    ~PrivateRoot() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

TEST(WnTrackd, EyePositionsReachTheClientsHeadPoseAndSettingsReachTheDisplay) {
    const PrivateRoot root;
    testing::WnDisplayRig rig;  // names its device tree for the server while it lives
    const TrackdSession session(TRACKD_PATH, root.path(), "MORV-B1", kGraphId);
    const auto server = session.start();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient client;
    ASSERT_EQ(session.connect(client), 0);
    const std::vector<std::uint8_t> list = viewcore::buildOutputDataListQuery({"HeadPose"});
    ASSERT_EQ(client.SendData(list.data(), list.size()), 0);  // starts the display's node

    // The display keeps reporting until the client reads the pose the node made of it.
    const PosePayload words = testing::EyePayloadMm(-20, 32, 450, -20, -32, 450, 7, 8);
    middleware::Buffer poses(middleware::bufferMappingName("HeadPose", kGraphId));
    ASSERT_EQ(poses.create(0, sizeof(HeadPose), 128, "Shared"), 0);
    HeadPose pose{};
    ASSERT_TRUE(TrackdSession::waitFor(client, [&] {
        rig.notifications.sendEyePositions(words);
        return poses.readNewest(reinterpret_cast<std::uint8_t*>(&pose), nullptr) == 0 && pose.frameNumber == 7;
    }));
    const HeadPose expected = testing::ExpectedHeadPose(words);
    EXPECT_EQ(std::memcmp(&pose, &expected, sizeof pose), 0);
    EXPECT_EQ(pose.tracked, 1);

    // A brightness from the client is written to the display's register, in whole steps.
    const float brightness = 12.7f;
    const auto set = viewcore::buildSetQuery(
        "ga-display-brightness", std::span(reinterpret_cast<const std::uint8_t*>(&brightness), sizeof brightness));
    ASSERT_EQ(client.SendData(set.data(), set.size()), 0);
    ASSERT_TRUE(TrackdSession::waitFor(client, [&] { return rig.command.registerValue(15) == std::vector<std::uint8_t>{12}; }));
    float read = 0.0f;
    ASSERT_EQ(client.QueryGet("ga-display-brightness", sizeof read, &read), 0);
    EXPECT_EQ(read, 12.0f);
    // The panel temperature the node measured on its own thread.
    float temperature = 0.0f;
    EXPECT_TRUE(TrackdSession::waitFor(client, [&] {
        return client.QueryGet("wn-temperature", sizeof temperature, &temperature) == 0 && temperature == 30.0f;
    })) << temperature;

    client.Disconnect();
    EXPECT_EQ(server->wait(::qxz::ga_dev::testing::kTrackdBound), 0);
}

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
