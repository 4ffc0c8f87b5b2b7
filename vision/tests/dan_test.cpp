// The landmark detector: the face crop as network input, the mapping of designed network outputs
// back to the image, and whole runs on the landmark kernel libraries.
#include "dan.hpp"
#include "vision/image_ops.hpp"
#include "vision/qlumo.hpp"
#include "vision_fixture.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace qLumo;
using vision_test::detector;

// The real detector whose landmark outputs are replaced by designed ones, in crop pixels.
class DesignedDan : public DanTVM {
public:
    // Replaces just the network run, so the crop before it and the mapping after it are the real
    // code. Landmarks are stored as x, y pairs, scores one per part.
    qLumoResult RunNetwork() override {
        for (int i = 0; i < partCount; ++i) {
            landmarkBuffer[2 * i] = static_cast<float>(i);
            landmarkBuffer[2 * i + 1] = 1.5f * static_cast<float>(i);
            // Part 35 gets 35 / 70 = 0.5, the score the test looks for.
            scoreBuffer[i] = static_cast<float>(i) / 70;
        }
        // The crop is 112 pixels wide and high, so its centre is 56. These lines overwrite parts 0
        // and 1 and must follow the loop.
        landmarkBuffer[0] = landmarkBuffer[1] = 56;  // the crop centre
        landmarkBuffer[2] = 66;                      // 10 crop pixels right of it
        landmarkBuffer[3] = 56;
        return kSuccess;
    }
};

// Takes over a handle made elsewhere, so that DesignedDan can be used as well as the stock
// detector. Finalize is skipped for a null handle or a detector that never initialised.
struct DanHandle {
    explicit DanHandle(void* h) : handle(h) {}
    ~DanHandle() {
        if (handle && detector<QLumoBase>(handle).initialized) Finalize(handle);
        DisposeDanTVM(&handle);
    }
    void* handle;
};

constexpr int kDanWidth = 400, kDanHeight = 320;

TEST(DanTest, DesignedLandmarksMapFromTheCropToTheImage) {
    // The cast to the base class must happen before the pointer turns into void*, which no longer
    // knows the type it came from.
    DanHandle h(static_cast<QLumoBase*>(new DesignedDan));
    QLumoContextTVM ctx("lmknet-f", vision_test::library_for("lmknet-f"), kDeviceCpu, 0);
    ASSERT_EQ(Initialize(h.handle, &ctx), kSuccess);
    const auto grey = vision_test::textured_image(kDanWidth, kDanHeight, 1);

    struct Case {
        float angle;
        float x1, y1;  // where the point 10 crop pixels right of the centre lands
    };
    // The margins 0.4 + 0.4 and 0.3 + 0.5 widen the 100-pixel box to 180 both ways, so 10 crop
    // pixels become 10 x 180 / 112 = 16.07. Across, the centre is 200 + 50 = 250; down, the crop
    // runs from 120 to 300, so it is 210. A quarter turn with a positive angle moves the point up,
    // a negative one down.
    const Case cases[] = {{0, 250 + 16.07f, 210}, {1.5707964f, 250, 210 - 16.07f}, {-1.5707964f, 250, 210 + 16.07f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.angle);
        const _QLumoFaceBox face{200, 150, 100, 100, c.angle, 1, 2};
        // Starts with the wrong size to show that detection resizes the list to 70.
        std::vector<_QLumoPart> parts(3);
        ASSERT_EQ(DetectInstanceParts(h.handle, grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, parts),
                  kSuccess);
        ASSERT_EQ(parts.size(), 70u);
        EXPECT_NEAR(parts[0].x, 250, 1e-3);
        EXPECT_NEAR(parts[0].y, 210, 1e-3);
        EXPECT_NEAR(parts[1].x, c.x1, 0.01);
        EXPECT_NEAR(parts[1].y, c.y1, 0.01);
        EXPECT_FLOAT_EQ(parts[35].score, 0.5f);
        EXPECT_EQ(parts[35].flag, 0);

        // The network input is the widened, rotated crop scaled to -1 .. 1.
        std::vector<float> expected(112 * 112);
        _QLumoFaceBox crop;
        // Builds the same crop separately, with the margins behind the numbers above, as a
        // reference for what the detector fed to its network.
        ASSERT_EQ(CropRotated(grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, {0.4f, 0.4f, 0.3f, 0.5f},
                              expected.data(), 112, 112, 112, crop),
                  kSuccess);
        NormalizeSigned(expected.data(), 112, 112, 1);
        // Four bytes per float; the match must be exact, so cropping and scaling have to take the
        // same steps in the same order.
        EXPECT_EQ(std::memcmp(expected.data(), detector<DanTVM>(h.handle).networkInput, expected.size() * 4), 0);

        _QLumoENMParts enm;
        ASSERT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kSuccess);
        EXPECT_EQ(enm.rightEyeX, parts[68].x);
        EXPECT_EQ(enm.leftEyeY, parts[69].y);
        EXPECT_EQ(enm.noseX, parts[30].x);
        EXPECT_EQ(enm.mouthY, parts[62].y);
        // With 69 parts the conversion must refuse, although the detection before it succeeded.
        parts.pop_back();
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kInvalidParameter);
    }
}

// Real network output has no known right values, so this test checks ranges and that equal images
// give equal bytes.
TEST(DanTest, LandmarkLibrariesGiveStableLandmarks) {
    const auto grey = vision_test::textured_image(kDanWidth, kDanHeight, 1, 7);
    const _QLumoFaceBox face{170, 110, 90, 110, 0.2f};
    for (const char* model : {"lmknet-c", "lmknet-d", "lmknet-e", "lmknet-f"}) {
        SCOPED_TRACE(model);
        DanHandle h(CreateDanTVM());
        QLumoContextTVM ctx(model, vision_test::library_for(model), kDeviceCpu, 0);
        ASSERT_EQ(Initialize(h.handle, &ctx), kSuccess);
        // A missing entry or one of another type throws, which also fails the test.
        EXPECT_EQ(std::any_cast<int>(GetProperty(h.handle).values.at("keypoints")), 70);
        EXPECT_EQ(GetVersion(h.handle).kind, 2);
        std::vector<_QLumoPart> first, again;
        ASSERT_EQ(DetectInstanceParts(h.handle, grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, first),
                  kSuccess);
        ASSERT_EQ(first.size(), 70u);
        for (const auto& p : first) {
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
            EXPECT_GE(p.score, 0.0f);  // logistic scores
            EXPECT_LE(p.score, 1.0f);
            // Landmark-only models leave the flag at 0, and the conversion accepts their parts all
            // the same.
            EXPECT_EQ(p.flag, 0);
        }
        ASSERT_EQ(DetectInstanceParts(h.handle, grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, again),
                  kSuccess);
        EXPECT_EQ(std::memcmp(first.data(), again.data(), 70 * sizeof(_QLumoPart)), 0);

        // Padded rows give the same landmarks.
        const int stride = kDanWidth + 24;
        std::vector<uint8_t> padded(stride * kDanHeight, 0);
        // Rows are copied one by one, leaving 24 zero bytes after each. Code that took the width
        // for the stride would read row 1 from 24 bytes too early and give other landmarks.
        for (int y = 0; y < kDanHeight; ++y) std::memcpy(&padded[y * stride], &grey[y * kDanWidth], kDanWidth);
        ASSERT_EQ(DetectInstanceParts(h.handle, padded.data(), kDanWidth, kDanHeight, stride, kImageGray8, face, again),
                  kSuccess);
        EXPECT_EQ(std::memcmp(first.data(), again.data(), 70 * sizeof(_QLumoPart)), 0);
    }
}

// Follows one detector through three states: not initialised, initialised without a detection, and
// refused after a good detection.
TEST(DanTest, RefusedDetectionsLeaveZeroPartsAndNoEyeNoseMouth) {
    DanHandle h(CreateDanTVM());
    const auto grey = vision_test::textured_image(kDanWidth, kDanHeight, 1);
    const auto color = vision_test::textured_image(kDanWidth, kDanHeight, 3);
    const _QLumoFaceBox face{200, 150, 100, 100, 0};
    // The filled list shows the difference between refusals: before initialisation it is left
    // alone, later it is replaced by 70 zero parts.
    std::vector<_QLumoPart> parts(4, _QLumoPart{1, 2, 3, 4});
    _QLumoENMParts enm;
    EXPECT_EQ(DetectInstanceParts(h.handle, grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, parts),
              kNotInitialized);
    EXPECT_EQ(parts.size(), 4u);
    EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kNotInitialized);

    QLumoContextTVM ctx("lmknet-c", vision_test::library_for("lmknet-c"), kDeviceCpu, 0);
    ASSERT_EQ(Initialize(h.handle, &ctx), kSuccess);
    // Initialisation alone does not provide parts to convert, whatever list the caller passes in.
    EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kPartsNotReady);
    struct Case {
        const char* what;
        const uint8_t* image;
        int stride;
        qLumoImageType type;
        qLumoResult rc;
    };
    const Case cases[] = {
        {"colour into a grey model", color.data(), kDanWidth * 3, kImageColor24, kUnsupportedInput},
        {"null image", nullptr, kDanWidth, kImageGray8, kNullArgument},
        {"stride shorter than a row", grey.data(), kDanWidth - 1, kImageGray8, kInvalidParameter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A good detection before each case fills the parts and makes the conversion possible.
        // Without it, zeros and kPartsNotReady could be left over from the case before.
        ASSERT_EQ(DetectInstanceParts(h.handle, grey.data(), kDanWidth, kDanHeight, kDanWidth, kImageGray8, face, parts),
                  kSuccess);
        EXPECT_EQ(DetectInstanceParts(h.handle, c.image, kDanWidth, kDanHeight, c.stride, c.type, face, parts), c.rc);
        ASSERT_EQ(parts.size(), 70u);
        // No landmark of the earlier detection may remain, or a caller who ignores the result code
        // would use old positions.
        for (const auto& p : parts) EXPECT_TRUE(p.x == 0 && p.y == 0 && p.score == 0 && p.flag == 0);
        EXPECT_EQ(ConvertToEyeNoseMouse(h.handle, parts, enm), kPartsNotReady);
    }
}

// The image type comes from the meta text and has to fit the input channels of the network.
TEST(DanTest, ModelsWithoutAnImageTypeAreRefused) {
    // Registers the containers once per process; each reuses the graph and weights of lmknet-d
    // with other extra sections.
    static const bool registered = [] {
        ModelContainer c = vision_test::embedded_container("lmknet-d");
        c.extraSections = {"meta\nkind=1\n"};
        vision_test::register_container("dan-no-type", c);
        c.extraSections = {"meta\ntype=2\n"};  // colour crops into a one-channel input
        vision_test::register_container("dan-colour-type", c);
        c.extraSections = {"meta\n", "meta\ntype=1\n"};  // any section may carry the type
        vision_test::register_container("dan-type-in-second-section", c);
        return true;
    }();
    ASSERT_TRUE(registered);
    struct Case {
        const char* model;
        std::string library;
        qLumoResult rc;
    };
    // The third row pairs an unchanged model with a different kernel library, which must be
    // refused as well.
    const Case cases[] = {
        {"dan-no-type", vision_test::library_for("lmknet-d"), kUnsupportedModel},
        {"dan-colour-type", vision_test::library_for("lmknet-d"), kUnsupportedModel},
        {"lmknet-d", vision_test::detnet_library(), kUnsupportedModel},
        {"dan-type-in-second-section", vision_test::library_for("lmknet-d"), kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        DanHandle h(CreateDanTVM());
        QLumoContextTVM ctx(c.model, c.library, kDeviceCpu, 0);
        // Goes on after a mismatch, so the buffer check below runs for refused models too.
        EXPECT_EQ(Initialize(h.handle, &ctx), c.rc);
        // Landmark storage exists exactly when initialisation succeeded.
        EXPECT_EQ(detector<DanTVM>(h.handle).landmarkBuffer.empty(), c.rc != kSuccess);
    }
}

}  // namespace
