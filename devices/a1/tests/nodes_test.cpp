/*
 * Drives the two A1 graph nodes through the interface a graph uses: named outputs copied into
 * caller-owned bytes, named inputs, and queries by key. The display node splits the newest
 * LfdMiscParam it was given into separate outputs. The camera node produces that record itself,
 * together with images and camera matrices, once onStart has opened the simulated device, and its
 * settings are expected on file after onStop. Results carry a status, a code and a text, and the
 * texts are compared literally.
 */
#include <a1/install_a1_nodes.hpp>
#include <a1/morv_a1_display_node.hpp>
#include <a1/ose_camera_node.hpp>
#include <a1_testing/a1_rig.hpp>

#include <middleware/graph/node_factory.hpp>
#include <middleware/records/camera_image.hpp>
#include <middleware/records/lfd_misc_param.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

namespace vaxo::zorq {
namespace {

using xr_recognizer_node_if::NodeStatus;
using lfd_misc_param::LfdMiscParam;

// Puts one number into three sub-records, so that each output can be traced back to the array
// element it came from.
LfdMiscParam miscWithWidth(std::int32_t width) {
    LfdMiscParam misc;
    misc.displaySpec.widthPx = width;
    misc.xglParam.param2 = static_cast<float>(width);
    misc.windowLayout.targetMonitor.right = width;
    return misc;
}

// Before any input the outputs succeed with built-in defaults. Of an array of three the last
// element counts, and an input with a count of 0 is answered with an error text.
TEST(MorvA1DisplayNode, DefaultsUntilInputThenTheNewestElement) {
    morv_a1_display_node::MorvA1DisplayNode node("");
    display_spec::DisplaySpec spec;
    bool updated = false;
    ASSERT_EQ(node.onOutputData("DisplaySpec", reinterpret_cast<std::uint8_t*>(&spec), &updated).status, NodeStatus::Success);
    EXPECT_TRUE(updated);
    EXPECT_EQ(spec.widthPx, 800);
    EXPECT_FLOAT_EQ(spec.heightMm, 400.0f);

    const LfdMiscParam three[] = {miscWithWidth(1), miscWithWidth(2), miscWithWidth(3)};
    EXPECT_EQ(node.onInputDataUpdated("LfdMiscParam", reinterpret_cast<const std::uint8_t*>(three), 3).status,
              NodeStatus::Success);
    auto empty = node.onInputDataUpdated("LfdMiscParam", reinterpret_cast<const std::uint8_t*>(three), 0);
    EXPECT_EQ(empty.text(), "[morv-a1-display-node] Input data does not exist.");
    // Still 3 after the empty input, so a rejected input must not disturb the record kept from the
    // previous one.
    node.onOutputData("DisplaySpec", reinterpret_cast<std::uint8_t*>(&spec), &updated);
    EXPECT_EQ(spec.widthPx, 3);
    xgl_param::XglParam xgl;
    node.onOutputData("XglParam", reinterpret_cast<std::uint8_t*>(&xgl), &updated);
    EXPECT_FLOAT_EQ(xgl.param2, 3.0f);
    window_layout::WindowLayout layout;
    node.onOutputData("WindowLayout", reinterpret_cast<std::uint8_t*>(&layout), &updated);
    EXPECT_EQ(layout.targetMonitor.right, 3);

    // These are the byte counts a caller has to provide for each output. A change to one of the
    // structs shows up here before it overruns a caller's buffer.
    const struct {
        const char* name;
        std::int32_t size;
    } sizes[] = {{"DisplaySpec", 20}, {"LenticularLensSpec", 56}, {"WindowLayout", 32}, {"XglParam", 12}, {"Other", 0}};
    for (const auto& s : sizes) {
        // Starting at -1 shows that an unknown name has 0 written for it and is not just ignored.
        std::int32_t size = -1;
        node.getOutputDataSize(s.name, &size);
        EXPECT_EQ(size, s.size) << s.name;
    }
    // The flag still holds what the preceding call left, so the node has to write false itself
    // when it refuses a name.
    auto unknown = node.onOutputData("Other", reinterpret_cast<std::uint8_t*>(&spec), &updated);
    EXPECT_FALSE(updated);
    EXPECT_EQ(unknown.text(), "[morv-a1-display-node] Received an unsupported data name.");
    EXPECT_EQ(node.onOutputData("XglParam", nullptr, &updated).text(), "[morv-a1-display-node] Failed to copy xgl param.");
}

// The factory knows nodes by name, and InstallA1Nodes has to run before these names are asked for.
TEST(InstallA1Nodes, FactoryCreatesBothNodes) {
    xrd_xr_dev::InstallA1Nodes();
    EXPECT_NE(middleware::NodeFactory::createXrNode("System/MORV/A1/Display", 0), nullptr);
    EXPECT_NE(middleware::NodeFactory::createXrNode("System/OSE/Camera", 0), nullptr);
}

// Image and intrinsics need an opened camera and fail in different ways: the image is merely
// NotYet, while the intrinsics give code 2. LfdMiscParam is served from stored defaults and
// succeeds. The flag starts as true to show that a failing call clears it.
TEST(OseCameraNode, BeforeStartOnlyCachedOutputsSucceed) {
    xrd_xr_dev::testing::ScopedTestFolders folders;
    ose_camera_node::OseCameraNode node("", 0);
    auto image = std::make_unique<camera_image::CameraImage>();
    bool updated = true;
    auto r = node.onOutputData("CameraImage", reinterpret_cast<std::uint8_t*>(image.get()), &updated);
    EXPECT_EQ(r.status, NodeStatus::NotYet);
    EXPECT_EQ(r.text(), "[ose-camera-node] Failed to get camera image. Lock image error.");
    EXPECT_FALSE(updated);
    // 136 bytes are 17 doubles, the form in which the started-node test reads the same output.
    std::uint8_t intrinsic[136];
    r = node.onOutputData("CameraIntrinsic", intrinsic, &updated);
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.text(), "[ose-camera-node] Failed to get camera internal parameters.");
    LfdMiscParam misc;
    EXPECT_EQ(node.onOutputData("LfdMiscParam", reinterpret_cast<std::uint8_t*>(&misc), &updated).status, NodeStatus::Success);
    EXPECT_EQ(misc.displaySpec.widthPx, 800);
    EXPECT_FLOAT_EQ(misc.lensSpec.param5, 30.0f);
    EXPECT_EQ(misc.lensSpec.param7, 24);
}

// The gain is set in steps from 0 to 31 and kept as a fraction of 31. So 40 is held at 1 and reads
// back as 31, -3 is held at 0, and 15.5 becomes 0.5, which is 15.5 again and loses its fraction on
// the way out, giving 15.
TEST(OseCameraNode, QueriesScaleClampAndRefuseUnknownKeys) {
    xrd_xr_dev::testing::ScopedTestFolders folders;
    ose_camera_node::OseCameraNode node("", 0);
    const struct {
        float set;
        float get;
    } gains[] = {{40.0f, 31.0f}, {-3.0f, 0.0f}, {15.5f, 15.0f}};
    for (const auto& g : gains) {
        EXPECT_EQ(node.SetDataWithQuery("zkt-camera-gain", &g.set, sizeof g.set).status, NodeStatus::Success);
        float out = -1;
        node.GetDataWithQuery("zkt-camera-gain", &out, sizeof out);
        EXPECT_EQ(out, g.get) << g.set;
    }
    // The byte is treated as a flag, so 2 reads back as 1. The output starts at 9 to show that it
    // was written.
    const std::uint8_t two = 2;
    node.SetDataWithQuery("zkt-auto-exposure-enabled", &two, 1);
    std::uint8_t out = 9;
    node.GetDataWithQuery("zkt-auto-exposure-enabled", &out, 1);
    EXPECT_EQ(out, 1);
    const std::int32_t balance = 5;
    EXPECT_TRUE(node.DoesSupportGetQueryData("camera-white-barance"));
    EXPECT_EQ(node.SetDataWithQuery("camera-white-barance", &balance, 4).status, NodeStatus::Success);
    std::int32_t balanceOut = 0;
    EXPECT_EQ(node.GetDataWithQuery("camera-white-barance", &balanceOut, 4).text(),
              "[ose-camera-node] Received an unsupported query name.");
    // Query keys are matched letter for letter, so this spelling is refused where the one above is
    // accepted. Callers depend on the accepted spelling.
    EXPECT_FALSE(node.DoesSupportSetQueryData("camera-white-balance"));
}

// Runs the whole path against the simulated camera, board and display: start, wait for a frame,
// read each derived output, change the gain, stop, and read the settings back from file.
TEST(OseCameraNode, StartedNodePublishesCameraFramesAndCalibration) {
    xrd_xr_dev::testing::A1Rig rig;
    ose_camera_node::OseCameraNode node("", 0);
    // The waits have to be set before onStart, because that call is the one that talks to the
    // board.
    node.device().setBoardTimeouts({std::chrono::milliseconds(100), std::chrono::milliseconds(10), std::chrono::milliseconds(200)});
    auto started = node.onStart();
    ASSERT_EQ(started.status, NodeStatus::Success) << started.text();

    auto image = std::make_unique<camera_image::CameraImage>();
    bool updated = false;
    // Frames arrive on their own schedule, so the output is polled up to 500 times with 2 ms
    // between tries, about one second, until the node reports something new.
    for (int i = 0; i < 500 && !updated; ++i) {
        node.onOutputData("CameraImage", reinterpret_cast<std::uint8_t*>(image.get()), &updated);
        if (!updated) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(updated);
    EXPECT_EQ(image->width, 648);
    EXPECT_EQ(image->height, 474);
    EXPECT_EQ(image->channels, 1);
    EXPECT_EQ(image->reserved1, 1);
    EXPECT_EQ(image->type, 0);
    // The simulated pixels rise by one per byte and wrap at 256, from a start that varies by
    // frame. Subtracting the first pixel cancels that start: with 250 there, pixel 300 is 550 %
    // 256 = 38, and 38 - 250 wraps to 44, which is 300 % 256.
    EXPECT_EQ(static_cast<std::uint8_t>(image->data[300] - image->data[0]), 300 % 256);

    double intrinsic[17];
    node.onOutputData("CameraIntrinsic", reinterpret_cast<std::uint8_t*>(intrinsic), &updated);
    ASSERT_TRUE(updated);
    EXPECT_EQ(std::memcmp(intrinsic, rig.calibration.intrinsics, sizeof intrinsic), 0);

    // An identity track-to-camera matrix gives the body frame B itself.
    float extrinsic[16];
    node.onOutputData("CameraExtrinsic", reinterpret_cast<std::uint8_t*>(extrinsic), &updated);
    // 193.6224 mm is the panel height that goes with the width of 344.2176 mm at 16:9, here turned
    // into metres. Half of it, split by the sine and cosine of 45 degrees, gives c and d of about
    // 0.0685 each.
    const float h = 193.6224f * 0.001f;
    // g is one over the length of (c, d), about 10.33, so g * c and g * d are both about 0.7071
    // and the rows of the rotation have length one. The last row holds the translation (0, c, d),
    // which means vectors multiply from the left.
    const float c = std::sin(0.785398f) * h / 2, d = std::cos(0.785398f) * h / 2, g = 1 / std::sqrt(c * c + d * d);
    const float b[16] = {-1, 0, 0, 0, 0, g * c, g * d, 0, 0, g * d, -g * c, 0, 0, c, d, 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(extrinsic[i], b[i], 1e-6f) << i;

    LfdMiscParam misc;
    node.onOutputData("LfdMiscParam", reinterpret_cast<std::uint8_t*>(&misc), &updated);
    EXPECT_EQ(misc.displaySpec.widthPx, 3840);
    EXPECT_NEAR(misc.displaySpec.tilt, 0.5235988f, 1e-6f);  // 30 degrees
    EXPECT_FLOAT_EQ(misc.xglParam.param1, 3.0f);
    EXPECT_EQ(misc.windowLayout.targetMonitor.left, 1920);
    EXPECT_EQ(misc.windowLayout.primaryMonitor.right, 1920);

    const float gain = 15.5f;
    // 15.5 of 31 is 0.5, and that fraction is what the file must hold. The settings are loaded
    // into a fresh record after onStop, so the value can't come from the node's memory.
    node.SetDataWithQuery("zkt-camera-gain", &gain, sizeof gain);
    EXPECT_EQ(node.onStop().status, NodeStatus::Success);
    xrd_xr_dev::CameraUserSettings saved;
    xrd_xr_dev::LoadCameraUserSettings(saved);
    EXPECT_FLOAT_EQ(saved.gain(), 0.5f);
}

// The panel width is checked after the device has been opened, so the start fails with a device in
// hand. The test still calls onStop afterwards, as a caller should after a failed start.
TEST(OseCameraNode, ZeroPanelWidthFailsTheStartAfterOpening) {
    xrd_xr_dev::testing::A1Rig rig({}, false);
    // A copy of the rig's calibration keeps the matching serial, so the zero width is the one
    // thing wrong with this camera.
    auto calibration = rig.calibration;
    calibration.panelWidthMm = 0.0f;
    vaxo::platform::camera_kit::SimulatedCameraConfig config;
    config.nonVolatile = xrd_xr_dev::testing::MakeBlock(calibration, 392, 1, 24.0f);
    vaxo::platform::camera_kit::addSimulatedCamera(config);
    ose_camera_node::OseCameraNode node("", 0);
    auto r = node.onStart();
    EXPECT_EQ(r.code, -1);
    EXPECT_EQ(r.text(), "[ose-camera-node] Panel width is invalid value.");
    node.onStop();
}

}  // namespace
}  // namespace vaxo::zorq
