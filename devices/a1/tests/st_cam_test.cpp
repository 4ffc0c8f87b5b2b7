/*
 * Tests STcam, the wrapper around the camera kit, on two simulated cameras. Initialize comes
 * first, then Open picks a camera by the serial in its calibration block, and after that features
 * can be written and acquisition started. Simulated cameras log their feature writes as
 * "Name=value", and most checks compare that log, so the values seen are those that reached the
 * camera after clamping. Images can be copied only from within the frame callback.
 */
#include <a1/st_cam.hpp>
#include <a1_testing/a1_rig.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace xrd_xr_dev {
namespace {

namespace kit = vaxo::platform::camera_kit;

class KitCamera : public ::testing::Test {
protected:
    // The wanted camera is added second, so opening it requires reading the first one's serial and
    // passing over it. ReverseX is declared as a Boolean feature on the second camera alone, which
    // gives the parameter file's "true" a node to go to.
    KitCamera() {
        kit::removeSimulatedCameras();
        kit::SimulatedCameraConfig other;
        other.nonVolatile = testing::MakeBlock(testing::SampleCalibration("111"), 392, 1, 1.0f);
        first = kit::addSimulatedCamera(other);
        kit::SimulatedCameraConfig mine;
        mine.nonVolatile = testing::MakeBlock(testing::SampleCalibration("197121"), 392, 1, 1.0f);
        auto& flag = mine.features["ReverseX"];
        flag.kind = kit::FeatureKind::Boolean;
        second = kit::addSimulatedCamera(mine);
    }
    ~KitCamera() override { kit::removeSimulatedCameras(); }

    static bool logged(const std::shared_ptr<kit::SimulatedCamera>& camera, const std::string& entry) {
        // The log is copied once, so that both iterators belong to the same vector even if the
        // camera goes on logging.
        const auto log = camera->writeLog();
        return std::find(log.begin(), log.end(), entry) != log.end();
    }

    testing::ScopedTestFolders folders;
    std::shared_ptr<kit::SimulatedCamera> first, second;
};

TEST_F(KitCamera, OpensTheCameraCarryingTheSerialAndWritesItsParameters) {
    // The parameter file is found by its bare name in the working directory, so the directory has
    // to be changed before the file is written and the camera set up.
    std::filesystem::current_path(folders.root());
    std::ofstream("InitParamsForCamera.txt") << "Gain 12.7\nExposureAuto Continuous\nReverseX true\nImageBinarizationMonoMax 0\nBlackLevel abc\n";
    STcam camera;
    ASSERT_TRUE(camera.Initialize(false));
    ASSERT_TRUE(camera.Open("197121"));
    CalibrationData calibration;
    camera.GetCalibrationData(calibration);
    EXPECT_STREQ(calibration.serial, "197121");
    // Looking for the serial may read from a camera that isn't chosen but must not write to it.
    EXPECT_TRUE(first->writeLog().empty());
    EXPECT_TRUE(logged(second, "Gain=12"));
    EXPECT_TRUE(logged(second, "ExposureAuto=Continuous"));
    EXPECT_TRUE(logged(second, "ReverseX=true"));
    EXPECT_TRUE(logged(second, "ImageBinarizationMonoMax=0"));
    // This entry isn't in the parameter file, so it shows a write that the wrapper makes by
    // itself.
    EXPECT_TRUE(logged(second, "ImageMode=Mode3"));
    EXPECT_FALSE(logged(second, "BlackLevel=0"));  // "abc" is no entry of a float node
    EXPECT_FALSE(camera.Open("999"));
}

TEST_F(KitCamera, FeatureWritesAreClamped) {
    STcam camera;
    ASSERT_TRUE(camera.Initialize(true));
    ASSERT_TRUE(camera.Open("197121"));
    camera.SetGain(40.0f);
    camera.SetBlackLevel(-3.0f);
    camera.SetAutoLightTarget(300);
    camera.SetExposure(1200.0f);
    const auto log = second->writeLog();
    // Setting up the camera logs writes of its own first, so only the last six count here: one
    // each for gain, black level and light target, and three for the exposure. The mode and the
    // automatic setting are written before the time.
    const std::vector<std::string> tail(log.end() - 6, log.end());
    const std::vector<std::string> expected = {"Gain=28", "BlackLevel=0", "AutoLightTarget=255",
                                               "ExposureMode=Timed", "ExposureAuto=Off", "ExposureTime=998"};
    EXPECT_EQ(tail, expected);
    float exposure = 0;
    camera.GetExposure(exposure);
    EXPECT_EQ(exposure, 998.0f);
    // A negative exposure is not clamped to a time; it reads back as -1.
    camera.SetExposure(-1.0f);
    camera.GetExposure(exposure);
    EXPECT_EQ(exposure, -1.0f);
    std::string text;
    // An unknown node name is reported by an exception and not by a return value, so callers
    // passing names from outside have to be ready to catch it.
    EXPECT_THROW(camera.GetStringFeature("NoSuchNode", text), kit::CameraKitError);
}

// The length is the buffer's capacity going in and the image size coming out: 400000 becomes 648 *
// 474 = 307152. A frame can be copied once; a second try in the same callback, or any after the
// stop, answers kStcamNoImage.
TEST_F(KitCamera, CopyImageInsideTheFrameCallback) {
    STcam camera;
    ASSERT_TRUE(camera.Initialize(true));
    ASSERT_TRUE(camera.Open("197121"));
    std::vector<std::uint8_t> destination(400000, 0);
    std::atomic<int> calls{0};
    std::int64_t copiedLength = 0;
    std::int32_t secondCopy = 0;
    camera.StartAcquisition(
        [&](unsigned long, void*) {
            // Later frames return at once, so the results of the first are not overwritten.
            if (calls++ > 0) return;
            std::int64_t length = 400000;
            camera.CopyImage(destination.data(), length);
            copiedLength = length;
            std::int64_t again = 10;
            secondCopy = camera.CopyImage(destination.data(), again);
        },
        nullptr, 0xFFFFFFFFu);
    while (calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The counter is raised before the copy, so the loop above can end while the callback is still
    // working. The plain variables it fills are therefore read only after acquisition has stopped.
    camera.StopAcquisition();
    EXPECT_EQ(copiedLength, 307152);
    EXPECT_EQ(secondCopy, kStcamNoImage);
    // The first byte behind the image keeps its zero, so the copy follows the image size and not
    // the larger capacity.
    EXPECT_EQ(destination[307152], 0);
    std::int64_t length = 10;
    EXPECT_EQ(camera.CopyImage(destination.data(), length), kStcamNoImage);
    second->loseDevice();
    EXPECT_EQ(camera.StartAcquisition([](unsigned long, void*) {}, nullptr, 1), kStcamLost);
}

}  // namespace
}  // namespace xrd_xr_dev
