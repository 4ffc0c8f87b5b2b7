// The SSD configuration section, prior boxes, box decoding and suppression of the face detector.
#include "models_tools/detnet_sections.hpp"
#include "ssd_config.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace qLumo::sod_;
namespace tools = vaxo::models::tools;

bool load(sodconv& c, const std::string& section) {
    return c.Load(reinterpret_cast<const uint8_t*>(section.data()), section.size());
}

// Takes the section by value, so the caller's good copy stays intact. T sets how many bytes are
// overwritten, and memcpy copes with odd offsets such as 29 and 31. The offset is not checked:
// offset + sizeof(T) must lie within the section.
template <typename T>
std::string with(std::string section, size_t offset, T value) {
    std::memcpy(section.data() + offset, &value, sizeof value);
    return section;
}

// The label comes before the score in NormalizedBox but after it in the parameters here. The area
// is filled in separately, since the initialiser list would leave it zero.
NormalizedBox box(float xmin, float ymin, float xmax, float ymax, float score = 0, int32_t label = 0) {
    NormalizedBox b{xmin, ymin, xmax, ymax, label, score};
    b.size = bbox_util::BoxSize(b);
    return b;
}

TEST(SsdConfig, ShippedSectionGivesTheDetectorsPriors) {
    sodconv c;
    const std::string section = tools::detnet_ssd_config_section();
    ASSERT_EQ(section.size(), 192u);
    ASSERT_TRUE(load(c, section));
    EXPECT_EQ(c.priors.size(), 6418u);
    int classes = 0;
    c.GetNumClasses(classes);
    EXPECT_EQ(classes, 5);
    EXPECT_EQ(c.input->width, 288);
    EXPECT_EQ(c.input->height, 288);
    EXPECT_FLOAT_EQ(c.detection->nmsThreshold, 0.45f);
    EXPECT_EQ(c.detection->topK, 400);
    EXPECT_TRUE(c.means.empty());
    EXPECT_EQ(c.variances, (std::array<float, 4>{0.1f, 0.1f, 0.2f, 0.2f}));
    EXPECT_EQ(c.classThresholds, std::vector<float>(5, 0.5f));

    // Cell (0, 0) of the first layer, centre (4, 4): the 20 x 20 box, the box of side sqrt(800)
    // and the ratio-0.5 box, all clipped to the input.
    const NormalizedBox& first = c.priors[0];
    EXPECT_FLOAT_EQ(first.xmin, 0);
    EXPECT_FLOAT_EQ(first.ymin, 0);
    // The box runs from 4 - 10 = -6 to 4 + 10 = 14, so the left edge clips to 0 and the right edge
    // is 14 / 288 = 0.0486111.
    EXPECT_NEAR(first.xmax, 0.0486111, 1e-6);
    EXPECT_NEAR(first.ymax, 0.0486111, 1e-6);
    EXPECT_NEAR(first.size, 20.0 * 20 / (288 * 288), 1e-7);  // the area before clipping
    EXPECT_NEAR(c.priors[1].xmax, 0.0629935, 1e-6);
    // Ratio 0.5 narrows the width to 20 * sqrt(0.5) = 14.14 and stretches the height to 20 /
    // sqrt(0.5) = 28.28; half of each is added to the centre.
    EXPECT_NEAR(c.priors[2].xmax, (4 + 7.0710678) / 288, 1e-6);
    EXPECT_NEAR(c.priors[2].ymax, (4 + 14.142136) / 288, 1e-6);
    EXPECT_EQ(c.priors[2].xmin, 0);
}

TEST(SsdConfig, DamagedSectionsAreRefused) {
    const std::string good = tools::detnet_ssd_config_section();
    struct Case {
        const char* what;
        std::string section;
    };
    // Each row starts from the good section and damages one field at its byte offset. The last row
    // also cuts the data after the layer count, so that a count of zero agrees with the length and
    // is refused for itself.
    const Case cases[] = {
        {"empty", ""},
        {"unknown version", with<uint32_t>(good, 0, 0x40000)},
        {"one class", with<int16_t>(good, 10, 1)},
        {"code type 3", with<int16_t>(good, 12, 3)},
        {"locations per class", with<uint8_t>(good, 16, 0)},
        {"negative layer count", with<int16_t>(good, 29, -1)},
        {"prior count that does not add up", with<int16_t>(good, 31, 3887)},
        {"negative ratio count", with<int16_t>(good, 37, -2)},
        {"mean count other than the channels", with<uint8_t>(good, 191, 2)},
        {"no layers", with<int16_t>(good.substr(0, 31), 29, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sodconv conf;
        EXPECT_FALSE(load(conf, c.section));
        EXPECT_FALSE(conf.initialized);
    }
}

TEST(SsdConfig, TailsOfTheOtherVersions) {
    const std::string good = tools::detnet_ssd_config_section();
    // Leaves out the last byte, the mean count at offset 191, so that each version below can add
    // its own tail.
    const std::string layers = good.substr(0, 191);
    auto f32 = [](float v) { return std::string(reinterpret_cast<const char*>(&v), 4); };

    sodconv v0;  // no mean byte; three channels get the fixed means
    ASSERT_TRUE(load(v0, with<uint32_t>(layers, 0, 0)));
    EXPECT_EQ(v0.means, (std::vector<float>{104, 117, 123}));

    sodconv v1;
    ASSERT_TRUE(load(v1, with<uint32_t>(layers, 0, 1) + '\x03' + f32(1) + f32(2) + f32(3)));
    EXPECT_EQ(v1.means, (std::vector<float>{1, 2, 3}));

    sodconv skipped;  // 0x10000: a u16 count of u16 values after the means, then bytes that are ignored
    // The explicit length of 10 is needed because the text contains zero bytes, at which a plain
    // string constructor would stop. It holds the count 2, the values 5 and 6, and four trailing
    // bytes.
    ASSERT_TRUE(load(skipped, with<uint32_t>(layers, 0, 0x10000) + '\0' + std::string("\x02\0\x05\0\x06\0junk", 10)));
    EXPECT_EQ(skipped.priors.size(), 6418u);

    sodconv v3;
    // This version has no count before its values: two signed 16-bit numbers follow the means, low
    // byte first, so fe ff reads as -2.
    ASSERT_TRUE(load(v3, with<uint32_t>(layers, 0, 0x30000) + '\0' + std::string("\x07\0\xfe\xff", 4)));
    EXPECT_TRUE(v3.hasVersion3Values);
    EXPECT_EQ(v3.version3Values[0], 7);
    EXPECT_EQ(v3.version3Values[1], -2);
}

TEST(BoxUtil, DecodeClipAndOverlap) {
    const NormalizedBox prior = box(0.2f, 0.3f, 0.4f, 0.7f);
    const std::array<float, 4> e{0.1f, 0.1f, 0.2f, 0.2f};
    const float zero[4] = {0, 0, 0, 0};
    const NormalizedBox same = bbox_util::DecodeBox(prior, e, 2, zero);
    EXPECT_FLOAT_EQ(same.xmin, 0.2f);
    EXPECT_FLOAT_EQ(same.ymax, 0.7f);

    // The size offset is multiplied by its variance 0.2 and then passed through exp, so log(2) /
    // 0.2 gives a factor of exactly 2: the width goes from 0.2 to 0.4, and the height stays at
    // 0.4.
    const float t[4] = {1, -2, std::log(2.0f) / 0.2f, 0};
    const NormalizedBox moved = bbox_util::DecodeBox(prior, e, 2, t);
    // Centre (0.3, 0.5) moves by 0.1 x width and -0.2 x height; the width doubles.
    EXPECT_NEAR(moved.xmin, 0.32f - 0.2f, 1e-6);
    EXPECT_NEAR(moved.xmax, 0.32f + 0.2f, 1e-6);
    EXPECT_NEAR(moved.ymin, 0.42f - 0.2f, 1e-6);
    EXPECT_NEAR(moved.size, 0.4f * 0.4f, 1e-6);

    // Code type 1 adds variance times offset to each corner without scaling by the prior's size:
    // 0.2 + 0.1 * 1 = 0.3 for xmin and 0.4 - 0.2 * 1 = 0.2 for xmax. The result is not clipped, so
    // ymax may reach 1.1.
    const float corner_t[4] = {1, 1, -1, 2};
    const NormalizedBox corner = bbox_util::DecodeBox(prior, e, 1, corner_t);
    EXPECT_FLOAT_EQ(corner.xmin, 0.3f);
    EXPECT_FLOAT_EQ(corner.ymin, 0.4f);
    EXPECT_FLOAT_EQ(corner.xmax, 0.2f);
    EXPECT_FLOAT_EQ(corner.ymax, 1.1f);
    EXPECT_EQ(corner.size, 0);  // inverted

    NormalizedBox outside = box(-0.5f, 0.5f, 0.5f, 1.5f);
    bbox_util::ClipBox(outside);
    EXPECT_EQ(outside.xmin, 0);
    EXPECT_EQ(outside.ymax, 1);
    EXPECT_FLOAT_EQ(outside.size, 1.0f);  // keeps the area it had before clamping

    // The boxes share 0.1 * 0.2 = 0.02 and together cover 0.04 + 0.04 - 0.02 = 0.06, hence 1/3.
    EXPECT_FLOAT_EQ(bbox_util::JaccardOverlap(box(0, 0, 0.2f, 0.2f), box(0.1f, 0, 0.3f, 0.2f)), 1.0f / 3);
    EXPECT_EQ(bbox_util::JaccardOverlap(box(0, 0, 0.2f, 0.2f), box(0.2f, 0, 0.4f, 0.2f)), 0);  // touching
    EXPECT_EQ(bbox_util::JaccardOverlap(box(0, 0, 0.1f, 0.1f), box(0.5f, 0.5f, 0.6f, 0.6f)), 0);
}

TEST(BoxUtil, NmsKeepsTheBestAndTheFirstOfEqualScores) {
    // b overlaps a by exactly 1/3; the threshold 1/3 removes it.
    const NormalizedBox a = box(0, 0, 0.2f, 0.2f, 0.9f), b = box(0.1f, 0, 0.3f, 0.2f, 0.8f);
    // The threshold is taken from the function itself, so the test meets exact equality whatever
    // the rounding of 1/3. The next float above it keeps both boxes, which fixes the rule as:
    // remove when the overlap is at least the threshold.
    const float third = bbox_util::JaccardOverlap(a, b);
    // The weaker box comes first, so the result depends on ordering by score and not on list
    // order.
    std::vector<NormalizedBox> list{b, a};
    bbox_util::ApplyNms(list, third);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].score, 0.9f);

    list = {b, a};
    bbox_util::ApplyNms(list, std::nextafter(third, 1.0f));
    EXPECT_EQ(list.size(), 2u);

    // These two overlap by 0.038 / 0.042, about 0.9, and have the same score, so list order
    // decides and label 1 survives. The zero-area box is dropped although its score is the
    // highest.
    NormalizedBox first = box(0, 0, 0.2f, 0.2f, 0.5f, 1), second = box(0.01f, 0, 0.21f, 0.2f, 0.5f, 2);
    NormalizedBox empty = box(0.5f, 0.5f, 0.5f, 0.5f, 0.99f);
    list = {first, empty, second};
    bbox_util::ApplyNms(list, 0.45f);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].label, 1);
}

// Loads the shipped section and lowers the face thresholds from its 0.5 to 0.35, with all-zero
// outputs sized for 6418 priors. A test then sets just the few scores and offsets it needs.
class ShippedConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(load(config, tools::detnet_ssd_config_section()));
        for (int i = 1; i < 5; ++i) ASSERT_TRUE(config.SetClassThreshold(i, 0.35f));
        confidences.assign(6418 * 5, 0.0f);
        locations.assign(6418 * 4, 0.0f);
    }
    void score(size_t prior, int cls, float v) { confidences[prior * 5 + cls] = v; }
    std::vector<NormalizedBox> decode() {
        // Begins with a leftover box to show that DecodeDetections replaces the contents of its
        // output: the exact sizes checked by the callers would be one too high otherwise.
        std::vector<NormalizedBox> out{box(9, 9, 9, 9)};
        EXPECT_TRUE(config.DecodeDetections(confidences.data(), confidences.size(), locations.data(), locations.size(), out));
        return out;
    }
    sodconv config;
    std::vector<float> confidences, locations;
};

TEST_F(ShippedConfig, ThresholdsAreStrictAndClassesInOrder) {
    const size_t p = 6000, q = 6060;  // priors of the third layer, 32 input pixels apart
    score(p, 3, 0.35f);               // equal to the threshold: not reported
    // The smallest float above 0.35 is enough to be reported, while 0.35 itself in class 3 is not.
    score(p, 2, std::nextafter(0.35f, 1.0f));
    score(q, 2, 0.9f);
    score(p, 0, 0.99f);  // background is never reported
    locations[4 * q] = 0.5f;
    const auto out = decode();
    // Within the class the results are ordered by score, so q with 0.9 comes before p despite its
    // higher index.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].label, 2);
    EXPECT_EQ(out[0].score, 0.9f);
    EXPECT_EQ(out[1].label, 2);
    const NormalizedBox& prior = config.priors[q];
    // An x offset of 0.5 times the variance 0.1 moves the box by 0.05 of its own width.
    EXPECT_NEAR(out[0].xmin, prior.xmin + 0.05f * (prior.xmax - prior.xmin), 1e-6);

    EXPECT_FALSE(config.SetClassThreshold(0, 0.1f));
    EXPECT_FALSE(config.SetClassThreshold(5, 0.1f));
}

TEST_F(ShippedConfig, OutputSizesMustMatchThePriors) {
    std::vector<NormalizedBox> out{box(0, 0, 1, 1)};
    // Five scores fewer is one prior too short, and four locations more in the call below is one
    // prior too long. The refused call still empties the output.
    EXPECT_FALSE(config.DecodeDetections(confidences.data(), confidences.size() - 5, locations.data(), locations.size(), out));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(config.DecodeDetections(confidences.data(), confidences.size(), locations.data(), locations.size() + 4, out));
    sodconv unloaded;
    EXPECT_FALSE(unloaded.DecodeDetections(confidences.data(), confidences.size(), locations.data(), locations.size(), out));
}

TEST_F(ShippedConfig, SuppressionAcrossFaceClassesKeepsTheBest) {
    // The same prior scores in two face classes: each class keeps it, the cross-class pass keeps one.
    score(100, 1, 0.6f);
    score(100, 4, 0.8f);
    score(3000, 2, 0.7f);  // elsewhere in the image
    const auto decoded = decode();
    ASSERT_EQ(decoded.size(), 3u);
    std::vector<NormalizedBox> out{box(0, 0, 0.1f, 0.1f, 0.1f, 7)};
    ASSERT_TRUE(config.SuppressAcrossClasses(decoded, {1, 2, 3, 4}, 0, out));
    // One existing entry plus two survivors: unlike DecodeDetections, this pass appends. Label 4
    // with 0.8 beats label 1 with 0.6 on the shared prior and precedes label 2 with 0.7.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].label, 7);  // kept ahead of the survivors
    EXPECT_EQ(out[1].label, 4);
    EXPECT_EQ(out[2].label, 2);

    std::vector<NormalizedBox> untouched{box(0, 0, 1, 1)};
    // An empty class list and a list of six entries are both refused, and the output keeps its one
    // box.
    EXPECT_FALSE(config.SuppressAcrossClasses(decoded, {}, 0, untouched));
    EXPECT_FALSE(config.SuppressAcrossClasses(decoded, {1, 2, 3, 4, 1, 2}, 0, untouched));
    EXPECT_EQ(untouched.size(), 1u);
    // Classes outside the list pass through without suppression.
    out.clear();
    // Labels 1 and 4 share a prior, but neither is listed, so both remain; label 2 is listed and
    // has no rival, which makes three.
    ASSERT_TRUE(config.SuppressAcrossClasses(decoded, {2, 3}, 0, out));
    EXPECT_EQ(out.size(), 3u);
}

}  // namespace
