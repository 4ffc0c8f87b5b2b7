// The generated plans: node numbering, heads and parameters as the libraries expect them; every
// plan on seeded weights gives the bits of a plain executor and stays close to OpenCV dnn.
#include "lmknet_fixture.hpp"
#include "naive_plan.hpp"
#include "opencv_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace lmknet_test;
using vaxo::models::tools::kLmknetVariants;
using vaxo::models::tools::lmknet_letter;

// Expected numbers of one plan. They hang together: A has the image, 123 parameters and 68
// operators, 192 nodes in all, so its last head is node 191.
struct PlanFacts {
    LmknetVariant variant;
    size_t operator_nodes;
    std::vector<uint32_t> heads;
    const char* input_name;
    // Index of the last parameter, one less than their count.
    uint32_t last_param;
};
// C to F share these numbers; the node and blob tables further down are what separate C from the
// rest.
const PlanFacts kPlans[] = {
    {LmknetVariant::A, 68, {138, 155, 191}, "Placeholder", 122}, {LmknetVariant::B, 62, {138, 155, 173}, "Placeholder", 110},
    {LmknetVariant::C, 54, {138, 155}, "input", 100},            {LmknetVariant::D, 54, {138, 155}, "input", 100},
    {LmknetVariant::E, 54, {138, 155}, "input", 100},            {LmknetVariant::F, 54, {138, 155}, "input", 100},
};

TEST(LmknetPlan, NodesHeadsInputAndParameterNames) {
    for (const PlanFacts& f : kPlans) {
        SCOPED_TRACE(lmknet_letter(f.variant));
        const auto& m = model(f.variant);
        EXPECT_EQ(m.ops.size(), f.operator_nodes);
        std::vector<uint32_t> heads;
        for (const auto& h : m.graph.heads) heads.push_back(h.node);
        EXPECT_EQ(heads, f.heads);
        EXPECT_EQ(m.graph.nodes[0].name, f.input_name);
        // Parameters p0 .. pN in order of first use, each just before its first user.
        uint32_t next = 0;
        // Starts behind the image, which is a "null" node too but bears its own name. The counter
        // advances on a mismatch as well, so a single wrong name is reported once and doesn't
        // shift the names after it.
        for (uint32_t n = 1; n < m.graph.nodes.size(); ++n) {
            const auto& node = m.graph.nodes[n];
            if (node.op != "null") continue;
            EXPECT_EQ(node.name, "p" + std::to_string(next++));
        }
        // By now next holds the number of parameters: 123 for A, whose last one is p122.
        EXPECT_EQ(next, f.last_param + 1);
        // Every kernel it names is exported by the library paired with it.
        for (const auto& [name, sig] : kernel_signatures(m)) EXPECT_NE(library(f.variant)->function(name), nullptr) << name;
    }
}

// Nodes from the published tables: kernel, data inputs and output shape.
struct NodeFact {
    LmknetVariant variant;
    uint32_t node;
    const char* kernel;
    // Node numbers of the inputs that are not parameters, in argument order; a residual projection
    // lists its shortcut first.
    std::vector<uint32_t> data_inputs;
    Shape output;
};
// Samples from several operator kinds, among them stem, residual, pooling and squeeze nodes. The
// same node number can mean different things across plans: 158 is a 14 x 14 layer in A and a 7 x 7
// one in B.
const NodeFact kNodes[] = {
    {LmknetVariant::A, 3, "fused_nn_conv2d_add_clip_13", {0}, {1, 56, 56, 32}},
    {LmknetVariant::A, 30, "fused_nn_conv2d_add_add_3", {21, 27}, {1, 28, 28, 14}},
    {LmknetVariant::A, 99, "fused_nn_conv2d_add_clip_3", {96}, {1, 7, 7, 228}},
    {LmknetVariant::A, 141, "fused_nn_conv2d_add_clip_2", {120}, {1, 7, 7, 342}},
    {LmknetVariant::A, 158, "fused_nn_conv2d_add_clip_4", {93}, {1, 14, 14, 228}},
    {LmknetVariant::A, 173, "fused_nn_conv2d_add_add_4", {164, 170}, {1, 7, 7, 38}},
    {LmknetVariant::A, 190, "fused_squeeze", {189}, {1, 2}},
    {LmknetVariant::B, 158, "fused_nn_conv2d_add_clip_2", {120}, {1, 7, 7, 342}},
    {LmknetVariant::B, 168, "fused_nn_avg_pool2d_1", {167}, {1, 1, 1, 240}},
    {LmknetVariant::B, 171, "fused_nn_conv2d_add_8", {168}, {1, 1, 1, 2}},
    {LmknetVariant::C, 3, "fused_nn_conv2d_add_clip_13", {0}, {1, 56, 56, 16}},
    {LmknetVariant::C, 45, "fused_nn_conv2d_add_clip_16", {42}, {1, 14, 14, 64}},
    {LmknetVariant::C, 108, "fused_nn_conv2d_add_clip_20", {105}, {1, 7, 7, 128}},
    {LmknetVariant::C, 147, "fused_nn_conv2d_add_1", {144}, {1, 7, 7, 128}},
    {LmknetVariant::D, 138, "fused_squeeze_reshape_add", {136}, {1, 70, 2}},
};

TEST(LmknetPlan, NodesOfThePublishedTables) {
    for (const NodeFact& f : kNodes) {
        // The letter is made a string first, since adding a literal to a char would be pointer
        // arithmetic.
        SCOPED_TRACE(std::string(1, lmknet_letter(f.variant)) + " node " + std::to_string(f.node));
        const auto& g = model(f.variant).graph;
        // Guards the indexing below; a failure ends the whole test, not just this row.
        ASSERT_LT(f.node, g.nodes.size());
        const auto& node = g.nodes[f.node];
        EXPECT_EQ(node.func_name, f.kernel);
        std::vector<uint32_t> data;
        for (const auto& in : node.inputs) {
            // Keeps the image although it is a "null" node, and drops weights and biases: node 30
            // of A is left with {21, 27}.
            if (in.node == 0 || g.nodes[in.node].op != "null") data.push_back(in.node);
        }
        EXPECT_EQ(data, f.data_inputs);
        EXPECT_EQ(g.shape[f.node], f.output);
    }
}

// Parameter shapes from the published tables, and the blob's size in floats per plan.
TEST(LmknetPlan, ParameterShapesAndBlobSizes) {
    struct ParamFact {
        LmknetVariant variant;
        const char* name;
        Shape shape;
    };
    const ParamFact params[] = {
        {LmknetVariant::A, "p0", {3, 3, 1, 32}},       {LmknetVariant::A, "p90", {70, 2}},
        {LmknetVariant::A, "p119", {1, 1, 57, 320}},   {LmknetVariant::A, "p122", {1, 1, 1, 2}},
        {LmknetVariant::B, "p105", {1, 1, 342, 72}},   {LmknetVariant::B, "p109", {1, 1, 240, 2}},
        {LmknetVariant::C, "p0", {3, 3, 1, 16}},       {LmknetVariant::C, "p84", {1, 1, 220, 128}},
        {LmknetVariant::C, "p64", {3, 3, 128, 1}},     {LmknetVariant::E, "p99", {1, 1, 320, 70}},
    };
    std::map<LmknetVariant, std::vector<vaxo::models::runtime::NamedArray>> arrays_of;
    // Built once per plan and shared by both loops below. They look at names, shapes and byte
    // counts, not at values.
    for (LmknetVariant v : kLmknetVariants) arrays_of[v] = vaxo::models::tools::make_lmknet_params(model(v), 1);
    // Parameter values per plan, summed over the published node tables.
    const std::pair<LmknetVariant, size_t> totals[] = {{LmknetVariant::A, 524482}, {LmknetVariant::B, 507261},
                                                       {LmknetVariant::C, 363334}, {LmknetVariant::D, 441307},
                                                       {LmknetVariant::E, 441307}, {LmknetVariant::F, 441307}};
    for (const auto& [v, floats] : totals) {
        size_t bytes = 0;
        for (const auto& a : arrays_of[v]) bytes += a.bytes.size();
        // Four bytes per float: A's 524482 values make 2097928 bytes.
        EXPECT_EQ(bytes, floats * 4) << lmknet_letter(v);
    }
    for (const ParamFact& p : params) {
        const auto& arrays = arrays_of[p.variant];
        // Without the flag a name absent from the plan would pass unnoticed, as the inner loop
        // would compare nothing.
        bool found = false;
        for (const auto& a : arrays) {
            if (a.name != p.name) continue;
            found = true;
            EXPECT_EQ(a.shape, p.shape) << p.name;
            int64_t n = 1;
            // p119 of A, {1, 1, 57, 320}, comes to 18240 floats or 72960 bytes.
            for (int64_t d : p.shape) n *= d;
            EXPECT_EQ(a.bytes.size(), static_cast<size_t>(n) * 4) << p.name;
        }
        EXPECT_TRUE(found) << lmknet_letter(p.variant) << " " << p.name;
    }
}

// Uniform noise between 0 and 1 in the size of the network's input, 12544 values; the same seed
// repeats the same image.
Values face_image(uint64_t seed) { return seeded_floats(112 * 112, seed, 0.0f, 1.0f); }

// One case per library, so that each stays short.
class LmknetPlanRun : public testing::TestWithParam<LmknetVariant> {};
// googletest needs unique suffixes of letters, digits and underscores; the variant's letter
// provides that.
std::string variant_name(const testing::TestParamInfo<LmknetVariant>& info) {
    return std::string("lmknet_") + lmknet_letter(info.param);
}

TEST_P(LmknetPlanRun, SeededWeightsGiveTheBitsOfThePlainExecutor) {
    {
        const LmknetVariant v = GetParam();
        // The variant is mixed into the seed, so each plan draws from a seed of its own.
        const auto arrays = vaxo::models::tools::make_lmknet_params(model(v), 7 + static_cast<uint64_t>(v));
        const Values image = face_image(3);
        // Computed once for both thread counts, since the plain executor doesn't depend on them.
        const auto expected = run_naive(model(v), params_by_name(arrays), image);
        // One thread and an uneven split among three must give the same bits, so dividing the work
        // may not change the order of a sum.
        for (int32_t threads : {1, 3}) {
            const auto heads = run_plan(v, arrays, image, threads);
            ASSERT_EQ(heads.size(), expected.size());
            for (size_t h = 0; h < heads.size(); ++h) {
                // Sizes are asserted before the values so that the loop below cannot read past the
                // shorter vector.
                ASSERT_EQ(heads[h].size(), expected[h].size());
                for (size_t i = 0; i < heads[h].size(); ++i) {
                    // Compares bit patterns because == would accept -0.0 for +0.0 and would reject
                    // a NaN that matches exactly.
                    ASSERT_EQ(std::bit_cast<uint32_t>(heads[h][i]), std::bit_cast<uint32_t>(expected[h][i]))
                        << "threads " << threads << " head " << h << " value " << i;
                }
            }
        }
    }
}

TEST_P(LmknetPlanRun, SeededWeightsAgreeWithOpenCvDnn) {
    {
        const LmknetVariant v = GetParam();
        // The same arrays feed both sides: as a blob for the runtime, by name for OpenCV, which
        // reorders them itself.
        const auto arrays = vaxo::models::tools::make_lmknet_params(model(v), 11);
        const Values image = face_image(5);
        const auto heads = run_plan(v, arrays, image, 2);
        // Heads are paired by index, so this relies on the plan listing its heads in the order
        // their operators run.
        const auto reference = run_opencv(model(v), params_by_name(arrays), image, 1);
        ASSERT_EQ(heads.size(), reference.size());
        for (size_t h = 0; h < heads.size(); ++h) {
            ASSERT_EQ(heads[h].size(), reference[h].size());
            for (size_t i = 0; i < heads[h].size(); ++i) {
                // The bound is absolute near zero and relative for large values: 1e-4 at a
                // reference of 0, 1e-3 at 9. Exact bits can't be asked for, as OpenCV may add in
                // another order. EXPECT carries on after a miss, so one run shows all the values
                // that are off.
                EXPECT_NEAR(heads[h][i], reference[h][i], 1e-4f * (1.0f + std::fabs(reference[h][i])))
                    << "head " << h << " value " << i;
            }
        }
    }
}

// Creates both tests above for each entry of kLmknetVariants, so a variant added there is run here
// without further changes, while the tables of expected numbers need rows of their own.
INSTANTIATE_TEST_SUITE_P(EveryLibrary, LmknetPlanRun, testing::ValuesIn(kLmknetVariants), variant_name);

}  // namespace
