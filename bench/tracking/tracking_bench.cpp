// Per-frame tracker cost on a 640 x 480 image (with the real networks on a drawn and on a real
// face beside OpenCV dnn running the same detector, and with designed detector outputs, which
// leaves the pipeline's own work), and the smoother and Kalman steps of a frame.
#include "models_tools/detnet_model.hpp"
#include "models_tools/detnet_trained.hpp"
#include "move_ave_smoother.hpp"
#include "opencv_reference.hpp"
#include "packaged_faces.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/registry.hpp>

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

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

// Runs the frames in turn; reports the share of frames that found a face.
void RunFrames(benchmark::State& state, morvd::xr::TrackerCore& core, const std::vector<cv::Mat>& frames) {
    morvd::xr::FaceTrackResult out;
    std::streambuf* saved = std::cout.rdbuf(nullptr);  // the tracker's progress lines
    size_t next = 0;
    double found = 0;
    for (auto _ : state) {
        core.FaceDetection(frames[next++ % frames.size()], &out);
        found += out.faceFound;
        benchmark::DoNotOptimize(out);
    }
    std::cout.rdbuf(saved);
    state.counters["faceFound"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
void RunFrames(benchmark::State& state, morvd::xr::TrackerCore& core) { RunFrames(state, core, {FaceImage()}); }

void FramesWithNetworks(benchmark::State& state, const std::vector<cv::Mat>& frames) {
    BenchInstall install;
    morvd::xr::TrackerCore core;
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    const bool ok = core.InitializeTracker(Settings());
    std::cout.rdbuf(saved);
    if (!ok) {
        state.SkipWithError("tracker initialisation failed");
        return;
    }
    RunFrames(state, core, frames);
}

void BM_FrameWithNetworks(benchmark::State& state) { FramesWithNetworks(state, {FaceImage()}); }
BENCHMARK(BM_FrameWithNetworks)->Unit(benchmark::kMillisecond)->UseRealTime();

// Two neighbouring 640 x 480 photographs of one person, packaged by Debian, as a camera sequence.
std::vector<cv::Mat> RealFaceSequence() {
    std::vector<cv::Mat> frames;
    for (const char* file : {"basketball1.png", "basketball2.png"}) {
        cv::Mat colour = vision_test::read_packaged_image(file), grey;
        if (colour.empty()) return {};
        cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
        frames.push_back(grey);
    }
    return frames;
}

void BM_RealFaceFrameWithNetworks(benchmark::State& state) {
    const std::vector<cv::Mat> frames = RealFaceSequence();
    if (frames.empty()) {
        state.SkipWithError("packaged face images missing: run tools/facedata/fetch_faces.sh into FACE_IMAGES_DIR");
        return;
    }
    FramesWithNetworks(state, frames);
}
BENCHMARK(BM_RealFaceFrameWithNetworks)->Unit(benchmark::kMillisecond)->UseRealTime();

// The bare baseline of a detect frame: the same trained detector network in OpenCV dnn on one
// 288 x 288 input.
void BM_OpenCvDnnDetector(benchmark::State& state) {
    namespace tools = vaxo::models::tools;
    std::ifstream in(TRAINED_DETNET_FILE, std::ios::binary);
    if (!in) {
        state.SkipWithError("no trained detector weights in this tree");
        return;
    }
    const std::vector<tools::TrainedBlock> trained =
        tools::parse_trained_detnet(std::string(std::istreambuf_iterator<char>(in), {}));
    const tools::DetnetModel model = tools::build_detnet_model();
    tools::DetnetWeights weights;
    weights.trained = &trained;
    auto ref = detnet_test::build_opencv_net(model.graph, tools::make_detnet_params(model, weights));
    cv::setNumThreads(static_cast<int>(state.range(0)));
    const std::vector<cv::Mat> frames = RealFaceSequence();
    if (frames.empty()) {
        state.SkipWithError("packaged face images missing: run tools/facedata/fetch_faces.sh into FACE_IMAGES_DIR");
        return;
    }
    cv::Mat resized, three, input;
    cv::resize(frames[0], resized, {288, 288});
    cv::cvtColor(resized, three, cv::COLOR_GRAY2BGR);
    three.convertTo(input, CV_32F);
    const cv::Mat blob = cv::dnn::blobFromImage(input);
    std::vector<cv::Mat> outs;
    for (auto _ : state) {
        ref.net.setInput(blob, "image");
        ref.net.forward(outs, ref.outputs);
    }
}
BENCHMARK(BM_OpenCvDnnDetector)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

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
