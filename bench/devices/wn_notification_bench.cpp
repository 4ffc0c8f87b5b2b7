// The MORV-B1 notification-to-record path: parsing a frame, turning the newest eye positions
// into the head-pose record, the reader's latency from the port to the newest payload, and the
// node's "HeadPose" output on a simulated display.
#include <a2b1/wn/wn_cdc_notify.hpp>
#include <a2b1/wn/wn_device_node.hpp>
#include <a2b1/wn/wn_display_body.hpp>

#include <a2b1_testing/scoped_device_tree.hpp>
#include <a2b1_testing/wn_display_rig.hpp>
#include <a2b1_testing/wn_notification_simulator.hpp>
#include <a2b1_testing/wn_test_names.hpp>

#include <platform/os/named_event.hpp>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace com::vaxo::zkt::small_dev {
namespace {

using ::vaxo::zorq::head_pose::HeadPose;

void BM_ParseEyePositionFrame(benchmark::State& state) {
    const auto frame = BuildEyePositionFrame(testing::EyePayloadMm(10, 30, 450, 10, -30, 450, 1, 2));
    for (auto _ : state) {
        auto parsed = ParseNotificationFrame(frame);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseEyePositionFrame);

// What the node thread does per "HeadPose" output once a frame has arrived.
void BM_PayloadToHeadPose(benchmark::State& state) {
    const bool lensShift = state.range(0) != 0;
    const std::string name = testing::UniqueEventName("wn-bench-decode");
    WnCdcNotify notifier(name);
    const WnDisplayBody body;
    notifier.SetGeometry(body.size[1], body.size[2], kIdentityMatrix4);
    const auto frame = BuildEyePositionFrame(testing::EyePayloadMm(10, 30, 450, 10, -30, 450, 1, 2));
    HeadPose pose;
    for (auto _ : state) {
        notifier.Apply(*ParseNotificationFrame(frame));
        exeHeadPoseProcess(&notifier, lensShift, pose);
        benchmark::DoNotOptimize(pose);
    }
    state.SetLabel(lensShift ? "lens shift" : "towards the panel centre");
}
BENCHMARK(BM_PayloadToHeadPose)->Arg(1)->Arg(0);

// From the display's write on the pty to the frame being the reader's newest payload.
void BM_PortToNewestPayload(benchmark::State& state) {
    testing::WnNotificationSimulator display;
    ::qxz::ga_dev::xrd_usbutil::testing::ScopedDeviceTree tree(
        ::qxz::ga_dev::xrd_usbutil::testing::SingleComPortTree(8, display.devicePath()));
    const std::string name = testing::UniqueEventName("wn-bench-port");
    WnCdcNotify notifier(name);
    const WnDisplayBody body;
    notifier.SetGeometry(body.size[1], body.size[2], kIdentityMatrix4);
    if (notifier.Open("COM8") != kNotifyOk || notifier.Start() != kNotifyOk) {
        state.SkipWithError("notification port did not open");
        return;
    }
    std::int32_t sequence = 0;
    for (auto _ : state) {
        const PosePayload words = testing::EyePayloadMm(10, 30, 450, 10, -30, 450, ++sequence, 0);
        display.sendEyePositions(words);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (notifier.LatestPayload()[6] != sequence) {
            if (std::chrono::steady_clock::now() > deadline) {
                state.SkipWithError("frame not received");
                break;
            }
        }
    }
    notifier.Close();
    ::vaxo::platform::NamedEvent::unlink(name);
}
BENCHMARK(BM_PortToNewestPayload)->UseRealTime();

// The node's output step for "HeadPose" on a started node over a simulated display.
void BM_NodeHeadPoseOutput(benchmark::State& state) {
    const auto home = std::filesystem::temp_directory_path() / testing::UniqueEventName("wn-bench-home").substr(6);
    std::filesystem::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    testing::WnDisplayRig rig;
    WnNodeOptions options;
    options.device.volumeEventName = testing::UniqueEventName("wn-bench-node");
    WnDeviceNode node(std::string(), 0, options);
    if (node.onStart().status != ::vaxo::zorq::xr_recognizer_node_if::NodeStatus::Success) {
        state.SkipWithError("node did not start");
        return;
    }
    rig.notifications.sendEyePositions(testing::EyePayloadMm(10, 30, 450, 10, -30, 450, 1, 2));
    HeadPose pose;
    for (auto _ : state) {
        bool updated = false;
        node.onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated);
        benchmark::DoNotOptimize(pose);
    }
    node.onStop();
    ::vaxo::platform::NamedEvent::unlink(options.device.volumeEventName);
    std::filesystem::remove_all(home);
}
BENCHMARK(BM_NodeHeadPoseOutput);

}  // namespace
}  // namespace com::vaxo::zkt::small_dev
