// Trained landmark weights: a well-formed file replaces exactly the parameters of the landmark
// path of the networks it was made for (lmknet-a's path in lmknet-a and lmknet-b, lmknet-c's own
// in lmknet-c), and each multitask network's own mask head when the file carries them; the other
// heads keep their start values, and every malformed or mismatched file is refused before
// anything is used.
#include "lmknet_fixture.hpp"
#include "models_tools/lmknet_trained.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

using namespace lmknet_test;
namespace tools = vaxo::models::tools;

void put_u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// The landmark path's parameters: p0 .. p90, the stem, fourteen blocks, the widening layer, the
// dense layer and the point offsets; with the score head's block, widening and dense layer on the
// same trunk, p0 .. p100.
constexpr size_t kLandmarkArrays = 91, kWithScoreHead = 101;
// lmknet-a's mask head (three blocks, widening and dense layer: p101 .. p122 of lmknet-a), then
// lmknet-b's (one block: p101 .. p110 of lmknet-b).
constexpr size_t kAMaskArrays = 22, kBMaskArrays = 10, kWithMaskHeads = kWithScoreHead + kAMaskArrays + kBMaskArrays;

// The first `arrays` parameters of a network, each array filled with its index plus `base`.
std::string weight_file(float base, LmknetVariant v = LmknetVariant::A, size_t arrays = kLandmarkArrays) {
    const auto& m = model(v);
    std::string s = "LNW1";
    put_u32(s, static_cast<uint32_t>(arrays));
    const auto params = tools::make_lmknet_params(m, 1);
    for (size_t i = 0; i < arrays; ++i) {
        const auto& a = params[i];
        put_u32(s, static_cast<uint32_t>(a.shape.size()));
        for (int64_t d : a.shape) put_u32(s, static_cast<uint32_t>(d));
        const std::vector<float> values(a.bytes.size() / 4, base + static_cast<float>(i));
        s.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    }
    return s;
}

// lmknet-a's trunk with its score head and both mask heads, array i filled with `base` + i; when
// `b_mask_bias` is given, lmknet-b's dense layer is zero weights and that bias.
std::string weight_file_with_mask_heads(float base, std::vector<float> b_mask_bias = {}) {
    std::string s = weight_file(base, LmknetVariant::A, kWithScoreHead + kAMaskArrays);
    s.replace(4, 4, std::string(4, '\0'));
    const uint32_t count = kWithMaskHeads;
    std::memcpy(s.data() + 4, &count, 4);
    const auto b = tools::make_lmknet_params(model(LmknetVariant::B), 1);
    for (size_t i = kWithScoreHead; i < kWithScoreHead + kBMaskArrays; ++i) {
        put_u32(s, static_cast<uint32_t>(b[i].shape.size()));
        for (int64_t d : b[i].shape) put_u32(s, static_cast<uint32_t>(d));
        std::vector<float> values(b[i].bytes.size() / 4, base + static_cast<float>(i + kAMaskArrays));
        if (!b_mask_bias.empty() && i + 2 == kWithScoreHead + kBMaskArrays) std::fill(values.begin(), values.end(), 0.0f);
        if (!b_mask_bias.empty() && i + 1 == kWithScoreHead + kBMaskArrays) values = b_mask_bias;
        s.append(reinterpret_cast<const char*>(values.data()), values.size() * 4);
    }
    return s;
}

std::vector<vaxo::models::runtime::NamedArray> started(LmknetVariant v) {
    auto params = tools::make_lmknet_params(model(v), 1);
    tools::start_heads_from_average_face(model(v), params);
    return params;
}

TEST(LmknetTrainedWeights, ReplaceTheLandmarkPathOfTheNetworksItWasMadeFor) {
    struct Case {
        LmknetVariant made_for, network;
        size_t arrays;
    } cases[] = {
        {LmknetVariant::A, LmknetVariant::A, kLandmarkArrays},
        {LmknetVariant::A, LmknetVariant::B, kLandmarkArrays},
        {LmknetVariant::C, LmknetVariant::C, kLandmarkArrays},
        {LmknetVariant::A, LmknetVariant::A, kWithScoreHead},
        {LmknetVariant::A, LmknetVariant::D, kWithScoreHead},
        {LmknetVariant::C, LmknetVariant::C, kWithScoreHead},
    };
    for (const Case& c : cases) {
        const LmknetVariant v = c.network;
        SCOPED_TRACE(std::string("lmknet-") + tools::lmknet_letter(c.made_for) + "'s " + std::to_string(c.arrays) +
                     " arrays in lmknet-" + tools::lmknet_letter(v));
        const auto trained = tools::parse_trained_lmknet(weight_file(0.5f, c.made_for, c.arrays));
        ASSERT_EQ(trained.size(), c.arrays);
        EXPECT_EQ(trained[kLandmarkArrays - 1].shape, (Shape{70, 2}));
        const auto before = params_by_name(started(v));
        auto params = started(v);
        tools::apply_trained_landmarks(model(v), trained, params);
        const auto after = params_by_name(params);
        for (const auto& [name, values] : after) {
            const int index = std::stoi(name.substr(1));
            if (index < static_cast<int>(c.arrays)) {
                EXPECT_EQ(values.front(), 0.5f + static_cast<float>(index)) << name;
                EXPECT_EQ(values.back(), 0.5f + static_cast<float>(index)) << name;
            } else {
                EXPECT_EQ(values, before.at(name)) << name << " is not in the file";
            }
        }
        // The points follow the trained path: zero weights leave the last biases plus the offsets.
        auto zeroed = after;
        for (const auto& op : model(v).ops) {
            const auto& node = model(v).graph.nodes[op.node];
            const size_t weight = op.role == tools::LmknetRole::ResidualProjection ? 2 : 1;
            if (node.inputs.size() > weight + 1) {
                auto& w = zeroed.at(model(v).graph.nodes[node.inputs[weight].node].name);
                std::fill(w.begin(), w.end(), 0.0f);
            }
        }
        const auto heads = run_plan(v, as_arrays(model(v), zeroed), seeded_floats(112 * 112, 3), 2);
        EXPECT_EQ(heads[0][0], 0.5f + 89 + (0.5f + 90));
    }
}

// A file of lmknet-a's trunk with both mask heads: lmknet-a takes the first, lmknet-b the second,
// and the networks without a mask head take the landmark path and score head alone.
TEST(LmknetTrainedWeights, MaskHeadsGoToTheirOwnNetworks) {
    const auto trained = tools::parse_trained_lmknet(weight_file_with_mask_heads(0.5f));
    ASSERT_EQ(trained.size(), kWithMaskHeads);
    struct Case {
        LmknetVariant network;
        size_t skipped;  // the file's arrays passed over before this network's mask head
    } cases[] = {{LmknetVariant::A, 0}, {LmknetVariant::B, kAMaskArrays}, {LmknetVariant::D, 0}, {LmknetVariant::F, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("lmknet-") + tools::lmknet_letter(c.network));
        auto params = started(c.network);
        tools::apply_trained_landmarks(model(c.network), trained, params);
        const auto after = params_by_name(params);
        for (const auto& [name, values] : after) {
            const size_t index = std::stoul(name.substr(1));
            const float expected = 0.5f + static_cast<float>(index < kWithScoreHead ? index : index + c.skipped);
            EXPECT_EQ(values.front(), expected) << name;
            EXPECT_EQ(values.back(), expected) << name;
        }
    }
    // lmknet-b's mask class follows its trained dense layer.
    auto params = started(LmknetVariant::B);
    tools::apply_trained_landmarks(model(LmknetVariant::B),
                                   tools::parse_trained_lmknet(weight_file_with_mask_heads(0.0f, {-3.0f, 3.0f})),
                                   params);
    const auto heads = run_plan(LmknetVariant::B, params, seeded_floats(112 * 112, 3), 2);
    ASSERT_EQ(heads.size(), 3u);
    EXPECT_NEAR(heads[2][1], 1.0f / (1.0f + std::exp(-6.0f)), 1e-5f);
}

TEST(LmknetTrainedWeights, MalformedFilesAreRefused) {
    const std::string good = weight_file(0);
    std::string huge = good.substr(0, 8);
    put_u32(huge, 2);
    put_u32(huge, 0xffffffffu);  // an array claiming sixteen billion billion values
    put_u32(huge, 0xffffffffu);
    std::string deep = good.substr(0, 8);
    put_u32(deep, 5);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"bad magic", "DNW1" + good.substr(4)},
        {"cut in the last array", good.substr(0, good.size() - 1)},
        {"cut in an array's shape", good.substr(0, 14)},
        {"bytes after the last array", good + "x"},
        {"array larger than the file", huge},
        {"array of rank five", deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(tools::parse_trained_lmknet(c.bytes), std::runtime_error);
    }
}

TEST(LmknetTrainedWeights, FilesOfAnotherLandmarkPathAreRefused) {
    const auto trained = tools::parse_trained_lmknet(weight_file(0));
    struct Case {
        const char* what;
        LmknetVariant variant;
        std::vector<tools::TrainedArray> arrays;
    } cases[] = {
        {"one array too few", LmknetVariant::A, {trained.begin(), trained.end() - 1}},
        {"one array too many", LmknetVariant::A, [&] {
             auto more = trained;
             more.push_back(trained.back());
             return more;
         }()},
        {"the stem's shape transposed", LmknetVariant::A, [&] {
             auto swapped = trained;
             std::swap(swapped[0].shape[2], swapped[0].shape[3]);
             return swapped;
         }()},
        {"the narrower trunk of lmknet-c", LmknetVariant::C, trained},
        {"lmknet-c's path in lmknet-a", LmknetVariant::A, tools::parse_trained_lmknet(weight_file(0, LmknetVariant::C))},
        {"the score head cut short", LmknetVariant::A,
         tools::parse_trained_lmknet(weight_file(0, LmknetVariant::A, kWithScoreHead - 1))},
        {"lmknet-b's mask head cut short", LmknetVariant::B, [&] {
             auto cut = tools::parse_trained_lmknet(weight_file_with_mask_heads(0));
             cut.pop_back();
             return cut;
         }()},
        {"lmknet-a's mask head alone", LmknetVariant::A,
         tools::parse_trained_lmknet(weight_file(0, LmknetVariant::A, kWithScoreHead + kAMaskArrays))},
        {"the mask heads in the other order", LmknetVariant::A, [&] {
             auto swapped = tools::parse_trained_lmknet(weight_file_with_mask_heads(0));
             std::rotate(swapped.begin() + kWithScoreHead, swapped.begin() + kWithScoreHead + kAMaskArrays, swapped.end());
             return swapped;
         }()},
        {"mask heads on lmknet-c's trunk", LmknetVariant::C, [&] {
             auto c = tools::parse_trained_lmknet(weight_file(0, LmknetVariant::C, kWithScoreHead));
             const auto masks = tools::parse_trained_lmknet(weight_file_with_mask_heads(0));
             c.insert(c.end(), masks.begin() + kWithScoreHead, masks.end());
             return c;
         }()},
        {"lmknet-c's score head in lmknet-a", LmknetVariant::A, [&] {
             auto mixed = trained;
             const auto c = tools::parse_trained_lmknet(weight_file(0, LmknetVariant::C, kWithScoreHead));
             mixed.insert(mixed.end(), c.begin() + kLandmarkArrays, c.end());
             return mixed;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto params = started(c.variant);
        EXPECT_THROW(tools::apply_trained_landmarks(model(c.variant), c.arrays, params), std::runtime_error);
        EXPECT_EQ(params_by_name(params), params_by_name(started(c.variant))) << "refused before any change";
    }
}

}  // namespace
