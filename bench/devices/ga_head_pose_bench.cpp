// The MORV-A2 per-report path: the HID reading with smoothing, the view-pose geometry, and the
// node's whole "HeadPose" output over a simulated display.
#include <a2b1/common/pose_log.hpp>
#include <a2b1/ga/ga_device_node.hpp>
#include <a2b1/ga/ga_hid_device.hpp>
#include <a2b1/ga/ga_view_pose.hpp>
#include <a2b1_testing/ga_simulated_display.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

namespace {

using namespace qxz::ga_dev;
using vaxo::zorq::head_pose::HeadPose;

testing::HidReport sampleReport() {
    testing::HidReport r;
    r.frameCounter = 1;
    r.timestamp = 1;
    r.position = {0.02f, 0.4f, -0.6f};
    return r;
}

void BM_ReadHeadPose(benchmark::State& state) {
    testing::PrivateUserData userData;
    testing::GaSimulatedDisplay display;
    GaHidDevice hid;
    hid.StartTracking(Utf8ToWide(testing::kGaHidInterfacePath));
    hid.SetSmoothingEnabled(state.range(0) != 0);
    display.send(sampleReport());
    // The pause gives the report time to arrive before timing starts. No other report is sent, so
    // the loop measures repeated reads after a single one.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HeadPose pose;
    for (auto _ : state) {
        hid.ReadHeadPose(pose, false, true, 0);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_ReadHeadPose)->Arg(0)->Arg(1);

void BM_CompleteViewPoses(benchmark::State& state) {
    HeadPose pose;
    // The first view sits in the middle and the other two lie 0.0325 to either side along x, 0.065
    // apart, at the same height and depth.
    const float positions[3][3] = {{0.0f, 0.4f, -0.6f}, {0.0325f, 0.4f, -0.6f}, {-0.0325f, 0.4f, -0.6f}};
    for (int v = 0; v < 3; ++v) {
        for (int a = 0; a < 3; ++a) pose.views[v].position[a] = positions[v][a];
    }
    for (auto _ : state) {
        // The pose is completed in place and not reset, so later iterations start from the
        // previous result. The argument switches the function's second parameter off or on.
        CompleteViewPoses(pose, state.range(0) != 0);
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(BM_CompleteViewPoses)->Arg(0)->Arg(1);

void BM_NodeHeadPoseOutput(benchmark::State& state) {
    testing::PrivateUserData userData;
    testing::GaSimulatedDisplay display;
    auto node = GaDeviceNode::Create("", 0);
    if (node->onStart().status != vaxo::zorq::xr_recognizer_node_if::NodeStatus::Success) {
        state.SkipWithError("the node did not start");
        return;
    }
    // Sent only after the node has started, with the same pause as in BM_ReadHeadPose to let the
    // report arrive.
    display.send(sampleReport());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    HeadPose pose;
    bool updated = false;
    for (auto _ : state) {
        // The node fills the record through a byte pointer, so the output name and the type of the
        // buffer must agree.
        node->onOutputData("HeadPose", reinterpret_cast<std::uint8_t*>(&pose), &updated);
        benchmark::DoNotOptimize(pose);
    }
    node->onStop();
}
BENCHMARK(BM_NodeHeadPoseOutput);

}  // namespace
