// The camera node's frame road: lock the newest simulated frame, convert it and fill the
// 307172-byte CameraImage record.
#include <a1/ose_camera_node.hpp>
#include <a1_testing/a1_rig.hpp>

#include <middleware/records/camera_image.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

void BM_CameraImageRecord(benchmark::State& state) {
    xrd_xr_dev::testing::A1Rig rig;
    vaxo::zorq::ose_camera_node::OseCameraNode node("", 0);
    if (node.onStart().status != vaxo::zorq::xr_recognizer_node_if::NodeStatus::Success) {
        state.SkipWithError("node did not start");
        return;
    }
    auto image = std::make_unique<vaxo::zorq::camera_image::CameraImage>();
    bool updated = false;
    // Polls every millisecond until the node reports an updated record, so that timing begins only
    // after a first frame has come through and the wait for it is not measured.
    while (!updated) {
        node.onOutputData("CameraImage", reinterpret_cast<std::uint8_t*>(image.get()), &updated);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        // The node writes the record as raw bytes, so the buffer must be a complete CameraImage.
        node.onOutputData("CameraImage", reinterpret_cast<std::uint8_t*>(image.get()), &updated);
        benchmark::DoNotOptimize(image->data[0]);
    }
    // Each iteration counts the size of the whole record, not just its image data, towards the
    // reported throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * sizeof(*image));
    node.onStop();
}
BENCHMARK(BM_CameraImageRecord)->Unit(benchmark::kMicrosecond);

}  // namespace
