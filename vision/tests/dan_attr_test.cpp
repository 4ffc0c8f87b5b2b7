// The landmark-and-attribute detector: tasks from the model's meta text, whole runs on the
// multitask kernel libraries, and the attribute decoders.
#include "dan_attr.hpp"
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace qLumo;
using vision_test::detector;
using IntAttributes = std::vector<std::pair<std::string, int>>;
using FloatAttributes = std::vector<std::pair<std::string, float>>;

// Owns one detector, so a failed ASSERT that leaves the test early still releases it. Finalize is
// called only after a successful Initialize, since some tests expect initialisation to fail.
struct AttrHandle {
    AttrHandle() : handle(CreateDanAttrTVM()) {}
    ~AttrHandle() {
        if (detector<QLumoBase>(handle).initialized) Finalize(handle);
        DisposeDanAttrTVM(&handle);
    }
    void* handle;
};

constexpr int kAttrWidth = 360, kAttrHeight = 300;
// The box is tilted, so the crop and the mapping back both have to deal with rotation.
const _QLumoFaceBox kAttrFace{150, 100, 80, 100, -0.3f};

// Takes both multitask models from initialisation to the eye-nose-mouth result. It also shows that
// attributes are appended to the caller's lists and that the two detection entries agree.
TEST(DanAttrTest, MultitaskModelsGiveLandmarksAndTheMaskAttribute) {
    const auto grey = vision_test::textured_image(kAttrWidth, kAttrHeight, 1, 3);
    for (const char* model : {"lmknet-a", "lmknet-b"}) {
        SCOPED_TRACE(model);
        AttrHandle h;
        QLumoContextTVM ctx(model, vision_test::library_for(model), kDeviceCpu, 0);
        // Stops the test on failure, because the checks below read state that initialisation
        // fills.
        ASSERT_EQ(Initialize(h.handle, &ctx), kSuccess);
        auto& d = detector<DanAttrTVM>(h.handle);
        EXPECT_EQ(d.inputName, "Placeholder");
        // The tasks keep their order, dan before mask, and the later checks index them by
        // position.
        ASSERT_EQ(d.taskOutputs.size(), 2u);
        EXPECT_EQ(d.taskOutputs[0].first, "dan");
        ASSERT_EQ(d.taskOutputs[0].second.size(), 2u);
        EXPECT_EQ(d.taskOutputs[0].second[1].shape, (std::vector<int64_t>{1, 70}));
        EXPECT_EQ(d.taskOutputs[1].first, "mask");
        EXPECT_EQ(d.taskOutputs[1].second[0].shape, (std::vector<int64_t>{1, 2}));
        EXPECT_EQ(GetVersion(h.handle).kind, 2);
        EXPECT_TRUE(GetProperty(h.handle).values.empty());

        std::vector<_QLumoPart> parts;
        IntAttributes ints;
        // An entry from before the call shows whether detection appends or overwrites: mask has to
        // end up at index 1.
        FloatAttributes floats{{"earlier", 1.0f}};
        _QLumoENMParts enm;
        // An initialised detector still refuses the conversion until a detection has succeeded.
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kPartsNotReady);
        ASSERT_EQ(DetectInstancePartsAttribute(h.handle, grey.data(), kAttrWidth, kAttrHeight, kAttrWidth, kImageGray8, kAttrFace,
                                               parts, ints, floats),
                  kSuccess);
        ASSERT_EQ(parts.size(), 70u);
        for (const auto& p : parts) {
            // This detector sets the flag to 1, unlike DanTVM, whose parts carry 0.
            EXPECT_EQ(p.flag, 1);
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        }
        EXPECT_TRUE(ints.empty());
        ASSERT_EQ(floats.size(), 2u);  // appended
        EXPECT_EQ(floats[1].first, "mask");
        const std::vector<float>& probabilities = d.taskOutputs[1].second[0].data;
        // Compared exactly because the attribute is the second of the two probabilities, passed on
        // unchanged; their sum gets a tolerance for rounding.
        EXPECT_EQ(floats[1].second, probabilities[1]);
        EXPECT_NEAR(probabilities[0] + probabilities[1], 1.0f, 1e-5);

        ASSERT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kSuccess);
        EXPECT_EQ(enm.rightEyeX, parts[68].x);
        EXPECT_EQ(enm.mouthY, parts[62].y);
        auto unflagged = parts;
        // Part 30 is one the conversion needs, so clearing its flag alone is enough for a refusal.
        unflagged[30].flag = 0;
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, unflagged, enm), kUnsupportedInput);
        // Now 69 parts remain and part 30 is still unflagged, yet the error changes, which shows
        // that the count is checked before the flags.
        unflagged.pop_back();
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, unflagged, enm), kInvalidParameter);

        // The same detection again, and through the landmark-only entry.
        std::vector<_QLumoPart> again;
        ASSERT_EQ(DetectInstanceParts(h.handle, grey.data(), kAttrWidth, kAttrHeight, kAttrWidth, kImageGray8, kAttrFace, again),
                  kSuccess);
        // A comparison of bytes, so the repeated run has to match to the last bit, not just
        // closely.
        EXPECT_EQ(std::memcmp(parts.data(), again.data(), 70 * sizeof(_QLumoPart)), 0);
    }
}

// A refused image still leaves 70 parts behind, adds no attributes and does not make the
// conversion available.
TEST(DanAttrTest, ImagesTheModelCannotTakeAreRefused) {
    AttrHandle h;
    QLumoContextTVM ctx("lmknet-a", vision_test::library_for("lmknet-a"), kDeviceCpu, 0);
    ASSERT_EQ(Initialize(h.handle, &ctx), kSuccess);
    const auto grey = vision_test::textured_image(kAttrWidth, kAttrHeight, 1);
    // Four bytes per pixel are enough for the 24-bit cases as well, so those are refused for their
    // type and not for a short buffer.
    const auto color = vision_test::textured_image(kAttrWidth, kAttrHeight, 4);
    struct Case {
        const char* what;
        const uint8_t* image;
        int stride;
        qLumoImageType type;
        qLumoResult rc;
    };
    // The last row gives 358 bytes per line for 360 grey pixels.
    const Case cases[] = {
        {"colour into a grey model", color.data(), kAttrWidth * 3, kImageColor24, kUnsupportedInput},
        {"swapped colour", color.data(), kAttrWidth * 3, kImageColor24Swapped, kUnsupportedInput},
        {"four channels", color.data(), kAttrWidth * 4, kImageColor32, kUnsupportedInput},
        {"null image", nullptr, kAttrWidth, kImageGray8, kNullArgument},
        {"short stride", grey.data(), kAttrWidth - 2, kImageGray8, kInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<_QLumoPart> parts;
        // This entry must survive the refusal, so the attribute list may not be cleared.
        IntAttributes ints{{"kept", 1}};
        FloatAttributes floats;
        EXPECT_EQ(DetectInstancePartsAttribute(h.handle, c.image, kAttrWidth, kAttrHeight, c.stride, c.type, kAttrFace, parts,
                                               ints, floats),
                  c.rc);
        EXPECT_EQ(parts.size(), 70u);
        EXPECT_EQ(ints.size(), 1u);
        EXPECT_TRUE(floats.empty());
        _QLumoENMParts enm;
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kPartsNotReady);
    }
}

// Each registered container keeps the graph and weights of lmknet-a and changes only the meta
// text, so a different result comes from the task list alone.
TEST(DanAttrTest, TaskListsFromTheMetaText) {
    const std::string base = "meta\ntype=1\ninput=Placeholder\n";
    // A static initialiser runs once per process, so repeating the test does not register the
    // names again.
    static const bool registered = [&] {
        const ModelContainer good = vision_test::embedded_container("lmknet-a");
        // The lists that load use at most 3 outputs, while attr-too-many-outputs asks for 2 + 2 =
        // 4. Index 70 is one past the last of 70 parts, and 71 parts exceed the 70 the network
        // gives. The trailing comma after gender checks that an empty last name is tolerated.
        const std::pair<const char*, std::string> metas[] = {
            {"attr-no-mask-count", base + "multitask=dan,mask\ndan-noutputs=2\n"},
            {"attr-too-many-outputs", base + "multitask=dan,mask\ndan-noutputs=2\nmask-noutputs=2\n"},
            {"attr-no-parts", base + "multitask=dan\ndan-noutputs=2\nnum-all-parts=0\n"},
            {"attr-index-outside", base + "multitask=dan\ndan-noutputs=2\nreye-index=70\n"},
            {"attr-more-parts-than-outputs", base + "multitask=dan\ndan-noutputs=2\nnum-all-parts=71\n"},
            {"attr-type-not-a-number", "meta\ntype=grey\nmultitask=dan\ndan-noutputs=2\n"},
            {"attr-smile-on-two-values", base + "multitask=dan,smile\ndan-noutputs=2\nsmile-noutputs=1\n"},
            {"attr-gender", base + "multitask=dan,gender,\ndan-noutputs=2\ngender-noutputs=1\n"},
            {"attr-unknown-task", base + "multitask=dan,blink\ndan-noutputs=2\nblink-noutputs=1\n"},
            {"attr-mask-only", base + "multitask=mask\nmask-noutputs=1\n"},
        };
        for (const auto& [name, meta] : metas) {
            ModelContainer c = good;
            c.extraSections = {meta};
            vision_test::register_container(name, c);
        }
        return true;
    }();
    ASSERT_TRUE(registered);
    struct Case {
        const char* model;
        qLumoResult rc;
        size_t ints, floats;
    };
    // Part numbers that are wrong in themselves give kInvalidParameter; lists that are incomplete,
    // malformed or do not fit the network give kUnsupportedModel. An unknown task loads but yields
    // no attribute.
    const Case cases[] = {
        {"lmknet-c", kUnsupportedModel, 0, 0},  // a single-task landmark model
        {"attr-no-mask-count", kUnsupportedModel, 0, 0},
        {"attr-too-many-outputs", kUnsupportedModel, 0, 0},
        {"attr-no-parts", kInvalidParameter, 0, 0},
        {"attr-index-outside", kInvalidParameter, 0, 0},
        {"attr-more-parts-than-outputs", kUnsupportedModel, 0, 0},
        {"attr-type-not-a-number", kUnsupportedModel, 0, 0},
        {"attr-smile-on-two-values", kUnsupportedModel, 0, 0},
        {"attr-gender", kSuccess, 1, 0},
        {"attr-unknown-task", kSuccess, 0, 0},
        {"attr-mask-only", kSuccess, 0, 1},
    };
    const auto grey = vision_test::textured_image(kAttrWidth, kAttrHeight, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        AttrHandle h;
        // Searching backwards from position 0 tests for a prefix. The registered names use the
        // library of lmknet-a because they share its graph.
        const std::string library = vision_test::library_for(std::string(c.model).rfind("lmknet", 0) == 0 ? c.model : "lmknet-a");
        QLumoContextTVM ctx(c.model, library, kDeviceCpu, 0);
        ASSERT_EQ(Initialize(h.handle, &ctx), c.rc);
        if (c.rc != kSuccess) {
            // A failed initialisation must not leave an input buffer behind.
            EXPECT_TRUE(detector<DanAttrTVM>(h.handle).inputBuffer.empty());
            continue;
        }
        std::vector<_QLumoPart> parts;
        IntAttributes ints;
        FloatAttributes floats;
        ASSERT_EQ(DetectInstancePartsAttribute(h.handle, grey.data(), kAttrWidth, kAttrHeight, kAttrWidth, kImageGray8, kAttrFace,
                                               parts, ints, floats),
                  kSuccess);
        EXPECT_EQ(ints.size(), c.ints);
        EXPECT_EQ(floats.size(), c.floats);
        if (c.ints) {
            const auto& p = detector<DanAttrTVM>(h.handle).taskOutputs[1].second[0].data;
            // Class 1 needs the strictly larger value, so a tie gives 0.
            EXPECT_EQ(ints[0], (std::pair<std::string, int>{"gender", p[1] > p[0] ? 1 : 0}));
        }
        // Without a landmark task the parts stay zero and are not eye-nose-mouth material.
        _QLumoENMParts enm;
        // Only attr-mask-only expects a float, so here that count tells that the model has no dan
        // task. The detection itself succeeded, hence kUnsupportedInput and not kPartsNotReady.
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), c.floats ? kUnsupportedInput : kSuccess);
    }
}

TEST(AttributeDecoders, SmileAgeAndArgMax) {
    // The mean of the second values, 0.8 and 0.1, would be 0.45, so a decoder that simply averages
    // them fails this check.
    const float smile[] = {0.2f, 0.8f, 0.9f, 0.1f};
    EXPECT_FLOAT_EQ(DecodeSmile(smile, 2, 2), 0.4f);
    // Three rows of three values, with the largest at positions 1, 1 and 0; the expected result is
    // the range from 20 to 30.
    const float age[] = {0.1f, 0.7f, 0.2f, /**/ 0.3f, 0.6f, 0.1f, /**/ 0.5f, 0.2f, 0.3f};
    EXPECT_EQ(DecodeAge10(age, 3, 3), (std::pair<float, float>{20, 30}));
    // Positions 1 and 2 tie and the first one wins. With a count of 1 only the 0.1 is seen, which
    // gives 0.
    const float ties[] = {0.1f, 0.4f, 0.4f, 0.2f};
    EXPECT_EQ(ArgMax(ties, 4), 1);
    EXPECT_EQ(ArgMax(ties, 1), 0);
}

}  // namespace
