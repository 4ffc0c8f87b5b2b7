// A real trackd serving a MORV-A1 display on the simulated camera kit: the head-tracking node
// takes the display's camera user settings, tracks a real packaged face that the camera shows
// (the head it reports lies on the face, seen back through the camera),
// and an installation without its tracker data makes the node report its failure while the
// server keeps serving. On the real camera kit, the frames of Aravis's simulated camera reach the
// head-tracking node.
#include "network_install.hpp"
#include "packaged_faces.hpp"

#include <a1/camera_user_settings.hpp>
#include <a1_testing/a1_rig.hpp>
#include <middleware/buffer/buffer.hpp>
#include <middleware/graph/node_thread.hpp>
#include <middleware/ipc/channel_names.hpp>
#include <middleware/ipc/query_frame.hpp>
#include <middleware/ipc/viewcore_client.hpp>
#include <middleware/node_status/node_error_ring.hpp>
#include <middleware/records/head_pose.hpp>
#include <middleware/runtime/product_identity.hpp>
#include <platform/os/process.hpp>
#include <platform/os/registry.hpp>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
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
        ASSERT_NO_FATAL_FAILURE(showCamera({}));
        viewcore::SetProductId(kProductId);
        viewcore::SetChannelBaseNames(kProductId);
    }

    void TearDown() override { unsetenv(vaxo::platform::camera_kit::kSimulatedCameraFileVariable); }

    // The server process finds the display's camera in its own kit, streaming this frame (648 x
    // 474 grey bytes), or its test pattern when the frame is empty.
    void showCamera(const std::vector<std::uint8_t>& frame) {
        const std::string cameraFile = (rig_.folders.root() / "camera.bin").string();
        ASSERT_TRUE(vaxo::platform::camera_kit::writeSimulatedCameraFile(
            cameraFile, xrd_xr_dev::testing::MakeBlock(rig_.calibration, sizeof(xrd_xr_dev::CalibrationData), 1, 24.9f),
            frame));
        setenv(vaxo::platform::camera_kit::kSimulatedCameraFileVariable, cameraFile.c_str(), 1);
    }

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

    // A client asks the server for head poses; without tracker data installed, the first camera
    // frame that reaches the head-tracking node fails its tracker, which the client's ring shows.
    void expectTheFirstFrameFailsTheTracker(viewcore::ViewcoreClient& client) {
        const auto ring = middleware::NodeErrorRingView::open(kGraphId, client.clientProcessId());
        ASSERT_TRUE(ring);
        ring->init();
        const std::vector<std::uint8_t> list = viewcore::buildOutputDataListQuery({"HeadPose"});
        ASSERT_EQ(client.SendData(list.data(), list.size()), 0);
        NodeStatus status = NodeStatus::Success;
        std::string seen;
        ASSERT_TRUE(ringShows(*ring, client, kTrackerInitFailed, status, seen)) << seen;
        EXPECT_EQ(status, NodeStatus::NotYet);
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
    // No param/param.bin anywhere: the first camera frame finds no face model to load.
    ASSERT_NO_FATAL_FAILURE(expectTheFirstFrameFailsTheTracker(first));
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

TEST_F(TrackdHeadTracking, FramesOfAravisSimulatedCameraReachTheHeadTrackingNode) {
    // The server's kit is Aravis, whose simulated camera is the display's camera; the calibration
    // block comes from its stand-in file, as that camera has none the kit can read.
    unsetenv(vaxo::platform::camera_kit::kSimulatedCameraFileVariable);
    vaxo::platform::camera_kit::useAravisSimulatedMorvA1Camera();
    const auto block = xrd_xr_dev::testing::MakeBlock(rig_.calibration, sizeof(xrd_xr_dev::CalibrationData),
                                                      xrd_xr_dev::kCalibFileVersion, 24.9f);
    std::filesystem::create_directories(xrd_xr_dev::CalibParamsFilePath().parent_path());
    std::ofstream(xrd_xr_dev::CalibParamsFilePath(), std::ios::binary)
        .write(reinterpret_cast<const char*>(block.data()), block.size());
    // The simulated camera's image registers, set as the camera's start-up parameters set them.
    std::filesystem::current_path(rig_.folders.root());
    std::ofstream("InitParamsForCamera.txt") << "Width 648\nHeight 474\n";

    const auto server = startTrackd();
    ASSERT_TRUE(server);
    viewcore::ViewcoreClient client;
    ASSERT_EQ(connect(client), 0);
    ASSERT_NO_FATAL_FAILURE(expectTheFirstFrameFailsTheTracker(client));
    client.Disconnect();
    EXPECT_EQ(server->wait(kBound), 0);
}

// A packaged image as the camera's grey frame, scaled to the frame's height and centred; a box of
// the image goes along into the frame.
struct CameraView {
    std::vector<std::uint8_t> frame;
    cv::Rect2d box;
};
CameraView CameraFrame(const cv::Mat& colour, const cv::Rect& box = {}) {
    constexpr int kWidth = 648, kHeight = 474;
    cv::Mat grey, scaled;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    const double scale = std::min(static_cast<double>(kWidth) / grey.cols, static_cast<double>(kHeight) / grey.rows);
    cv::resize(grey, scaled, {}, scale, scale, cv::INTER_AREA);
    cv::Mat frame(kHeight, kWidth, CV_8UC1, cv::Scalar(96));
    const cv::Point origin((kWidth - scaled.cols) / 2, (kHeight - scaled.rows) / 2);
    scaled.copyTo(frame(cv::Rect(origin.x, origin.y, scaled.cols, scaled.rows)));
    return {{frame.data, frame.data + frame.total()},
            {origin.x + box.x * scale, origin.y + box.y * scale, box.width * scale, box.height * scale}};
}

vision_test::LabelledFace HeldOutFace(const std::string& file, int frame) {
    for (const vision_test::LabelledFace& f : vision_test::held_out_faces()) {
        if (f.file == file && f.frame == frame) return f;
    }
    throw std::runtime_error("no held-out label for " + file);
}

// The camera node's camera-to-tracking transform for this calibration, as a row-vector matrix
// (tracking = [camera, 1] x M): the calibration's track-to-camera matrix with its translation in
// millimetres, then the display body's frame, whose bounds always assume a 45-degree stand.
cv::Matx44d CameraToTracking(const xrd_xr_dev::CalibrationData& calibration) {
    cv::Matx44d a;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) a(i, j) = calibration.trackToCamera[j * 4 + i] * (i == 3 && j < 3 ? 0.001 : 1.0);
    }
    const double h = calibration.panelHeightMm * 0.001, c = std::sin(0.785398) * h / 2, d = std::cos(0.785398) * h / 2;
    const double g = 1 / std::sqrt(c * c + d * d);
    const cv::Matx44d body(-1, 0, 0, 0, 0, g * c, g * d, 0, 0, g * d, -g * c, 0, 0, c, d, 1);
    return a * body;
}

// A tracking point back in the camera frame's pixels: out of the tracking frame, then the pinhole.
cv::Point2d ProjectIntoCamera(const float (&position)[3], const cv::Matx44d& cameraToTracking, const double (&camera)[17]) {
    const cv::Matx14d p = cv::Matx14d(position[0], position[1], position[2], 1) * cameraToTracking.inv();
    return {camera[0] * p(0) / p(2) + camera[2], camera[4] * p(1) / p(2) + camera[5]};
}

TEST_F(TrackdHeadTracking, RealFaceInTheCameraIsTrackedWhereItIsAndAFaceFreeViewIsNot) {
    const vision_test::LabelledFace label = HeldOutFace("Megamind.avi", 230);
    const cv::Mat face = vision_test::read_packaged_image(label.file, label.frame);
    const cv::Mat faceFree = vision_test::read_packaged_image("orange.jpg");
    SKIP_WITHOUT_PACKAGED_FACES(face);
    SKIP_WITHOUT_PACKAGED_FACES(faceFree);
    tracking_test::InstallNetworks(install_ / "config", DETNET_LIBRARY_PATH, LMKNET_LIBRARY_DIR, FACE_MODEL_FILE);
    // A plain pinhole camera (the sample calibration's distinct values would warp the image away).
    const double camera[17] = {600, 0, 324, 0, 600, 237, 0, 0, 1};
    std::copy(std::begin(camera), std::end(camera), rig_.calibration.intrinsics);

    // The newest head pose and how many of those read were tracked, within the bound.
    const auto watch = [&](viewcore::ViewcoreClient& client, auto&& done) {
        middleware::Buffer poses(middleware::bufferMappingName("HeadPose", kGraphId));
        EXPECT_EQ(poses.create(0, sizeof(head_pose::HeadPose), 128, "Shared"), 0);
        head_pose::HeadPose pose;
        int tracked = 0, read = 0;
        for (auto until = std::chrono::steady_clock::now() + kBound; std::chrono::steady_clock::now() < until;) {
            if (poses.readNewest(reinterpret_cast<std::uint8_t*>(&pose), nullptr) == 0) {
                ++read;
                tracked += pose.tracked;
                if (done(pose, tracked, read)) break;
            }
            client.SendKeepAlive();
            std::this_thread::sleep_for(20ms);
        }
        return std::pair{pose, tracked};
    };
    const std::vector<std::uint8_t> list = viewcore::buildOutputDataListQuery({"HeadPose"});
    for (const auto& [what, image, box, expectTracked] :
         {std::tuple{"a face", &face, label.box, true}, std::tuple{"a face-free view", &faceFree, cv::Rect(), false}}) {
        SCOPED_TRACE(what);
        const CameraView view = CameraFrame(*image, box);
        showCamera(view.frame);
        const auto server = startTrackd();
        ASSERT_TRUE(server);
        viewcore::ViewcoreClient client;
        ASSERT_EQ(connect(client), 0);
        ASSERT_EQ(client.SendData(list.data(), list.size()), 0);
        // A face: watch until a tracked pose arrives. No face: a few dozen frames, none tracked.
        const auto [pose, tracked] = watch(client, [&](const head_pose::HeadPose&, int t, int read) {
            return expectTracked ? t > 0 : read >= 40;
        });
        if (expectTracked) {
            ASSERT_GT(tracked, 0);
            EXPECT_EQ(pose.tracked, 1);
            for (float v : pose.views[0].position) EXPECT_TRUE(std::isfinite(v));
            const cv::Point2d head = ProjectIntoCamera(pose.views[0].position, CameraToTracking(rig_.calibration), camera);
            EXPECT_TRUE(view.box.contains(head)) << "head at " << head << " outside the face box " << view.box;
        } else {
            EXPECT_EQ(tracked, 0);
        }
        client.Disconnect();
        EXPECT_EQ(server->wait(kBound), 0);
    }
}

}  // namespace
