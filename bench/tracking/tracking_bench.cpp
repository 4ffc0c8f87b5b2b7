// Per-frame tracker cost on a 640 x 480 image (with the real networks on a drawn face, and on
// real viewers' faces changing pose as tracked frames and as detect frames, beside OpenCV dnn
// running the same detector; and with designed detector outputs, which leaves the pipeline's own
// work), and the smoother and Kalman steps of a frame.
#include "models_tools/detnet_model.hpp"
#include "models_runtime/host_functions.hpp"
#include "models_tools/detnet_trained.hpp"
#include "move_ave_smoother.hpp"
#include "network_install.hpp"
#include "opencv_reference.hpp"
#include "packaged_faces.hpp"
#include "pose_sequence.hpp"
#include "scripted_face_vision.hpp"
#include "tracker_core_state.hpp"

#include <platform/os/registry.hpp>
#include <platform/os/usable_cores.hpp>

#include "support/competing_load.hpp"

#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int kW = 640, kH = 480;

// An install folder whose kernel libraries and face model are the ones of this build.
class BenchInstall {
public:
    BenchInstall() : root_(tracking_test::UniqueTempPath("bench")) {
        tracking_test::InstallNetworks(std::filesystem::path(root_) / "config", DETNET_LIBRARY_PATH, LMKNET_LIBRARY_DIR,
                                       FACE_MODEL_FILE);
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

// A tracker core with the real networks of this build, its progress lines silenced while it lives.
struct QuietTracker {
    BenchInstall install;
    morvd::xr::TrackerCore core;
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    bool ready = core.InitializeTracker(Settings());
    ~QuietTracker() { std::cout.rdbuf(saved); }
};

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

// The camera frames of real viewers whose heads turn, pitch down and roll (every sequence's
// frames while its face is in view, one viewer after another), made once.
struct RealViewers {
    std::vector<cv::Mat> frames;
    std::vector<bool> arrives;  // a viewer's first frame: the one before was another viewer's
};
const RealViewers& RealViewerFrames() {
    static const RealViewers viewers = [] {
        RealViewers out;
        const vision_test::HeldOutSplit split = vision_test::held_out_mesh_split();
        for (const vision_test::PoseSequenceSpec& spec : vision_test::pose_sequences()) {
            const vision_test::PoseSequence sequence(spec, split);
            if (!sequence.ready()) return RealViewers();
            for (size_t i = 0; i < sequence.size(); ++i) {
                const vision_test::Phase phase = sequence.phase(i);
                if (phase != vision_test::Phase::kStill && phase != vision_test::Phase::kMoving) continue;
                out.arrives.push_back(i == 0);
                out.frames.push_back(sequence.frame(i).grey);
            }
        }
        return out;
    }();
    return viewers;
}

// The frames, or none with the benchmark skipped and told why.
const RealViewers& RealViewerFramesOrSkip(benchmark::State& state) {
    const RealViewers& viewers = RealViewerFrames();
    if (viewers.frames.empty())
        state.SkipWithError("packaged face images missing: run tools/facedata/fetch_faces.sh into FACE_IMAGES_DIR");
    return viewers;
}

// The pool the tracker's networks launch into: with 0 threads the process-wide one, as the
// runtime runs them (one worker per core of the process's affinity); else one of that size.
class NetworkThreads {
public:
    explicit NetworkThreads(int threads) {
        if (threads > 0) {
            pool_ = std::make_unique<vaxo::models::runtime::ThreadPool>(threads);
            scope_.emplace(*pool_);
        }
    }
    static int count(int threads) { return threads > 0 ? threads : vaxo::platform::usableCoreCount(); }

private:
    std::unique_ptr<vaxo::models::runtime::ThreadPool> pool_;
    std::optional<vaxo::models::runtime::PoolScope> scope_;
};

// Wall and process CPU time of each timed frame; the percentiles and the CPU a frame costs for
// each second of its wall time.
class FrameTimes {
public:
    template <class Frame>
    void time(Frame frame) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpu = std::clock();
        frame();
        cpu_ += static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
        wall_.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    void report(benchmark::State& state, const std::string& prefix = "") {
        if (wall_.empty()) return;
        std::sort(wall_.begin(), wall_.end());
        state.counters[prefix + "p50_ms"] = wall_[wall_.size() / 2] * 1e3;
        state.counters[prefix + "p99_ms"] = wall_[std::min(wall_.size() - 1, wall_.size() * 99 / 100)] * 1e3;
        state.counters[prefix + "cpu_per_wall"] = wall_seconds() > 0 ? cpu_ / wall_seconds() : 0;
    }
    double wall_seconds() const {
        double sum = 0;
        for (double w : wall_) sum += w;
        return sum;
    }

private:
    std::vector<double> wall_;
    double cpu_ = 0;
};

// Detects until the face is tracked (the callers leave these frames untimed): a turned face can
// stay lost for a while, and a new viewer is a new track, not a tracked frame of the last one.
// False when no frame of the sequence is tracked.
bool DetectUntilTracked(morvd::xr::TrackerCore& core, const RealViewers& viewers, size_t& next,
                        morvd::xr::FaceTrackResult& out, double& untimed) {
    const size_t count = viewers.frames.size();
    if (viewers.arrives[next % count]) core.tracker->setTracking(false);
    for (size_t tries = 0; !core.tracker->isTracking(); ++tries, ++untimed) {
        if (tries == count) return false;
        core.FaceDetection(viewers.frames[next++ % count], &out);
    }
    return true;
}

// The real networks on the real face sequence; `tracked` selects the frames timed: those that
// start with the tracker tracking (the others run untimed), or detect frames (each forced).
// Arguments: the networks' threads (0: the process's usable cores, as the runtime) and the number
// of busy processes competing for the cores meanwhile.
void RealFaceFrames(benchmark::State& state, bool tracked) {
    const RealViewers& viewers = RealViewerFramesOrSkip(state);
    const std::vector<cv::Mat>& frames = viewers.frames;
    if (frames.empty()) return;
    cv::setNumThreads(1);  // the tracker's own OpenCV steps on its thread
    QuietTracker quiet;
    if (!quiet.ready) {
        state.SkipWithError("tracker initialisation failed");
        return;
    }
    const int threads = static_cast<int>(state.range(0));
    NetworkThreads pool(threads);
    morvd::xr::TrackerCore& core = quiet.core;
    morvd::xr::FaceTrackResult out;
    for (int warm = 0; warm < 4; ++warm) core.FaceDetection(frames[static_cast<size_t>(warm)], &out);
    const bench_support::CompetingLoad load(static_cast<int>(state.range(1)));
    FrameTimes times;
    size_t next = 0;
    double found = 0, untimed = 0, lost = 0;
    for (auto _ : state) {
        if (tracked) {
            state.PauseTiming();
            if (!DetectUntilTracked(core, viewers, next, out, untimed)) {
                state.SkipWithError("the tracker tracks no frame of the sequence");
                return;
            }
            state.ResumeTiming();
        } else {
            core.tracker->setTracking(false);
        }
        times.time([&] { core.FaceDetection(frames[next++ % frames.size()], &out); });
        found += out.faceFound;
        lost += tracked && out.code != morvd::xr::kTracked;  // the track ended in the frame: it detected again
    }
    times.report(state);
    state.counters["threads"] = NetworkThreads::count(threads);
    state.counters["faceFound"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
    if (tracked) {
        state.counters["untimedDetects"] = benchmark::Counter(untimed, benchmark::Counter::kAvgIterations);
        state.counters["lostInFrame"] = benchmark::Counter(lost, benchmark::Counter::kAvgIterations);
    }
}
// One thread beside the affinity's cores, alone and with eight busy processes: the one-thread
// run is each figure's baseline.
#define REAL_FACE_LOADS ->Args({1, 0})->Args({0, 0})->Args({1, 8})->Args({0, 8})->ArgNames({"threads", "busy"})
void BM_RealFaceTrackedFrame(benchmark::State& state) { RealFaceFrames(state, true); }
BENCHMARK(BM_RealFaceTrackedFrame) REAL_FACE_LOADS->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
void BM_RealFaceDetectFrame(benchmark::State& state) { RealFaceFrames(state, false); }
BENCHMARK(BM_RealFaceDetectFrame) REAL_FACE_LOADS->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The frame with the networks on the process's cores beside the same frame on one thread,
// alternating frame by frame on two trackers of the sequence, so that a machine whose speed drifts
// meanwhile (other work, its clock) weighs on both alike; with the second argument's busy
// processes competing for the cores (2 fill a two-core machine as 8 an eight-core one). `ratio` is the cores' wall time over the one thread's.
void AllCoresBesideOneThread(benchmark::State& state, bool tracked) {
    const RealViewers& viewers = RealViewerFramesOrSkip(state);
    if (viewers.frames.empty()) return;
    cv::setNumThreads(1);
    // One tracker on one thread, one on the process's cores; each keeps its place in the sequence.
    struct Side {
        QuietTracker quiet;
        FrameTimes times;
        size_t next = 0;
    } alone, cores;
    if (!alone.quiet.ready || !cores.quiet.ready) {
        state.SkipWithError("tracker initialisation failed");
        return;
    }
    vaxo::models::runtime::ThreadPool one(1);
    morvd::xr::FaceTrackResult out;
    double untimed = 0;
    auto frame = [&](Side& side) {
        morvd::xr::TrackerCore& core = side.quiet.core;
        if (!tracked) {
            core.tracker->setTracking(false);
        } else if (!DetectUntilTracked(core, viewers, side.next, out, untimed)) {
            return false;
        }
        side.times.time([&] { core.FaceDetection(viewers.frames[side.next++ % viewers.frames.size()], &out); });
        return true;
    };
    const bench_support::CompetingLoad load(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        bool ok = false;
        {
            const vaxo::models::runtime::PoolScope scope(one);
            ok = frame(alone);
        }
        if (!ok || !frame(cores)) {
            state.SkipWithError("the tracker tracks no frame of the sequence");
            return;
        }
    }
    alone.times.report(state, "one_");
    cores.times.report(state, "all_");
    const double oneWall = alone.times.wall_seconds();
    state.counters["ratio"] = oneWall > 0 ? cores.times.wall_seconds() / oneWall : 0;
    state.counters["threads"] = vaxo::platform::usableCoreCount();
}
void BM_RealFaceTrackedFrameAllCoresBesideOneThread(benchmark::State& state) { AllCoresBesideOneThread(state, true); }
BENCHMARK(BM_RealFaceTrackedFrameAllCoresBesideOneThread)->Arg(0)->Arg(2)->Arg(8)->ArgName("busy")->Unit(benchmark::kMillisecond)->UseRealTime();
void BM_RealFaceDetectFrameAllCoresBesideOneThread(benchmark::State& state) { AllCoresBesideOneThread(state, false); }
BENCHMARK(BM_RealFaceDetectFrameAllCoresBesideOneThread)->Arg(0)->Arg(2)->Arg(8)->ArgName("busy")->Unit(benchmark::kMillisecond)->UseRealTime();

// The same trained detector network in OpenCV dnn, on the frame a detect frame resizes to the
// network's 288 x 288 input; none when this tree has no trained weights.
struct OpenCvDetector {
    detnet_test::OpenCvNet ref;
    bool ready = false;

    OpenCvDetector() {
        namespace tools = vaxo::models::tools;
        std::ifstream in(TRAINED_DETNET_FILE, std::ios::binary);
        if (!in) return;
        const std::vector<tools::TrainedBlock> trained =
            tools::parse_trained_detnet(std::string(std::istreambuf_iterator<char>(in), {}));
        const tools::DetnetModel model = tools::build_detnet_model();
        tools::DetnetWeights weights;
        weights.trained = &trained;
        ref = detnet_test::build_opencv_net(model.graph, tools::make_detnet_params(model, weights));
        ready = true;
    }
    static cv::Mat Blob(const cv::Mat& frame) {
        cv::Mat resized, three, input;
        cv::resize(frame, resized, {288, 288});
        cv::cvtColor(resized, three, cv::COLOR_GRAY2BGR);
        three.convertTo(input, CV_32F);
        return cv::dnn::blobFromImage(input);
    }
    void Forward(const cv::Mat& blob, std::vector<cv::Mat>& outs) {
        ref.net.setInput(blob, "image");
        ref.net.forward(outs, ref.outputs);
    }
};

// The bare baseline of a detect frame alone.
void BM_OpenCvDnnDetector(benchmark::State& state) {
    OpenCvDetector dnn;
    if (!dnn.ready) {
        state.SkipWithError("no trained detector weights in this tree");
        return;
    }
    cv::setNumThreads(NetworkThreads::count(static_cast<int>(state.range(0))));
    const std::vector<cv::Mat>& frames = RealViewerFramesOrSkip(state).frames;
    if (frames.empty()) return;
    const cv::Mat blob = OpenCvDetector::Blob(frames[0]);
    std::vector<cv::Mat> outs;
    for (auto _ : state) dnn.Forward(blob, outs);
}
BENCHMARK(BM_OpenCvDnnDetector)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// A detect frame and the OpenCV dnn detector on the same frame, one after the other in every
// iteration, both on one thread: the ratio of their process CPU times holds however loaded the
// machine is while it runs.
void BM_RealFaceDetectFrameBesideOpenCvDnn(benchmark::State& state) {
    const std::vector<cv::Mat>& frames = RealViewerFramesOrSkip(state).frames;
    if (frames.empty()) return;
    OpenCvDetector dnn;
    if (!dnn.ready) {
        state.SkipWithError("no trained detector weights in this tree");
        return;
    }
    cv::setNumThreads(1);
    std::vector<cv::Mat> blobs;
    for (const cv::Mat& f : frames) blobs.push_back(OpenCvDetector::Blob(f));
    QuietTracker quiet;
    if (!quiet.ready) {
        state.SkipWithError("tracker initialisation failed");
        return;
    }
    const NetworkThreads one(1);
    morvd::xr::TrackerCore& core = quiet.core;
    morvd::xr::FaceTrackResult out;
    std::vector<cv::Mat> outs;
    size_t next = 0;
    double detect_seconds = 0, dnn_seconds = 0;
    for (auto _ : state) {
        const size_t f = next++ % frames.size();
        const std::clock_t start = std::clock();
        core.tracker->setTracking(false);
        core.FaceDetection(frames[f], &out);
        const std::clock_t detected = std::clock();
        dnn.Forward(blobs[f], outs);
        const std::clock_t end = std::clock();
        detect_seconds += static_cast<double>(detected - start) / CLOCKS_PER_SEC;
        dnn_seconds += static_cast<double>(end - detected) / CLOCKS_PER_SEC;
    }
    state.counters["detectFrameMs"] = benchmark::Counter(detect_seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["openCvDnnMs"] = benchmark::Counter(dnn_seconds * 1e3, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = dnn_seconds > 0 ? detect_seconds / dnn_seconds : 0;
}
BENCHMARK(BM_RealFaceDetectFrameBesideOpenCvDnn)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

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
