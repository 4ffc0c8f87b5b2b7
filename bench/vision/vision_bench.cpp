// ms per face-detector image (640 x 480), per landmark face (112 x 112 crop) and per image step.
#include "vision/image_ops.hpp"
#include "vision/qlumo.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace qLumo;

// Times the detector, the landmark models and two image-preparation routines on synthetic frames,
// one benchmark function for each kind of work. Frames, model handles and output buffers are set
// up before each timing loop, so model start-up stays out of the figures. The model benchmarks
// share a holder that pairs start-up with release, and they end with an error if start-up or a
// detection call fails.
constexpr int kWidth = 640, kHeight = 480;

// The fixed seed gives every run the same pixels, so timings stay comparable. Values lie between
// 100 - 60 = 40 and 100 + 60 + 15 = 175, so the cast to a byte never wraps.
std::vector<uint8_t> image(int channels) {
    std::mt19937 rng(11);
    std::vector<uint8_t> v(static_cast<size_t>(kWidth) * kHeight * channels);
    for (size_t i = 0; i < v.size(); ++i) {
        // Channels of one pixel share the sine term and differ only in noise. With three channels,
        // i = 1925 gives p = 641, which is column 1 of the second row.
        const size_t p = i / channels;
        v[i] = static_cast<uint8_t>(100 + 60 * std::sin((p % kWidth) * 0.05) + rng() % 16);
    }
    return v;
}

// The detector macro is a complete path, while the landmark macro is a directory: "lmknet-c"
// becomes that directory plus "/liblmknet-c.so".
std::string library(const std::string& model) {
    return model == "detnet" ? DETNET_LIBRARY_PATH : std::string(LMKNET_LIBRARY_DIR) + "/lib" + model + ".so";
}

struct Detector {
    Detector(void* h, const std::string& model) : handle(h), context(model, library(model), kDeviceCpu, 0) {
        // Initialize gets the address of the context member, which is destroyed only after the
        // destructor body has finished with the handle.
        ok = Initialize(handle, &context) == kSuccess;
    }
    ~Detector() {
        // Finalize runs only after a successful Initialize, but the handle is disposed of in
        // either case.
        if (ok) Finalize(handle);
        DisposeSodTVM(&handle);
    }
    void* handle;
    QLumoContextTVM context;
    bool ok = false;
};

void BM_FaceDetectorPerImage(benchmark::State& state) {
    Detector d(CreateSodTVM(), "detnet");
    if (!d.ok) return state.SkipWithError("initialisation failed");
    const auto rgb = image(3);
    std::vector<_QLumoObject> objects;
    for (auto _ : state) {
        // Emptying the vector keeps its capacity, so later iterations can reuse the storage.
        objects.clear();
        if (DetectObject(d.handle, rgb.data(), kWidth, kHeight, kWidth * 3, kImageColor24, objects) != kSuccess) {
            return state.SkipWithError("detection failed");
        }
    }
    // Read after the loop, so it reports the object count of the last image, not a total.
    state.counters["objects"] = static_cast<double>(objects.size());
}
// Wall-clock time also covers work done on other threads, which the main thread's CPU time would
// miss.
BENCHMARK(BM_FaceDetectorPerImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LandmarksPerFace(benchmark::State& state, const char* model, bool attributes) {
    // The same flag picks the handle here and the detection call in the loop, so the two always
    // match.
    Detector d(attributes ? CreateDanAttrTVM() : CreateDanTVM(), model);
    if (!d.ok) return state.SkipWithError("initialisation failed");
    const auto grey = image(1);
    const _QLumoFaceBox face{260, 160, 120, 140, 0.1f};
    std::vector<_QLumoPart> parts;
    std::vector<std::pair<std::string, int>> ints;
    std::vector<std::pair<std::string, float>> floats;
    for (auto _ : state) {
        floats.clear();
        const qLumoResult rc =
            attributes ? DetectInstancePartsAttribute(d.handle, grey.data(), kWidth, kHeight, kWidth, kImageGray8, face,
                                                      parts, ints, floats)
                       : DetectInstanceParts(d.handle, grey.data(), kWidth, kHeight, kWidth, kImageGray8, face, parts);
        if (rc != kSuccess) return state.SkipWithError("detection failed");
    }
}
// The second argument only names the benchmark; the last two are passed on as model and
// attributes.
BENCHMARK_CAPTURE(BM_LandmarksPerFace, lmknet_c, "lmknet-c", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LandmarksPerFace, lmknet_f, "lmknet-f", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_LandmarksPerFace, lmknet_a_with_mask, "lmknet-a", true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_ResizeToDetectorInput(benchmark::State& state) {
    const auto rgb = image(3);
    std::vector<float> dst(288 * 288 * 3);
    for (auto _ : state) {
        // Row steps differ in unit: 288 * 3 = 864 floats in the destination, 640 * 3 = 1920 bytes
        // in the source.
        ResizeBilinear(dst.data(), 288, 288, 288 * 3, rgb.data(), kWidth, kHeight, kWidth * 3, 3);
        // Keeps the compiler from dropping a result that nothing else reads.
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ResizeToDetectorInput)->Unit(benchmark::kMicrosecond);

void BM_RotatedFaceCrop(benchmark::State& state) {
    const auto grey = image(1);
    std::vector<float> dst(112 * 112);
    const _QLumoFaceBox face{260, 160, 120, 140, 0.3f};
    _QLumoFaceBox crop;
    for (auto _ : state) {
        CropRotated(grey.data(), kWidth, kHeight, kWidth, kImageGray8, face, {0.4f, 0.4f, 0.3f, 0.5f}, dst.data(), 112,
                    112, 112, crop);
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_RotatedFaceCrop)->Unit(benchmark::kMicrosecond);

}  // namespace
