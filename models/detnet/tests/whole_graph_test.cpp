// The detector graph on seeded weights, run by the graph runtime with the library's kernels:
// bit for bit the independent evaluation, for any worker count and split; designed head weights show the
// anchor order and the concatenation offsets.
#include "detnet_fixture.hpp"
#include "models_runtime/param_blob.hpp"
#include "naive_executor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace vaxo::models;

struct Prepared {
    std::string json;
    std::string params;
    std::map<std::string, std::vector<float>> inputs;  // image and parameters by name
};

Prepared prepare(const tools::DetnetWeights& weights, uint64_t image_seed) {
    const auto& model = detnet_test::detnet_model();
    Prepared p;
    p.json = runtime::write_graph_json(model.graph);
    const auto arrays = tools::make_detnet_params(model, weights);
    p.params = runtime::write_param_blob(arrays);
    for (const auto& a : arrays) {
        std::vector<float> v(a.bytes.size() / 4);
        std::memcpy(v.data(), a.bytes.data(), a.bytes.size());
        p.inputs[a.name] = std::move(v);
    }
    p.inputs["image"] = detnet_test::seeded_floats(3 * 288 * 288, image_seed, 0.0f, 1.0f);
    return p;
}

// The outputs of the last of `runs` runs: a pool that splits by work times the first runs of each
// task body alone and splits only the later ones.
std::vector<std::vector<float>> run_runtime(const Prepared& p, int32_t threads,
                                            runtime::ThreadPool::Split split = runtime::ThreadPool::Split::ByWork,
                                            int runs = 1) {
    runtime::GraphExecutor exec(p.json, detnet_test::detnet_library(), kDLCPU, 0, threads, split);
    exec.load_params(p.params);
    int64_t shape[4] = {1, 3, 288, 288};
    DLTensor image{const_cast<float*>(p.inputs.at("image").data()), {kDLCPU, 0}, 4, {kDLFloat, 32, 1}, shape, nullptr, 0};
    exec.set_input("image", image);
    for (int r = 0; r < runs; ++r) exec.run();
    std::vector<std::vector<float>> out;
    for (int32_t i = 0; i < exec.num_outputs(); ++i) {
        const DLTensor& t = exec.output(i);
        size_t n = 1;
        for (int32_t d = 0; d < t.ndim; ++d) n *= static_cast<size_t>(t.shape[d]);
        const auto* f = static_cast<const float*>(t.data);
        out.emplace_back(f, f + n);
    }
    return out;
}

// Compares bit patterns, so that NaNs and signed zeros count too.
size_t bit_differences(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return std::max(a.size(), b.size());
    size_t diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff += std::memcmp(&a[i], &b[i], 4) != 0;
    return diff;
}

TEST(DetnetWholeGraph, SeededWeightsMatchTheIndependentEvaluationBitForBit) {
    const Prepared p = prepare({.seed = 11}, 5);
    const auto expected = detnet_test::naive_run(detnet_test::detnet_model().graph, p.inputs);
    ASSERT_EQ(expected.size(), 2u);
    ASSERT_EQ(expected[0].size(), 25672u);
    ASSERT_EQ(expected[1].size(), 32090u);
    // Any worker count gives the same bits: split at every launch, and as the pool splits by
    // work once it has timed the task bodies.
    using Split = runtime::ThreadPool::Split;
    const int32_t all = static_cast<int32_t>(std::max(2u, std::thread::hardware_concurrency()));
    const struct {
        int32_t threads;
        Split split;
    } cases[] = {{1, Split::ByWork}, {2, Split::EveryLaunch}, {3, Split::EveryLaunch}, {all, Split::EveryLaunch},
                 {all, Split::ByWork}};
    for (const auto& c : cases) {
        const bool by_work = c.split == Split::ByWork;
        SCOPED_TRACE(testing::Message() << c.threads << " threads, " << (by_work ? "by work" : "every launch"));
        const auto got = run_runtime(p, c.threads, c.split, by_work && c.threads > 1 ? 3 : 1);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(bit_differences(got[0], expected[0]), 0u);
        EXPECT_EQ(bit_differences(got[1], expected[1]), 0u);
    }
    // Probabilities of every anchor: non-negative, summing to 1 within rounding.
    for (size_t a = 0; a < 6418; ++a) {
        float sum = 0;
        for (size_t j = 0; j < 5; ++j) {
            EXPECT_GE(expected[1][5 * a + j], 0.0f);
            sum += expected[1][5 * a + j];
        }
        ASSERT_NEAR(sum, 1.0f, 1e-5f) << a;
    }
}

// Node numbers of the published block table: each block's convolution, and the two outputs.
TEST(DetnetWholeGraph, GraphFollowsTheBlockTable) {
    const auto& model = detnet_test::detnet_model();
    const auto& g = model.graph;
    const std::pair<uint32_t, const char*> convs[] = {
        {3, "fused_nn_conv2d_7"},    {27, "fused_nn_conv2d_6"},   {49, "fused_nn_conv2d_4"},   {71, "fused_nn_conv2d_5"},
        {93, "fused_nn_conv2d_4"},   {117, "fused_nn_conv2d_3"},  {139, "fused_nn_conv2d_1"},  {161, "fused_nn_conv2d_2"},
        {183, "fused_nn_conv2d_1"},  {205, "fused_nn_conv2d"},    {229, "fused_nn_conv2d_11"}, {251, "fused_nn_conv2d_9"},
        {273, "fused_nn_conv2d_10"}, {295, "fused_nn_conv2d_9"},  {317, "fused_nn_conv2d_8"},  {341, "fused_nn_conv2d_14"},
        {363, "fused_nn_conv2d_13"}, {385, "fused_nn_conv2d_14"}, {407, "fused_nn_conv2d_13"}, {429, "fused_nn_conv2d_12"},
        {454, "fused_nn_conv2d_17"}, {476, "fused_nn_conv2d_16"}, {498, "fused_nn_conv2d_17"}, {520, "fused_nn_conv2d_16"},
        {542, "fused_nn_conv2d_15"}, {566, "fused_nn_conv2d_18"}, {589, "fused_nn_conv2d_19"}, {612, "fused_nn_conv2d_20"},
        {635, "fused_nn_conv2d_21"},
    };
    ASSERT_EQ(g.nodes.size(), 664u);
    ASSERT_EQ(model.blocks.size(), std::size(convs));
    for (size_t k = 0; k < std::size(convs); ++k) {
        EXPECT_EQ(model.blocks[k].conv_node, convs[k].first) << "block " << k;
        EXPECT_EQ(g.nodes[convs[k].first].func_name, convs[k].second) << "block " << k;
        // The block's weight is p(7k), its batch-norm parameters p(7k+1) .. p(7k+6).
        EXPECT_EQ(g.nodes[g.nodes[convs[k].first].inputs[1].node].name, "p" + std::to_string(7 * k));
    }
    ASSERT_EQ(g.heads.size(), 2u);
    EXPECT_EQ(g.heads[0].node, 563u);
    EXPECT_EQ(g.nodes[563].func_name, "fused_concatenate");
    EXPECT_EQ(g.heads[1].node, 663u);
    EXPECT_EQ(g.nodes[663].func_name, "fused_reshape_20");
    EXPECT_EQ(g.arg_nodes.size(), 204u);
    EXPECT_EQ(g.nodes[0].name, "image");
}

// 204 slots for the inputs and 14 reused ones; no kernel writes a slot one of its inputs holds.
TEST(DetnetWholeGraph, StoragePlanNeverRunsAKernelInPlace) {
    const auto& g = detnet_test::detnet_model().graph;
    runtime::GraphExecutor exec(runtime::write_graph_json(g), detnet_test::detnet_library(), kDLCPU, 0, 1);
    EXPECT_EQ(exec.storage_slots(), 218);
    for (uint32_t n = 0; n < g.nodes.size(); ++n) {
        for (const auto& in : g.nodes[n].inputs) {
            ASSERT_NE(g.storage_id[g.entry_id(in)], g.storage_id[g.node_row_ptr[n]]) << "node " << n;
        }
    }
}

// With zero head weights every head channel equals its designed beta, so each output value
// names the scale, the anchor within its position and the value index it came from.
TEST(DetnetWholeGraph, DesignedHeadsShowAnchorOrderAndConcatenationOffsets) {
    const Prepared p = prepare({.seed = 3, .designed_heads = true}, 9);
    const auto got = run_runtime(p, 4);
    const int sizes[4] = {36, 18, 9, 5};
    const int anchors[4] = {3, 6, 6, 4};
    size_t n = 0;
    size_t box_start[4], class_start[4];
    for (int s = 0; s < 4; ++s) {
        box_start[s] = 4 * n;
        class_start[s] = 5 * n;
        for (int y = 0; y < sizes[s]; ++y) {
            for (int x = 0; x < sizes[s]; ++x) {
                for (int a = 0; a < anchors[s]; ++a, ++n) {
                    for (int j = 0; j < 4; ++j) {
                        ASSERT_EQ(got[0][4 * n + j], tools::designed_head_beta(tools::HeadKind::Box, s, 4 * a + j))
                            << "anchor " << n;
                    }
                    // Softmax of the logits 5a+j (plus a constant): the steps in their order.
                    float logits[5], m = -3.4028235e38f, sum = 0.0f, e[5];
                    for (int j = 0; j < 5; ++j) {
                        logits[j] = tools::designed_head_beta(tools::HeadKind::Class, s, 5 * a + j);
                        m = m > logits[j] ? m : logits[j];
                    }
                    for (int j = 0; j < 5; ++j) e[j] = expf(logits[j] - m);
                    for (int j = 0; j < 5; ++j) sum = sum + e[j];
                    for (int j = 0; j < 5; ++j) ASSERT_EQ(got[1][5 * n + j], e[j] / sum) << "anchor " << n;
                }
            }
        }
    }
    EXPECT_EQ(n, 6418u);
    EXPECT_EQ((std::vector<size_t>(box_start, box_start + 4)), (std::vector<size_t>{0, 15552, 23328, 25272}));
    EXPECT_EQ((std::vector<size_t>(class_start, class_start + 4)), (std::vector<size_t>{0, 19440, 29160, 31590}));
}

}  // namespace
