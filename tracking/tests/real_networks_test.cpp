// The tracker core on the real face-vision library and kernel libraries of this build, found
// through an install folder: initialisation succeeds and frames run (the weights are seeded,
// so what they find is not judged).
#include "object_detector_trackers.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/registry.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(RealNetworks, InstallFolderLibrariesInitialiseAndFramesRun) {
    const std::string root = tracking_test::UniqueTempPath("real");
    const std::filesystem::path config = std::filesystem::path(root) / "config";
    const std::filesystem::path dan = config / "dict/dan/mod/win/x64/dan_tvm";
    const std::filesystem::path sod = config / "dict/sod/mod/win/x64/sod_tvm";
    std::filesystem::create_directories(dan);
    std::filesystem::create_directories(sod);
    std::filesystem::create_directories(config / "param");
    tracking_test::WriteParameterFile((config / "param/param.bin").string());
    std::filesystem::create_symlink(DETNET_LIBRARY_PATH, sod / "libdetnet_win_x64_CPU.so");
    for (const char* model : {"lmknet-a", "lmknet-b"}) {
        std::filesystem::create_symlink(std::string(LMKNET_LIBRARY_DIR) + "/lib" + model + ".so",
                                        dan / ("lib" + std::string(model) + "_win_x64_CPU.so"));
    }
    setenv("ORVANE_REGISTRY_FILE", (root + ".ini").c_str(), 1);
    ASSERT_TRUE(vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", root + "/"));

    morvd::xr::TrackerCoreSettings s;
    s.imageWidth = 560;
    s.imageHeight = 470;
    const double k[9] = {800, 0, 280, 0, 800, 235, 0, 0, 1};
    std::copy(std::begin(k), std::end(k), s.cameraMatrix);
    morvd::xr::TrackerCore core;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ASSERT_TRUE(core.InitializeTracker(s));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("[DEBUG] SOD initialization OK (0)"), std::string::npos) << errors;
    EXPECT_NE(errors.find("[DEBUG] AT-DAN for normal initialization OK (0)"), std::string::npos);
    EXPECT_NE(errors.find("[DEBUG] AT-DAN for mask initialization OK (0)"), std::string::npos);
    cv::Mat image(470, 560, CV_8UC1, cv::Scalar(60));
    cv::ellipse(image, {280, 235}, {80, 110}, 0, 0, 360, cv::Scalar(170), -1);
    morvd::xr::FaceTrackResult out;
    for (int i = 0; i < 3; ++i) core.FaceDetection(image, &out);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(out.faceFound == 0 || out.faceFound == 1);
    EXPECT_EQ(core.working.stepCount >= 3, true);
    core.tracker.reset();  // finalises the networks before the install folder goes
    std::filesystem::remove_all(root);
    std::filesystem::remove(root + ".ini");
}

}  // namespace
