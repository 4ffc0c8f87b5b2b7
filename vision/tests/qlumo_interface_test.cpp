// The exported functions: initialisation bookkeeping, refusals before any work, the parameter
// map, the context check and the pure helpers.
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qLumo;
using vision_test::detector;

// Tests the functions that work on opaque handles, along with the parameter map and the context
// they take. A handle is created, initialised with a context, finalised and disposed, and the
// lifecycle tests walk that order for each detector in a table: calls before initialisation,
// repeated calls, and failed attempts followed by a good one. State kept between calls sits behind
// the handle, and a few checks look into it through the fixture. The parameter, context and
// rectangle tests need no handle.
TEST(QLumoParams, UpdateIsAllOrNothingAndKeepsTypes) {
    QLumoParams p;
    p.values["a"] = 1.5f;
    p.values["b"] = 2;
    QLumoParams change;
    change.values["b"] = 3;
    change.values["c"] = 0.25f;
    change.values["a"] = 7;  // float to int: refused whatever came before it
    // With 23 keys in the change, the position of the bad one in the iteration must not matter:
    // all types have to be checked before the first value is written, or b or a new key would
    // already be changed.
    for (int i = 0; i < 20; ++i) change.values["new" + std::to_string(i)] = i;
    EXPECT_EQ(p.Update(change), kInvalidParameter);
    EXPECT_EQ(p.values.size(), 2u);
    EXPECT_EQ(std::any_cast<int>(p.values["b"]), 2);
    EXPECT_EQ(std::any_cast<float>(p.values["a"]), 1.5f);

    change.values["a"] = 9.0f;
    EXPECT_EQ(p.Update(change), kSuccess);
    // Two old keys plus c and the twenty new ones; a key not yet present has no type to match.
    EXPECT_EQ(p.values.size(), 23u);
    EXPECT_EQ(std::any_cast<float>(p.values["a"]), 9.0f);
    EXPECT_EQ(std::any_cast<int>(p.values["b"]), 3);
    EXPECT_EQ(p.Update(QLumoParams{}), kSuccess);

    QLumoParams empty_value;
    empty_value.values["e"] = std::any{};
    EXPECT_EQ(empty_value.Update(change), kSuccess);
    QLumoParams typed;
    typed.values["e"] = 1;
    EXPECT_EQ(empty_value.Update(typed), kInvalidParameter);  // an empty value counts as its own type
}

TEST(QLumoParams, SummaryAndTypedHelpers) {
    QLumoParams p;
    EXPECT_EQ(p.GetKeyTypesSummary(), "");
    p.values["k"] = 1;
    EXPECT_EQ(p.GetKeyTypesSummary(), std::string("k: ") + typeid(int).name() + "\n");
    p.values.clear();
    p.values["f"] = 2.0f;
    EXPECT_EQ(p.GetKeyTypesSummary(), std::string("f: ") + typeid(float).name() + "\n");

    float v = -1;
    EXPECT_EQ(GetFloatParam(p, "f", nullptr), kNullArgument);
    EXPECT_EQ(GetFloatParam(p, "missing", &v), kInvalidParameter);
    EXPECT_EQ(GetFloatParam(p, "f", &v), kSuccess);
    EXPECT_EQ(v, 2.0f);
    EXPECT_EQ(SetIntParam(p, "f", 3), kInvalidParameter);
    EXPECT_EQ(SetFloatParam(p, "f", 4.0f), kSuccess);
    // A missing key is created, whereas a present one must keep its type.
    EXPECT_EQ(SetIntParam(p, "i", 3), kSuccess);
    EXPECT_EQ(GetFloatParam(p, "i", &v), kInvalidParameter);
    // The refused read leaves the output as the last good read set it; the 4.0 stored since was
    // not read back.
    EXPECT_EQ(v, 2.0f);
}

TEST(QLumoContextTVM, CheckTable) {
    struct Case {
        int32_t type, id;
        qLumoResult rc;
    };
    // The id rule depends on the type: type 1 refuses id 1 but takes 0 and -1, while types 2 and 4
    // take the higher ids shown.
    const Case cases[] = {{1, 0, kSuccess}, {1, 1, kInvalidParameter}, {1, -1, kSuccess}, {2, 3, kSuccess},
                          {4, 9, kSuccess}, {3, 0, kUnsupportedDevice}, {0, 0, kUnsupportedDevice}};
    for (const Case& c : cases) {
        const QLumoContextTVM ctx("detnet", "x.so", static_cast<qLumoDeviceType>(c.type), c.id);
        EXPECT_EQ(ctx.Check(), c.rc) << c.type << "/" << c.id;
        // Code 2 with 32 bits and one lane is DLPack's plain float, which the context holds
        // without the caller naming it.
        EXPECT_EQ(ctx.typeCode, 2);
        EXPECT_EQ(ctx.typeBits, 32);
        EXPECT_EQ(ctx.typeLanes, 1);
    }
    QLumoContextTVM copy(QLumoContextTVM("m", "p", kDeviceGpu, 2));
    EXPECT_EQ(copy.modelName, "m");
    EXPECT_EQ(copy.deviceId, 2);
}

TEST(ConvertRect2FaceBox, CornerAndSizes) {
    // The values are read as left, right, top, bottom: width is 30 - 10 = 20 and height 45 - 5 =
    // 40.
    const _QLumoFaceBox b = ConvertRect2FaceBox({10, 30, 5, 45});
    EXPECT_EQ(b.x, 10);
    EXPECT_EQ(b.y, 5);
    EXPECT_EQ(b.width, 20);
    EXPECT_EQ(b.height, 40);
    EXPECT_EQ(b.angle, 0);
    EXPECT_EQ(b.extra0, 0u);
    // The edges are not sorted, so reversed ones give negative sizes.
    const _QLumoFaceBox reversed = ConvertRect2FaceBox({30, 10, 45, 5});
    EXPECT_EQ(reversed.width, -20);
    EXPECT_EQ(reversed.height, -40);
}

struct Kind {
    const char* name;
    void* (*create)();
    void (*dispose)(void**);
    const char* model;
    // The value GetVersion reports: 1 for the object detector, 2 for both part detectors. The
    // tests use it to choose the calls that fit a handle.
    int32_t kind;
};
const Kind kKinds[] = {
    {"SodTVM", CreateSodTVM, DisposeSodTVM, "detnet", 1},
    {"DanTVM", CreateDanTVM, DisposeDanTVM, "lmknet-d", 2},
    {"DanAttrTVM", CreateDanAttrTVM, DisposeDanAttrTVM, "lmknet-b", 2},
};

TEST(QLumoLifecycle, CallsOnHandlesThatAreNotInitialisedTouchNothing) {
    const std::vector<uint8_t> image(64 * 64 * 3, 100);
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        void* h = k.create();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(Finalize(h), kNotInitialized);
        EXPECT_EQ(GetVersion(h).kind, k.kind);
        EXPECT_EQ(GetVersion(h).minor, 0);
        // The outputs start with recognisable contents, so a call that cleared or resized them
        // before refusing would be noticed.
        std::vector<_QLumoPart> parts(3, _QLumoPart{1, 1, 1, 1});
        std::vector<_QLumoObject> objects(2);
        std::vector<std::pair<std::string, int>> ints(1);
        std::vector<std::pair<std::string, float>> floats(1);
        _QLumoENMParts enm{9, 9, 9, 9, 9, 9, 9, 9};
        const _QLumoFaceBox face{10, 10, 20, 20, 0};
        if (k.kind == 1) {
            EXPECT_EQ(DetectObject(h, image.data(), 64, 64, 192, kImageColor24, objects), kNotInitialized);
        } else {
            EXPECT_EQ(DetectInstanceParts(h, image.data(), 64, 64, 64, kImageGray8, face, parts), kNotInitialized);
            EXPECT_EQ(ConvertToEyeNoseMouse(h, parts, enm), kNotInitialized);
        }
        // Kind 2 covers both part detectors, so the attribute call is chosen by name.
        if (std::string(k.name) == "DanAttrTVM") {
            EXPECT_EQ(DetectInstancePartsAttribute(h, image.data(), 64, 64, 64, kImageGray8, face, parts, ints, floats),
                      kNotInitialized);
        }
        EXPECT_EQ(parts.size(), 3u);
        EXPECT_EQ(parts[0].flag, 1);
        EXPECT_EQ(objects.size(), 2u);
        EXPECT_EQ(ints.size(), 1u);
        EXPECT_EQ(enm.noseX, 9);
        // Parameters and properties work before initialisation.
        QLumoParams p;
        p.values["x"] = 1;
        EXPECT_EQ(SetParams(h, p), kSuccess);
        EXPECT_EQ(GetParams(h).values.count("x"), 1u);
        EXPECT_TRUE(GetProperty(h).values.empty());
        k.dispose(&h);
        EXPECT_EQ(h, nullptr);
        k.dispose(&h);  // a null handle variable is accepted
        EXPECT_EQ(h, nullptr);
    }
}

TEST(QLumoLifecycle, InitialiseTwiceFinaliseTwiceAndAgain) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        void* h = k.create();
        QLumoContextTVM ctx(k.model, vision_test::library_for(k.model), kDeviceCpu, 0);
        EXPECT_EQ(Initialize(h, nullptr), kNullArgument);
        ASSERT_EQ(Initialize(h, &ctx), kSuccess);
        // Kept to show that the refused second call does not replace the input buffer.
        const auto* input = detector<QLumoBase>(h).networkInput;
        EXPECT_EQ(Initialize(h, &ctx), kAlreadyInitialized);
        EXPECT_EQ(detector<QLumoBase>(h).networkInput, input);  // the first initialisation is intact
        EXPECT_EQ(Finalize(h), kSuccess);
        EXPECT_EQ(Finalize(h), kNotInitialized);
        ASSERT_EQ(Initialize(h, &ctx), kSuccess);
        EXPECT_EQ(Finalize(h), kSuccess);
        k.dispose(&h);
    }
}

TEST(QLumoLifecycle, RuntimeErrorsBecomeResultCodes) {
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        void* h = k.create();
        // The runtime cannot load the file, or serves no GPU: both raise inside the runtime.
        QLumoContextTVM missing(k.model, "/nonexistent/lib.so", kDeviceCpu, 0);
        // The same handle is used for all attempts: a failure must leave it uninitialised, or the
        // next call would return kAlreadyInitialized.
        EXPECT_EQ(Initialize(h, &missing), kRuntimeError);
        QLumoContextTVM gpu(k.model, vision_test::library_for(k.model), kDeviceGpu, 0);
        EXPECT_EQ(Initialize(h, &gpu), kRuntimeError);
        // Both the id and the path are wrong here; kInvalidParameter in place of kRuntimeError
        // shows which check comes first.
        QLumoContextTVM cpu1(k.model, "/nonexistent/lib.so", kDeviceCpu, 1);
        EXPECT_EQ(Initialize(h, &cpu1), kInvalidParameter);  // refused before any file is touched
        QLumoContextTVM half(k.model, vision_test::library_for(k.model), kDeviceCpu, 0);
        half.typeBits = 16;  // the detectors write float inputs
        EXPECT_EQ(Initialize(h, &half), kUnsupportedInput);
        EXPECT_FALSE(detector<QLumoBase>(h).initialized);
        QLumoContextTVM good(k.model, vision_test::library_for(k.model), kDeviceCpu, 0);
        // Success on the same handle shows that the four failures left nothing behind that blocks
        // a later start.
        EXPECT_EQ(Initialize(h, &good), kSuccess);
        EXPECT_EQ(Finalize(h), kSuccess);
        k.dispose(&h);
    }
}

}  // namespace
