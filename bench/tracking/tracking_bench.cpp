// Per-frame tracker cost on a 640 x 480 image (with the real networks and with designed detector
// outputs, which leaves the pipeline's own work), and the smoother and Kalman steps of a frame.
#include "move_ave_smoother.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/registry.hpp>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <iostream>

namespace {

constexpr int kW = 640, kH = 480;

// An install folder whose kernel libraries are the ones of this build.
class BenchInstall {
public:
    BenchInstall() : root_(tracking_test::UniqueTempPath("bench")) {
        const std::filesystem::path config = std::filesystem::path(root_) / "config";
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
        setenv("ORVANE_REGISTRY_FILE", (root_ + ".ini").c_str(), 1);
        vaxo::platform::writeRegistryString("SOFTWARE\\Vaxo Corporation\\Orvane", "Path", root_ + "/");
    }
    ~BenchInstall() {
        std::filesystem::remove_all(root_);
        std::filesystem::remove(root_ + ".ini");
    }

private:
    std::string root_;
};

morvd::xr::TrackerCoreSettings Settings() {
    morvd::xr::TrackerCoreSettings s;
    s.imageWidth = kW;
    s.imageHeight = kH;
    const double k[9] = {800, 0, 320, 0, 800, 240, 0, 0, 1};
    std::copy(std::begin(k), std::end(k), s.cameraMatrix);
    return s;
}

cv::Mat FaceImage() {
    cv::Mat image(kH, kW, CV_8UC1, cv::Scalar(70));
    cv::ellipse(image, {320, 240}, {90, 120}, 0, 0, 360, cv::Scalar(180), -1);
    cv::circle(image, {285, 210}, 12, cv::Scalar(30), -1);
    cv::circle(image, {355, 210}, 12, cv::Scalar(30), -1);
    cv::ellipse(image, {320, 300}, {35, 12}, 0, 0, 360, cv::Scalar(60), -1);
    return image;
}

void RunFrames(benchmark::State& state, morvd::xr::TrackerCore& core) {
    const cv::Mat image = FaceImage();
    morvd::xr::FaceTrackResult out;
    std::streambuf* saved = std::cout.rdbuf(nullptr);  // the tracker's progress lines
    for (auto _ : state) {
        core.FaceDetection(image, &out);
        benchmark::DoNotOptimize(out);
    }
    std::cout.rdbuf(saved);
    state.counters["faceFound"] = out.faceFound;
}

void BM_FrameWithNetworks(benchmark::State& state) {
    BenchInstall install;
    morvd::xr::TrackerCore core;
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    const bool ok = core.InitializeTracker(Settings());
    std::cout.rdbuf(saved);
    if (!ok) {
        state.SkipWithError("tracker initialisation failed");
        return;
    }
    RunFrames(state, core);
}
BENCHMARK(BM_FrameWithNetworks)->Unit(benchmark::kMillisecond)->UseRealTime();

// A tracked face from designed outputs: the track step, smoothing, PnP fit and the result.
void BM_FramePipelineTracked(benchmark::State& state) {
    BenchInstall install;
    tracking_test::ScriptedFaceVision vision;
    vision.objects = {tracking_test::Box(320, 240, 200)};
    vision.parts = tracking_test::FrontalFace(320, 240, 200, 0.9f);
    morvd::xr::TrackerCore core(vision);
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    core.InitializeTracker(Settings());
    std::cout.rdbuf(saved);
    RunFrames(state, core);
}
BENCHMARK(BM_FramePipelineTracked)->Unit(benchmark::kMicrosecond);

void BM_SmootherFrame(benchmark::State& state) {
    morvd::xr::MoveAveSmoother s;
    s.window = 100;
    s.staticTHOLD = 0.003f;
    s.jumpTHOLD = 0.003f;
    s.resetChannels(140);
    float v = 0.5f;
    for (auto _ : state) {
        v += 0.00001f;
        for (int c = 0; c < 140; ++c) benchmark::DoNotOptimize(s.filter(v, c));
    }
}
BENCHMARK(BM_SmootherFrame);

void BM_KalmanFrame(benchmark::State& state) {
    BenchInstall install;
    tracking_test::ScriptedFaceVision vision;
    morvd::xr::TrackerCore core(vision);
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    core.InitializeTracker(Settings());
    std::cout.rdbuf(saved);
    float x = 0.4f;
    for (auto _ : state) {
        x += 1e-5f;
        for (cv::KalmanFilter& f : core.kalman) {
            f.predict();
            const cv::Mat m = (cv::Mat_<float>(2, 1) << x, x);
            benchmark::DoNotOptimize(f.correct(m).ptr<float>());
        }
    }
}
BENCHMARK(BM_KalmanFrame);

}  // namespace
