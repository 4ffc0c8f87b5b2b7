// The head-tracking node fed through its input operations, with designed detector outputs
// behind the process's tracker core, and its geometry, queries and settings files.
#include "object_detector_trackers.hpp"
#include "scripted_face_vision.hpp"
#include "single_camera_head_tracking_node.hpp"
#include "tracker_core_state.hpp"

#include "a1_camera_user_settings_store.hpp"
#include "tracking/install_head_tracking_node.hpp"

#include <a1/camera_user_settings.hpp>
#include <middleware/graph/node_factory.hpp>
#include <middleware/records/camera_image.hpp>
#include <platform/os/clock.hpp>
#include <platform/os/registry.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace vaxo::zorq;
using single_camera_head_tracking_node::SingleCameraHeadTrackingNode;
using xr_recognizer_node_if::NodeStatus;

// A clock the test moves by hand.
class ManualClock final : public vaxo::platform::Clock {
public:
    std::uint64_t nowNs() const override { return now; }
    void sleepFor(std::chrono::nanoseconds) const override {}
    // Nanoseconds, so the clock starts at one second. It stands still until a test adds to it,
    // which makes intervals exact whatever the machine's speed.
    std::uint64_t now = 1'000'000'000;
};

// Counts image updates in an int the fixture owns. The node receives each view as a unique_ptr and
// may destroy it, so a count kept inside the view would be lost with it.
class CountingView final : public single_camera_head_tracking_node::CameraView {
public:
    explicit CountingView(int* updates) : updates_(updates) {}
    void Open() override {}
    void Close() override {}
    void UpdateImage(std::uint8_t*, int, int, int, int, float) override { ++*updates_; }

private:
    int* updates_;
};

class NodeFixture : public testing::Test {
protected:
    // Builds a private install tree and data folder for each case. The environment must be set
    // before the registry write, so that the Path value lands in this case's file and not in the
    // user's. A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        root_ = tracking_test::UniqueTempPath("node");
        const std::filesystem::path config = std::filesystem::path(root_) / "install" / "config";
        std::filesystem::create_directories(config / "param");
        std::filesystem::create_directories(config / "dict/dan/mod/win/x64/dan_tvm");
        tracking_test::WriteParameterFile((config / "param/param.bin").string());
        const std::string registry = root_ + "/registry.ini";
        // The last argument 1 replaces the value an earlier case left in the process, whose folder
        // is gone by now.
        setenv("ORVANE_REGISTRY_FILE", registry.c_str(), 1);
        setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
        ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path",
                                                        root_ + "/install/"));
        // The core works on vision_ itself, so a test can change the detector outputs after SetUp
        // and the next frame sees them.
        morvd::xr::InstallProcessTrackerCore(std::make_unique<morvd::xr::TrackerCore>(vision_));
        // The clock is installed process-wide by plain pointer, so it has to be taken out before
        // the fixture dies.
        vaxo::platform::installClock(&clock_);
        node_.setCameraViewFactory([this](int, int) { return std::make_unique<CountingView>(&windowUpdates_); });
    }
    void TearDown() override {
        morvd::xr::InstallProcessTrackerCore(nullptr);  // the core uses this fixture's detector outputs
        vaxo::platform::installClock(nullptr);
        std::filesystem::remove_all(root_);
    }

    // Feeds one camera record: five 32-bit integers (20 bytes), then one grey byte per pixel, row
    // by row. The default size is larger than the 560 x 470 crop the node cuts from its middle. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void feedCamera(std::uint8_t grey = 80, int width = 648, int height = 474) {
        std::vector<std::uint8_t> record(sizeof(camera_image::CameraImage), 0);
        const std::int32_t head[5] = {width, height, 1, 1, 0};
        std::memcpy(record.data(), head, sizeof head);
        std::memset(record.data() + 20, grey, static_cast<std::size_t>(width) * height);
        // The centred crop starts at column (648 - 560) / 2 = 44 and row (474 - 470) / 2 = 2,
        // which is byte 20 + 2 * 648 + 44 = 1360. The value 7 stands out from the grey 80 around
        // it, so a test can find this pixel again in the crop.
        record[20 + 2 * width + 44] = 7;  // the crop's first pixel
        ASSERT_EQ(node_.onInputDataUpdated("CameraImage", record.data(), 1).status, NodeStatus::Success);
    }
    // Feeds the three inputs besides the image. They stay valid in the node, so one call serves
    // all later frames of a test.
    void feedRest() {
        camera_intrinsic::CameraIntrinsic k;
        // Row by row: focal length 1000 pixels and the principal point (324, 237), the exact
        // middle of the 648 x 474 image.
        const double m[9] = {1000, 0, 324, 0, 1000, 237, 0, 0, 1};
        std::copy(std::begin(m), std::end(m), k.cameraMatrix);
        camera_extrinsic::CameraExtrinsic e;
        // Indices 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
        for (int i = 0; i < 4; ++i) e.matrix[i * 5] = 1.0f;
        const display_spec::DisplaySpec d{};
        EXPECT_EQ(node_.onInputDataUpdated("CameraIntrinsic", reinterpret_cast<const std::uint8_t*>(&k), 1).status,
                  NodeStatus::Success);
        EXPECT_EQ(node_.onInputDataUpdated("CameraExtrinsic", reinterpret_cast<const std::uint8_t*>(&e), 1).status,
                  NodeStatus::Success);
        EXPECT_EQ(node_.onInputDataUpdated("DisplaySpec", reinterpret_cast<const std::uint8_t*>(&d), 1).status,
                  NodeStatus::Success);
    }
    // Asks the node for a pose and checks only the update flag, not the returned status. Both
    // output streams are captured and dropped, so what the node prints stays out of the test log.
    // Each capture must be ended before the next call can start one.
    head_pose::HeadPose publish(bool expectUpdate = true) {
        head_pose::HeadPose pose;
        bool updated = false;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        node_.onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated);
        testing::internal::GetCapturedStderr();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(updated, expectUpdate);
        return pose;
    }
    // Lies below the XDG_DATA_HOME that SetUp points into root_.
    std::filesystem::path configFile(const char* name) const {
        return std::filesystem::path(root_) / "data" / "Vaxo" / "Orvane" / "config" / name;
    }
    // A missing file gives an empty vector, so a comparison fails instead of the read throwing.
    // The braces pick the iterator-range constructor, because stream iterators do not convert to
    // bytes.
    std::vector<std::uint8_t> readFile(const char* name) const {
        std::ifstream in(configFile(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Replaces the whole file. The temporary stream closes at the end of the statement, so the
    // bytes are on disk before a node reads them.
    void writeFile(const char* name, const std::vector<std::uint8_t>& bytes) {
        std::filesystem::create_directories(configFile(name).parent_path());
        std::ofstream(configFile(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                                 static_cast<std::streamsize>(bytes.size()));
    }

    std::string root_;
    tracking_test::ScriptedFaceVision vision_;
    ManualClock clock_;
    int windowUpdates_ = 0;
    // Declared last and therefore destroyed first, while the counter its views write to still
    // exists.
    SingleCameraHeadTrackingNode node_{"System/SingleCamera/HeadPose"};
};

TEST_F(NodeFixture, PublishesOncePerCameraImageAfterAllInputsArrived) {
    head_pose::HeadPose pose;
    // Starts as true to show that the node clears the flag itself when it has nothing to publish.
    bool updated = true;
    EXPECT_EQ(node_.onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated).status,
              NodeStatus::NotYet);
    EXPECT_FALSE(updated);
    feedCamera();
    EXPECT_EQ(node_.onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated).status,
              NodeStatus::NotYet);
    feedRest();
    const head_pose::HeadPose first = publish();
    EXPECT_EQ(first.tracked, 0);
    // No face yet: the starting head point through the identity extrinsic.
    EXPECT_FLOAT_EQ(first.views[0].position[2], 0.5f);
    // The eye views lie 0.0325 to either side of the middle, 0.065 apart.
    EXPECT_FLOAT_EQ(first.views[1].position[0], 0.0325f);
    EXPECT_FLOAT_EQ(first.views[2].position[0], -0.0325f);
    EXPECT_EQ(first.frameNumber, 0u);
    // The image has been used up by the publish above, so there is nothing new until the next one
    // arrives.
    EXPECT_EQ(node_.onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated).status,
              NodeStatus::NotYet);
    // Without a fresh image even an unknown name gets NotYet. The name is judged only once a pose
    // is due, as the same call shows after the next feedCamera.
    EXPECT_EQ(node_.onOutputData("Other", reinterpret_cast<std::uint8_t*>(&pose), &updated).status,
              NodeStatus::NotYet);
    feedCamera();
    EXPECT_EQ(node_.onOutputData("Other", reinterpret_cast<std::uint8_t*>(&pose), &updated).text(),
              "[single-camera-head-tracking-node] Received an unsupported data name.");
    EXPECT_EQ(node_.onInputDataUpdated("CameraImage", nullptr, 0).text(),
              "[single-camera-head-tracking-node] Input data does not exist.");
    std::int32_t size = 7;
    EXPECT_EQ(node_.getOutputDataSize("HeadPose", &size).status, NodeStatus::Success);
    EXPECT_EQ(size, 152);
}

TEST_F(NodeFixture, TrackedFacePublishesItsPoseAndTheCropAnswersTheImageQueries) {
    feedRest();
    // Crop pixels: the face at the crop centre, 250 pixels wide.
    vision_.objects = {tracking_test::Box(280, 235, 250)};
    vision_.parts = tracking_test::FrontalFace(280, 235, 250, 0.9f);
    // Three frames go by unchecked, so the case does not depend on which frame the tracking
    // starts.
    for (int i = 0; i < 3; ++i) {
        feedCamera();
        publish();
    }
    feedCamera();
    const head_pose::HeadPose pose = publish();
    EXPECT_EQ(pose.tracked, 1);
    EXPECT_TRUE(std::isfinite(pose.views[0].position[2]));
    std::int32_t info[3] = {};
    EXPECT_EQ(node_.GetDataWithQuery("zkt-camera-image-info", info, sizeof info).status, NodeStatus::Success);
    EXPECT_EQ(info[0], 560);
    EXPECT_EQ(info[1], 470);
    EXPECT_EQ(info[2], 3);
    // 560 * 470 * 3 = 789600 bytes.
    std::vector<std::uint8_t> data(560 * 470 * 3);
    node_.GetDataWithQuery("zkt-camera-image-data", data.data(), data.size());
    // The reply is flipped top to bottom, so the crop's first pixel begins the last row, at byte
    // 469 * 560 * 3 = 787920. Its grey value is repeated in the channels, hence the same 7 two
    // bytes on.
    EXPECT_EQ(data[469 * 560 * 3], 7);  // the crop's first row comes last
    EXPECT_EQ(data[469 * 560 * 3 + 2], 7);

    // Both sources have to fail for the face to be lost: no detected box, and landmarks that score
    // 0.1 instead of 0.9.
    vision_.objects.clear();
    vision_.parts = tracking_test::FrontalFace(280, 235, 250, 0.1f);
    feedCamera();
    const head_pose::HeadPose lost = publish();
    EXPECT_EQ(lost.tracked, 0);
    EXPECT_EQ(std::memcmp(lost.views, pose.views, sizeof pose.views), 0);  // the last good poses stay
}

TEST_F(NodeFixture, PauseFreezesThePosesAndLensShiftFixesTheOrientation) {
    feedRest();
    const std::uint8_t on = 1;
    node_.SetDataWithQuery("ga-lens-shift-enabled", &on, 1);
    feedCamera();
    const head_pose::HeadPose shifted = publish();
    for (const head_pose::ViewPose& v : shifted.views) {
        // sin and cos of 22.5 degrees, so a turn of 45 degrees about the x axis. The quaternion's
        // order is x, y, z, w.
        EXPECT_NEAR(v.orientation[0], 0.3826834f, 1e-6);
        EXPECT_NEAR(v.orientation[3], 0.9238795f, 1e-6);
    }
    node_.SetDataWithQuery("zkt-pause-headpose", &on, 1);
    const std::uint8_t off = 0;
    // Turning the lens shift off would change the orientation, so equal views below prove the
    // freeze. The node still reports an update while paused.
    node_.SetDataWithQuery("ga-lens-shift-enabled", &off, 1);
    feedCamera();
    const head_pose::HeadPose paused = publish();
    EXPECT_EQ(std::memcmp(paused.views, shifted.views, sizeof paused.views), 0);
    // Starts at 9, neither on nor off, so the check cannot pass unless the query writes it.
    std::uint8_t flag = 9;
    node_.GetDataWithQuery("zkt-pause-headpose", &flag, 1);
    EXPECT_EQ(flag, 1);
}

TEST_F(NodeFixture, CameraWindowRefreshesAtMostEvery50Milliseconds) {
    feedRest();
    feedCamera();
    publish();
    const std::uint8_t on = 1;
    node_.SetDataWithQuery("zkt_camera_window_enabled", &on, 1);
    node_.SetDataWithQuery("zkt_camera_window_enabled", &on, 1);  // closes the first, opens a second
    std::uint8_t exists = 0;
    node_.GetDataWithQuery("zkt_camera_window_enabled", &exists, 1);
    EXPECT_EQ(exists, 1);
    // The window refreshes at 100 ms, skips the frame 30 ms later, and refreshes again at 60 ms
    // after its last refresh. That makes two; timing from the previous frame instead would give
    // one, and no limit would give three.
    const int steps[] = {100, 30, 30};  // milliseconds before each frame
    for (int ms : steps) {
        clock_.now += static_cast<std::uint64_t>(ms) * 1'000'000;
        feedCamera();
        publish();
    }
    EXPECT_EQ(windowUpdates_, 2);
}

TEST_F(NodeFixture, TrackingModeComesFromTheCameraSettingsAndReachesTheCore) {
    ASSERT_EQ(node_.onStart().status, NodeStatus::Success);
    EXPECT_EQ(node_.trackingMode(), 2);  // the stored 0 means centre ordering
    feedRest();
    feedCamera();
    publish();
    // The cast gives null for any other kind of tracker, and the ASSERT then stops the test before
    // the pointer is used.
    auto* tracker = dynamic_cast<morvd::xr::DeepPartsAlignTrackerDictSwitch*>(morvd::xr::ProcessTrackerCore()->tracker.get());
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->mode, 2);
    const std::int32_t mode = 1;
    node_.SetDataWithQuery("zkt_tracking_mode", &mode, sizeof mode);
    // The query changes the running tracker at once, with no further frame needed.
    EXPECT_EQ(tracker->mode, 1);
    std::int32_t back = 0;
    node_.GetDataWithQuery("zkt_tracking_mode", &back, sizeof back);
    EXPECT_EQ(back, 1);
    EXPECT_EQ(node_.GetDataWithQuery("zkt-restart-head-tracking", &back, sizeof back).text(),
              "[single-camera-head-tracking-node] Received an unsupported query name.");
    // Restarting is a command, so its name can be set but not read.
    EXPECT_FALSE(node_.DoesSupportGetQueryData("zkt-restart-head-tracking"));
    EXPECT_TRUE(node_.DoesSupportSetQueryData("zkt-restart-head-tracking"));
    EXPECT_EQ(node_.onStop().status, NodeStatus::Success);
}

TEST_F(NodeFixture, MorvA1StoreSavesAChangedTrackingModeAndKeepsTheOtherCameraValues) {
    xrd_xr_dev::CameraUserSettings stored;
    // A value the node is not asked to change. It must survive the save, which shows that the
    // stored settings are updated and not replaced by defaults.
    stored.setGain(3.5f);
    xrd_xr_dev::SaveCameraUserSettings(stored);
    // The store is process-wide and must be in place before onStart, which takes the tracking mode
    // from it. It is removed again below so that later cases do not inherit it.
    single_camera_head_tracking_node::InstallCameraUserSettingsStore(
        single_camera_head_tracking_node::MakeA1CameraUserSettingsStore());
    ASSERT_EQ(node_.onStart().status, NodeStatus::Success);
    EXPECT_EQ(node_.trackingMode(), 2);  // stored 0
    const std::int32_t mode = 1;
    node_.SetDataWithQuery("zkt_tracking_mode", &mode, sizeof mode);
    EXPECT_EQ(node_.onStop().status, NodeStatus::Success);
    single_camera_head_tracking_node::InstallCameraUserSettingsStore(nullptr);
    xrd_xr_dev::CameraUserSettings saved;
    xrd_xr_dev::LoadCameraUserSettings(saved);
    EXPECT_EQ(saved.trackingMode(), 1);
    EXPECT_FLOAT_EQ(saved.gain(), 3.5f);
}

TEST_F(NodeFixture, AutoLoggingOffWithoutFilesWritesTheElevenByteLayout) {
    const std::uint8_t off = 0;
    node_.SetDataWithQuery("zkt-auto-logging-enabled", &off, 1);
    // The last byte, at index 10, holds the auto-logging switch; the others are what a save writes
    // when there is no file to keep them from.
    EXPECT_EQ(readFile("settings_4.bin"), (std::vector<std::uint8_t>{0, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(readFile("settings_5.bin"), (std::vector<std::uint8_t>{'\n'}));
}

TEST_F(NodeFixture, SavingKeepsWhatTheFileHolds) {
    struct Case {
        std::vector<std::uint8_t> before, after;
    };
    // A file longer than eleven bytes keeps its length and its tail: only byte 10 changes, from 3
    // to 0. In the second case the file is too short, so its first byte stays, the 9 gives way to
    // the default 45, 0, 0, 0, and the rest is filled up to eleven bytes.
    std::vector<std::uint8_t> long20(20, 3);
    std::vector<std::uint8_t> long20After = long20;
    long20After[10] = 0;
    const Case cases[] = {
        {long20, long20After},
        {{1, 9}, {1, 45, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {{0, 200, 0, 0, 0, 1, 2, 0, 0, 0, 1}, {0, 200, 0, 0, 0, 1, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        writeFile("settings_4.bin", c.before);
        // A new node for each case, so nothing held from the previous file can reach this one.
        SingleCameraHeadTrackingNode node("n");
        const std::uint8_t off = 0;
        node.SetDataWithQuery("zkt-auto-logging-enabled", &off, 1);
        EXPECT_EQ(readFile("settings_4.bin"), c.after);
    }
}

TEST_F(NodeFixture, LoggingFolderWithBlanksIsSavedAndReadBack) {
    const std::u16string folder = u"/tmp/my logs/a b";
    // The size is in bytes and includes the terminating zero: (16 + 1) * 2 = 34. A reader that
    // stops at blanks would return only "/tmp/my".
    node_.SetDataWithQuery("zkt-set-logging-folder-path", folder.c_str(), (folder.size() + 1) * 2);
    char16_t reply[300] = {};
    EXPECT_EQ(node_.GetDataWithQuery("zkt-set-logging-folder-path", reply, sizeof reply).status, NodeStatus::Success);
    EXPECT_EQ(std::u16string(reply), folder);
    // A small reply buffer is never overrun.
    char16_t small[4] = {u'x', u'x', u'x', u'x'};
    // The node is told of three units only, so the fourth is a sentinel that must keep its x.
    node_.GetDataWithQuery("zkt-set-logging-folder-path", small, 3 * sizeof(char16_t));
    EXPECT_EQ(small[3], u'x');
}

TEST_F(NodeFixture, ImageInfoBeforeTheFirstFrameIsEmpty) {
    // The nines show that the query writes all three values. The channel count is 3 even while
    // width and height are 0.
    std::int32_t info[3] = {9, 9, 9};
    node_.GetDataWithQuery("zkt-camera-image-info", info, sizeof info);
    EXPECT_EQ(info[0], 0);
    EXPECT_EQ(info[1], 0);
    EXPECT_EQ(info[2], 3);
}

// The record is built by hand because feedCamera fills width * height pixels and expects success.
// Here only the header claims 1000 x 1000, and the node must answer with an error.
TEST_F(NodeFixture, OversizedCameraImageIsRefused) {
    std::vector<std::uint8_t> record(sizeof(camera_image::CameraImage), 0);
    const std::int32_t head[5] = {1000, 1000, 1, 1, 0};
    std::memcpy(record.data(), head, sizeof head);
    EXPECT_EQ(node_.onInputDataUpdated("CameraImage", record.data(), 1).status, NodeStatus::Error);
}

TEST(HeadTrackingNodeFactory, InstalledCreatorMakesTheNode) {
    // Null as long as nothing in the process has installed the creator, so this check has to come
    // before the install.
    EXPECT_EQ(middleware::NodeFactory::createXrNode("System/SingleCamera/HeadPose", 0), nullptr);
    single_camera_head_tracking_node::InstallHeadTrackingNode();
    const std::unique_ptr<xr_recognizer_node_if::NodeIF> node =
        middleware::NodeFactory::createXrNode("System/SingleCamera/HeadPose", 3);
    ASSERT_NE(node, nullptr);
    std::int32_t size = 0;
    node->getOutputDataSize("HeadPose", &size);
    EXPECT_EQ(size, 152);
}

TEST(HeadPoseGeometry, OrientationTowardsTheTarget) {
    using single_camera_head_tracking_node::calculateCameraOrientation;
    const auto ahead = calculateCameraOrientation({0, 0, 0}, {0, 0, 1});
    EXPECT_EQ(ahead, (single_camera_head_tracking_node::Quat{0, 0, 0, 1}));
    // The opposite direction is the special case: the cross product of the two directions is zero
    // and gives no axis. The result is a half turn about y, with y = 1 and w = 0.
    const auto behind = calculateCameraOrientation({0, 0, 0}, {0, 0, -1});
    EXPECT_NEAR(behind[1], 1.0f, 1e-6);
    EXPECT_NEAR(behind[3], 0.0f, 1e-6);
}

TEST(HeadPoseGeometry, FaceInMillimetresBecomesMetresAndOriginTakesTheDefault) {
    single_camera_head_tracking_node::HeadTrackResult r;
    morvd::xr::FaceTrackResult face;
    face.faceFound = 1;
    face.headZ = 500;
    ASSERT_TRUE(single_camera_head_tracking_node::FillHeadTrackResult(face, r));
    // 500 mm becomes 0.5 m, plus an offset of 0.025.
    EXPECT_FLOAT_EQ(r.head[2], 0.525f);
    EXPECT_FLOAT_EQ(r.firstEye[0], 0.0325f);
    EXPECT_FLOAT_EQ(r.secondEye[0], -0.0325f);
    // Only the value 1 was accepted above; 2 is refused, so the flag is not a plain zero or
    // non-zero test.
    face.faceFound = 2;
    EXPECT_FALSE(single_camera_head_tracking_node::FillHeadTrackResult(face, r));
    // The translation sits at index 12, in the fourth row, so x moves by 0.1.
    float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.1f, 0, 0, 1};
    // The point at the origin is replaced by a default before the matrix applies: x = 0.03575 +
    // 0.1 = 0.13575 and z = 0.55. Both defaults are 1.1 times the 0.0325 and 0.5 of the node's
    // starting pose.
    const auto p = single_camera_head_tracking_node::convertCoordinateSystemFromCameraToTracking(1, {0, 0, 0}, identity);
    EXPECT_FLOAT_EQ(p[0], 0.03575f + 0.1f);
    EXPECT_FLOAT_EQ(p[2], 0.55f);
}

}  // namespace
