// Trained landmark weights: a well-formed file replaces exactly the parameters of the landmark
// path of the networks it was made for (lmknet-a's path in lmknet-a and lmknet-b, lmknet-c's own
// in lmknet-c), the other heads keep their start values, and every malformed or mismatched file is
// refused before anything is used.
#include "lmknet_fixture.hpp"
#include "models_tools/lmknet_trained.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace lmknet_test;
namespace tools = vaxo::models::tools;

void put_u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// The landmark path's parameters: p0 .. p90, the stem, fourteen blocks, the widening layer, the
// dense layer and the point offsets; with the score head's block, widening and dense layer on the
// same trunk, p0 .. p100.
constexpr size_t kLandmarkArrays = 91, kWithScoreHead = 101;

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
