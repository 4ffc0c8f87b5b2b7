// The display's camera object and camera node on the Aravis camera kit, against Aravis's simulated
// camera described as a MORV-A1 camera. That camera has no calibration block the kit can read, so
// the block comes from the file that stands in for it.
#include <a1/calibration_data.hpp>
#include <a1/ose_camera_node.hpp>
#include <a1/st_cam.hpp>
#include <a1_testing/a1_rig.hpp>

#include <middleware/records/camera_image.hpp>
#include <platform/devices/camera_kit.hpp>
#include <platform/simulated/simulated_camera_kit.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace xrd_xr_dev {
namespace {

namespace kit = vaxo::platform::camera_kit;
using vaxo::zorq::xr_recognizer_node_if::NodeStatus;

void writeStandInBlock(const CalibrationData& calibration) {
    std::filesystem::create_directories(CalibParamsFilePath().parent_path());
    const auto block = testing::MakeBlock(calibration, sizeof(CalibrationData), kCalibFileVersion, 24.9f);
    std::ofstream(CalibParamsFilePath(), std::ios::binary).write(reinterpret_cast<const char*>(block.data()), block.size());
}

class AravisCamera : public ::testing::Test {
protected:
    AravisCamera() {
        kit::useAravisSimulatedMorvA1Camera();
        writeStandInBlock(testing::SampleCalibration("197121"));
    }
    ~AravisCamera() override { unsetenv(kit::kAravisFakeCameraVariable); }

    testing::ScopedTestFolders folders;
};

TEST_F(AravisCamera, OpensByTheSerialOfTheStandInBlockAndClampsFeatureWrites) {
    STcam camera;
    ASSERT_TRUE(camera.Initialize(true));
    EXPECT_FALSE(camera.Open("999"));
    ASSERT_TRUE(camera.Open("197121"));
    CalibrationData calibration;
    camera.GetCalibrationData(calibration);
    EXPECT_STREQ(calibration.serial, "197121");

    // The values the camera holds after the object's clamps.
    camera.SetGain(40.0f);
    camera.SetBlackLevel(300.0f);
    camera.SetAutoLightTarget(400);
    camera.SetExposure(5000.0f);
    float gain = 0, blackLevel = 0, exposure = 0;
    std::int64_t target = 0;
    camera.GetFloatFeature("Gain", gain);
    camera.GetFloatFeature("BlackLevel", blackLevel);
    camera.GetIntFeature("AutoLightTarget", target);
    camera.GetExposure(exposure);
    EXPECT_EQ(gain, 28.0f);
    EXPECT_EQ(blackLevel, 255.0f);
    EXPECT_EQ(target, 255);
    EXPECT_EQ(exposure, 998.0f);
    camera.SetExposure(2.0f);
    camera.GetExposure(exposure);
    EXPECT_EQ(exposure, 8.0f);
    camera.SetExposure(0.0f);
    camera.GetExposure(exposure);
    EXPECT_EQ(exposure, 0.0f);  // automatic
    camera.SetExposure(-1.0f);
    camera.GetExposure(exposure);
    EXPECT_EQ(exposure, -1.0f);  // off
}

TEST_F(AravisCamera, TheCameraNodePublishesTheSimulatedCamerasFrames) {
    testing::A1Rig rig({}, false);  // the board and monitors; the camera is Aravis's
    kit::useAravisSimulatedMorvA1Camera();
    writeStandInBlock(rig.calibration);
    // The simulated camera's image registers, set as the camera's start-up parameters set them.
    std::filesystem::current_path(rig.folders.root());
    std::ofstream("InitParamsForCamera.txt") << "Width 648\nHeight 474\n";

    vaxo::zorq::ose_camera_node::OseCameraNode node("", 0);
    node.device().setBoardTimeouts({std::chrono::milliseconds(100), std::chrono::milliseconds(10), std::chrono::milliseconds(200)});
    const auto started = node.onStart();
    ASSERT_EQ(started.status, NodeStatus::Success) << started.text();

    auto image = std::make_unique<vaxo::zorq::camera_image::CameraImage>();
    std::vector<std::uint8_t> first;
    bool moved = false;
    for (int i = 0; i < 2000 && !moved; ++i) {
        bool updated = false;
        node.onOutputData("CameraImage", reinterpret_cast<std::uint8_t*>(image.get()), &updated);
        if (updated && first.empty()) {
            first.assign(image->data, image->data + 648 * 474);
        } else if (updated) {
            moved = !std::equal(first.begin(), first.end(), image->data);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(first.empty());
    EXPECT_TRUE(moved);  // the simulated camera's pattern moves from frame to frame
    EXPECT_EQ(image->width, 648);
    EXPECT_EQ(image->height, 474);
    // Its diagonal ramp: neighbours along a row differ by one grey step.
    EXPECT_EQ(static_cast<std::uint8_t>(first[1] - first[0]), 1);
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
}

}  // namespace
}  // namespace xrd_xr_dev
