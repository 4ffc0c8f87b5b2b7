// Trained detector weights: a well-formed file becomes the graph's parameters with the batch
// normalisation as the identity, and every malformed file is refused before anything is used.
#include "detnet_fixture.hpp"
#include "models_tools/detnet_trained.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

using namespace vaxo::models;

void put_u32(std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }
void put_f32(std::string& s, float v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// A weight file for the detector's own blocks: every weight quantised to q with step 1/64,
// every bias b + the block index.
std::string weight_file(int8_t q, float b) {
    const auto& model = detnet_test::detnet_model();
    std::string s = "DNW1";
    put_u32(s, static_cast<uint32_t>(model.blocks.size()));
    for (size_t i = 0; i < model.blocks.size(); ++i) {
        const auto& blk = model.blocks[i];
        const auto per = static_cast<uint32_t>(blk.in_channels * blk.kernel * blk.kernel);
        put_u32(s, static_cast<uint32_t>(blk.out_channels));
        put_u32(s, per);
        for (int32_t o = 0; o < blk.out_channels; ++o) put_f32(s, 1.0f / 64);
        for (int32_t o = 0; o < blk.out_channels; ++o) put_f32(s, b + static_cast<float>(i));
        s.append(static_cast<size_t>(blk.out_channels) * per, static_cast<char>(q));
    }
    return s;
}

std::vector<float> floats(const runtime::NamedArray& a) {
    std::vector<float> v(a.bytes.size() / 4);
    std::memcpy(v.data(), a.bytes.data(), a.bytes.size());
    return v;
}

TEST(TrainedWeights, BecomeTheBlocksParametersWithIdentityNormalisation) {
    const auto blocks = tools::parse_trained_detnet(weight_file(-32, 0.25f));
    const auto& model = detnet_test::detnet_model();
    tools::DetnetWeights weights;
    weights.trained = &blocks;
    const auto params = tools::make_detnet_params(model, weights);
    ASSERT_EQ(params.size(), model.blocks.size() * 7);
    for (size_t i = 0; i < model.blocks.size(); ++i) {
        SCOPED_TRACE(i);
        const auto w = floats(params[7 * i]), variance = floats(params[7 * i + 2]), epsilon = floats(params[7 * i + 3]);
        const auto gamma = floats(params[7 * i + 4]), mean = floats(params[7 * i + 5]), beta = floats(params[7 * i + 6]);
        EXPECT_EQ(w.front(), -0.5f);
        EXPECT_EQ(w.back(), -0.5f);
        // What the graph multiplies each channel by: 1 / sqrt(variance + epsilon) x gamma.
        EXPECT_NEAR(gamma[0] / std::sqrt(variance[0] + epsilon[0]), 1.0f, 1e-6f);
        EXPECT_EQ(mean[0], 0.0f);
        EXPECT_EQ(beta.back(), 0.25f + static_cast<float>(i));
    }
}

TEST(TrainedWeights, MalformedFilesAreRefused) {
    const std::string good = weight_file(1, 0);
    std::string huge = good.substr(0, 8);
    put_u32(huge, 0xffffffffu);  // a block claiming four billion channels
    put_u32(huge, 0xffffffffu);
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"bad magic", "DNW2" + good.substr(4)},
        {"cut in the last block", good.substr(0, good.size() - 1)},
        {"bytes after the last block", good + "x"},
        {"block larger than the file", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(tools::parse_trained_detnet(c.bytes), std::runtime_error);
    }
    // Well-formed, but not this graph: one block too few.
    auto blocks = tools::parse_trained_detnet(good);
    blocks.pop_back();
    tools::DetnetWeights weights;
    weights.trained = &blocks;
    EXPECT_THROW(tools::make_detnet_params(detnet_test::detnet_model(), weights), std::runtime_error);
}

}  // namespace
