// The face detector: initialisation from the embedded model on libdetnet, pre-processing into
// the network input, and the post-processing on designed network outputs.
#include "sod.hpp"
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The trained detector finds no face in a texture: only a class threshold this low lets its
// boxes through, which the tests of the decoding path need.
constexpr float kTextureThreshold = 1e-4f;

using namespace qLumo;
using vision_test::detector;

// The real detector whose network outputs are replaced by designed ones.
class DesignedSod : public SodTVM {
public:
    // Takes the place of inference with buffers written straight from scores, so pre-processing
    // and post-processing still run as usual. Both buffers are zeroed first, or a score from an
    // earlier call would stay set. Five class scores lie side by side per prior: {100, 1, 0.9f}
    // lands at 100 * 5 + 1 = 501. The locations stay zero, which decodes to the prior box itself.
    qLumoResult RunNetwork() override {
        std::fill(locations.begin(), locations.end(), 0.0f);
        std::fill(confidences.begin(), confidences.end(), 0.0f);
        for (const auto& [prior, cls, score] : scores) confidences[prior * 5 + cls] = score;
        return kSuccess;
    }
    struct Score {
        size_t prior;
        int cls;
        float score;
    };
    // Read anew on each run, so a test may change the list between two DetectObject calls on the
    // same handle.
    std::vector<Score> scores;
};

class SodTest : public ::testing::Test {
protected:
    // A test may have finalised its handle already, so only handles still marked initialized are
    // finalised; each is then disposed of. The fixture's members are destroyed after this runs, so
    // the entries of contexts outlive the detectors that were initialised with them.
    void TearDown() override {
        for (void*& h : handles) {
            if (h && detector<QLumoBase>(h).initialized) Finalize(h);
            DisposeSodTVM(&h);
        }
    }
    // Uses EXPECT_EQ because the ASSERT macros cannot return from a function with a result. The
    // unique_ptr keeps each context at a fixed address while the vector grows.
    void* initialized(const std::string& model = "detnet") {
        handles.push_back(CreateSodTVM());
        contexts.push_back(std::make_unique<QLumoContextTVM>(model, vision_test::detnet_library(), kDeviceCpu, 0));
        EXPECT_EQ(Initialize(handles.back(), contexts.back().get()), kSuccess);
        return handles.back();
    }
    // Covers only the face classes 1 to 4. The values are stored in the map as float, the type
    // that SetParams accepts for a threshold.
    QLumoParams thresholds(float v) {
        QLumoParams p;
        for (int i = 1; i < 5; ++i) p.values["threshold_" + std::to_string(i)] = v;
        return p;
    }
    std::vector<void*> handles;
    std::vector<std::unique_ptr<QLumoContextTVM>> contexts;
};

TEST_F(SodTest, InitialisedDetectorHasItsClassesAndThresholds) {
    void* h = initialized();
    EXPECT_EQ(std::any_cast<int>(GetProperty(h).values.at("numclass")), 5);
    const QLumoParams params = GetParams(h);
    ASSERT_EQ(params.values.size(), 5u);
    // Key threshold_0 also reads 0.35, although the background entry of config.classThresholds
    // below stays at 0.5: the reported parameter and the configuration differ for class 0.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(std::any_cast<float>(params.values.at("threshold_" + std::to_string(i))), 0.35f);
    auto& sod = detector<SodTVM>(h);
    EXPECT_EQ(sod.classLabels, (std::vector<std::string>{"background", "face0", "face90", "face-90", "face180"}));
    EXPECT_EQ(sod.suppressedClasses, (std::vector<int32_t>{1, 2, 3, 4}));
    EXPECT_EQ(sod.config.classThresholds, (std::vector<float>{0.5f, 0.35f, 0.35f, 0.35f, 0.35f}));
    EXPECT_EQ(sod.modelImageType, kImageColor24Swapped);
    // Both counts follow from the 6418 priors: 6418 * 4 coordinates = 25672 and 6418 * 5 class
    // scores = 32090.
    EXPECT_EQ(sod.locationCount, 25672);
    EXPECT_EQ(sod.confidenceCount, 32090);
    EXPECT_EQ(GetVersion(h).kind, 1);
    EXPECT_EQ(GetVersion(h).major, 1);
}

TEST_F(SodTest, ThresholdParametersKeepTheirType) {
    void* h = initialized();
    auto& sod = detector<SodTVM>(h);
    QLumoParams p;
    p.values["threshold_2"] = 0.6f;
    EXPECT_EQ(SetParams(h, p), kSuccess);
    EXPECT_EQ(sod.config.classThresholds[2], 0.6f);
    // A plain 1 is held as an int, so the call is refused, and both the configuration and the
    // reported parameter keep the earlier 0.6.
    p.values["threshold_2"] = 1;
    EXPECT_EQ(SetParams(h, p), kInvalidParameter);
    EXPECT_EQ(sod.config.classThresholds[2], 0.6f);
    EXPECT_EQ(std::any_cast<float>(GetParams(h).values.at("threshold_2")), 0.6f);
    // The background key is carried without effect.
    QLumoParams background;
    background.values["threshold_0"] = 0.01f;
    EXPECT_EQ(SetParams(h, background), kSuccess);
    EXPECT_EQ(sod.config.classThresholds[0], 0.5f);
}

TEST_F(SodTest, PreprocessingSwapsResizesAndReordersIntoThePlanarInput) {
    void* h = initialized();
    // Twice the network side of 288, so each network pixel is the mean of exactly one 2 x 2 block
    // and the expected values can be worked out by hand.
    const int w = 576, hgt = 576;
    std::vector<uint8_t> img(w * hgt * 3);
    // Three different channel values make a missing or wrong exchange of channels visible in the
    // planes.
    for (size_t i = 0; i < img.size(); i += 3) {
        img[i] = 10;
        img[i + 1] = 20;
        img[i + 2] = 30;
    }
    img[(3 * w + 5) * 3] = 50;  // one pixel of the 2 x 2 block of network pixel (2, 1)
    std::vector<_QLumoObject> out;
    ASSERT_EQ(DetectObject(h, img.data(), w, hgt, w * 3, kImageColor24, out), kSuccess);
    const float* in = detector<SodTVM>(h).networkInput;
    const size_t plane = 288 * 288;
    // Type 2 into a type-3 model: the first and third channels exchange; values stay 0 .. 255.
    EXPECT_EQ(in[0], 30.0f);
    EXPECT_EQ(in[plane], 20.0f);
    EXPECT_EQ(in[2 * plane], 10.0f);
    // The changed byte is in the first channel, which ends up in the third plane. Row 3, column 5
    // halves to row 1, column 2, hence the offset 1 * 288 + 2, and the mean is 80 / 4 = 20.
    EXPECT_EQ(in[2 * plane + 1 * 288 + 2], (10 + 10 + 10 + 50) / 4);
    // The last value of the second plane still holds that plane's channel, so the planes meet
    // without a gap or an overlap.
    EXPECT_EQ(in[2 * plane - 1], 20.0f);
}

TEST_F(SodTest, ImageTypesStridesAndArguments) {
    void* h = initialized();
    SetParams(h, thresholds(kTextureThreshold));
    const int w = 320, hgt = 240;
    const auto rgb = vision_test::textured_image(w, hgt, 3);
    auto bgr = rgb;
    // Exchanging the outer channels by hand and naming the other image type describes the same
    // picture, so both calls must give the same boxes.
    for (size_t i = 0; i < bgr.size(); i += 3) std::swap(bgr[i], bgr[i + 2]);

    std::vector<_QLumoObject> as_rgb, as_bgr, padded_out;
    ASSERT_EQ(DetectObject(h, rgb.data(), w, hgt, w * 3, kImageColor24, as_rgb), kSuccess);
    ASSERT_EQ(DetectObject(h, bgr.data(), w, hgt, w * 3, kImageColor24Swapped, as_bgr), kSuccess);
    // Two empty results would compare equal and prove nothing. The size check after it also keeps
    // memcmp within both vectors.
    ASSERT_FALSE(as_rgb.empty());
    ASSERT_EQ(as_rgb.size(), as_bgr.size());
    EXPECT_EQ(std::memcmp(as_rgb.data(), as_bgr.data(), as_rgb.size() * sizeof(_QLumoObject)), 0);
    EXPECT_TRUE(detector<SodTVM>(h).hasObjects);

    // Rows with padding read the same pixels as packed rows.
    const int stride = w * 3 + 13;
    // A row takes 973 bytes: 320 * 3 = 960 of pixels and 13 of filler. The filler value differs
    // from a blank row end, and 973 is not a multiple of 3, so code that steps by whole pixels
    // instead of by the stride would drift.
    std::vector<uint8_t> padded(stride * hgt, 0xab);
    for (int y = 0; y < hgt; ++y) std::memcpy(&padded[y * stride], &rgb[y * w * 3], w * 3);
    ASSERT_EQ(DetectObject(h, padded.data(), w, hgt, stride, kImageColor24, padded_out), kSuccess);
    ASSERT_EQ(padded_out.size(), as_rgb.size());
    EXPECT_EQ(std::memcmp(padded_out.data(), as_rgb.data(), as_rgb.size() * sizeof(_QLumoObject)), 0);

    struct Case {
        const char* what;
        const uint8_t* image;
        int width, height, stride;
        qLumoImageType type;
        qLumoResult rc;
    };
    const Case cases[] = {
        {"grey", rgb.data(), w, hgt, w * 3, kImageGray8, kUnsupportedInput},
        {"four channels", rgb.data(), w, hgt, w * 3, kImageColor32, kUnsupportedInput},
        {"null image", nullptr, w, hgt, w * 3, kImageColor24, kNullArgument},
        {"stride shorter than a row", rgb.data(), w, hgt, w * 3 - 1, kImageColor24, kInvalidParameter},
        {"no width", rgb.data(), 0, hgt, w * 3, kImageColor24, kInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts with two entries to show that a refused call neither clears nor extends the
        // caller's vector. The flag hasObjects was true after the good calls above, so the first
        // row also shows that a refusal resets it.
        std::vector<_QLumoObject> untouched(2);
        EXPECT_EQ(DetectObject(h, c.image, c.width, c.height, c.stride, c.type, untouched), c.rc);
        EXPECT_EQ(untouched.size(), 2u);
        EXPECT_FALSE(detector<SodTVM>(h).hasObjects);
    }
}

TEST_F(SodTest, ResultsAreStableAcrossRunsAndReinitialisation) {
    void* h = initialized();
    SetParams(h, thresholds(kTextureThreshold));
    const auto img = vision_test::textured_image(400, 300, 3, 4);
    std::vector<_QLumoObject> first, again, after;
    ASSERT_EQ(DetectObject(h, img.data(), 400, 300, 1200, kImageColor24Swapped, first), kSuccess);
    ASSERT_FALSE(first.empty());
    // The score bound is strict because a score equal to its threshold is not reported.
    // Coordinates are in pixels of the 400 x 300 source image, not of the network input.
    for (const auto& o : first) {
        EXPECT_GE(o.classId, 1);
        EXPECT_LE(o.classId, 4);
        EXPECT_GT(o.score, kTextureThreshold);
        EXPECT_GE(o.rect.xmin, 0);
        EXPECT_LE(o.rect.xmax, 400);
        EXPECT_LE(o.rect.ymax, 300);
    }
    ASSERT_EQ(DetectObject(h, img.data(), 400, 300, 1200, kImageColor24Swapped, again), kSuccess);
    ASSERT_EQ(again.size(), first.size());
    EXPECT_EQ(std::memcmp(again.data(), first.data(), first.size() * sizeof(_QLumoObject)), 0);

    // Finalize has to come first, since Initialize on a live handle returns kAlreadyInitialized.
    // Five labels afterwards, not ten, show that the second initialisation replaces the list
    // rather than adding to it.
    ASSERT_EQ(Finalize(h), kSuccess);
    ASSERT_EQ(Initialize(h, contexts.back().get()), kSuccess);
    EXPECT_EQ(detector<SodTVM>(h).classLabels.size(), 5u);
    // Initialisation sets the thresholds afresh.
    EXPECT_EQ(std::any_cast<float>(GetParams(h).values.at("threshold_3")), 0.35f);
    // The low thresholds must be set again here: at 0.35 the texture gives no boxes and the
    // comparison with the first run would fail.
    SetParams(h, thresholds(kTextureThreshold));
    ASSERT_EQ(DetectObject(h, img.data(), 400, 300, 1200, kImageColor24Swapped, after), kSuccess);
    ASSERT_EQ(after.size(), first.size());
    EXPECT_EQ(std::memcmp(after.data(), first.data(), first.size() * sizeof(_QLumoObject)), 0);
}

TEST_F(SodTest, DesignedOutputsBecomePixelBoxes) {
    auto* sod = new DesignedSod;
    // The pointer is converted to QLumoBase before it becomes a void*, because TearDown reads the
    // handle back as that type and a void* must be cast back to the type it came from. From here
    // on TearDown disposes of the object.
    handles.push_back(static_cast<QLumoBase*>(sod));
    QLumoContextTVM ctx("detnet", vision_test::detnet_library(), kDeviceCpu, 0);
    ASSERT_EQ(Initialize(handles.back(), &ctx), kSuccess);
    void* h = handles.back();
    const size_t far = 3000, near = 100;
    sod->scores = {
        {near, 1, 0.9f},         // kept
        {near, 3, 0.8f},         // the same box as another face class: suppressed
        {far, 2, 0.5f},          // kept until class 2 asks for more
        {far + 600, 4, 0.35f},   // at the threshold: not reported
    };
    std::vector<_QLumoObject> out(1);
    const auto img = vision_test::textured_image(640, 480, 3);
    ASSERT_EQ(DetectObject(h, img.data(), 640, 480, 640 * 3, kImageColor24Swapped, out), kSuccess);
    ASSERT_EQ(out.size(), 3u);  // appended behind the existing entry
    const auto& prior = sod->config.priors[near];
    EXPECT_EQ(out[1].classId, 1);
    EXPECT_EQ(out[1].score, 0.9f);
    // Zero locations leave the prior unchanged, so its normalised corners are simply scaled by the
    // source width of 640 and height of 480, each axis by itself.
    EXPECT_FLOAT_EQ(out[1].rect.xmin, prior.xmin * 640);
    EXPECT_FLOAT_EQ(out[1].rect.xmax, prior.xmax * 640);
    EXPECT_FLOAT_EQ(out[1].rect.ymin, prior.ymin * 480);
    EXPECT_FLOAT_EQ(out[1].rect.ymax, prior.ymax * 480);
    EXPECT_EQ(out[2].classId, 2);

    QLumoParams p;
    // Raises class 2 above the 0.5 of the far box, which drops out. Class 1 at 0.9 remains, and
    // the other classes keep their 0.35 since their keys are not in the map.
    p.values["threshold_2"] = 0.6f;
    ASSERT_EQ(SetParams(h, p), kSuccess);
    out.clear();
    ASSERT_EQ(DetectObject(h, img.data(), 640, 480, 640 * 3, kImageColor24Swapped, out), kSuccess);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].classId, 1);

    sod->scores.clear();
    out.clear();
    ASSERT_EQ(DetectObject(h, img.data(), 640, 480, 640 * 3, kImageColor24Swapped, out), kSuccess);
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(sod->hasObjects);
}

TEST_F(SodTest, UnusableModelsFailInitialisationAndLeaveTheHandleReusable) {
    using vision_test::register_container;
    // A static initialised by a lambda registers the variants once per process, even if the test
    // is repeated in the same run.
    static const bool registered = [] {
        const ModelContainer good = vision_test::embedded_container("detnet");
        auto variant = [&](const char* name, auto change) {
            // Each variant changes its own copy, so every model differs from the good one in a
            // single respect.
            ModelContainer c = good;
            change(c);
            register_container(name, c);
        };
        variant("sod-two-sections", [](ModelContainer& c) { c.extraSections.pop_back(); });
        variant("sod-no-type", [](ModelContainer& c) { c.extraSections[0] = "meta\nkind=3\n"; });
        variant("sod-type-not-a-number", [](ModelContainer& c) { c.extraSections[0] = "meta\ntype=x3\n"; });
        // Byte 31 of this section begins the prior count that the configuration tests overwrite as
        // well. Flipping its lowest bit makes the count wrong by one while the section keeps its
        // length.
        variant("sod-bad-prior-count", [](ModelContainer& c) { c.extraSections[1][31] ^= 1; });
        variant("sod-one-class", [](ModelContainer& c) { c.extraSections[1][10] = 1; });
        return true;
    }();
    ASSERT_TRUE(registered);
    struct Case {
        const char* model;
        std::string library;
        qLumoResult rc;
    };
    // Damaged content and a library of another network give kUnsupportedModel, an unknown model
    // name gives kStreamError, and a library path that cannot be opened gives kRuntimeError.
    const Case cases[] = {
        {"sod-two-sections", vision_test::detnet_library(), kUnsupportedModel},
        {"sod-no-type", vision_test::detnet_library(), kUnsupportedModel},
        {"sod-type-not-a-number", vision_test::detnet_library(), kUnsupportedModel},
        {"sod-bad-prior-count", vision_test::detnet_library(), kUnsupportedModel},
        {"sod-one-class", vision_test::detnet_library(), kUnsupportedModel},
        {"no-such-model", vision_test::detnet_library(), kStreamError},
        {"detnet", vision_test::library_for("lmknet-a"), kUnsupportedModel},
        {"detnet", "/nonexistent/libdetnet.so", kRuntimeError},
    };
    // One handle goes through all the failures and then succeeds, so whatever a failed Initialize
    // leaves behind would show up in a later row or in the final good call.
    void* h = CreateSodTVM();
    handles.push_back(h);
    EXPECT_EQ(Initialize(h, nullptr), kNullArgument);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        QLumoContextTVM ctx(c.model, c.library, kDeviceCpu, 0);
        EXPECT_EQ(Initialize(h, &ctx), c.rc);
        EXPECT_FALSE(detector<SodTVM>(h).initialized);
        EXPECT_TRUE(detector<SodTVM>(h).inputBuffer.empty());
    }
    QLumoContextTVM good("detnet", vision_test::detnet_library(), kDeviceCpu, 0);
    EXPECT_EQ(Initialize(h, &good), kSuccess);
    EXPECT_EQ(Initialize(h, &good), kAlreadyInitialized);
    EXPECT_EQ(Finalize(h), kSuccess);
    EXPECT_EQ(Finalize(h), kNotInitialized);
}

}  // namespace
