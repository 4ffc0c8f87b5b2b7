// Designed weights with analytically known results: zero weights with known biases through whole
// plans, delta kernels through the 3 x 3 layers (the stride-2 layers' zero row and column at the
// bottom and right only), identity 1 x 1 layers, and the edge values of clip, pool and heads.
#include "lmknet_fixture.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace {

using namespace lmknet_test;
using vaxo::models::tools::LmknetRole;
using vaxo::models::tools::lmknet_letter;

// Comparing bit patterns tells +0.0 from -0.0 and lets a NaN equal itself; a plain float
// comparison does neither, and the tests below depend on both.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Every weight zero, biases and offsets seeded: each head is its last layer's bias through the
// head function, whatever the image.
TEST(LmknetDesignedWeights, ZeroWeightsGiveTheHeadsOfTheLastBiases) {
    for (LmknetVariant v : {LmknetVariant::A, LmknetVariant::B, LmknetVariant::C, LmknetVariant::E}) {
        SCOPED_TRACE(lmknet_letter(v));
        const auto& m = model(v);
        const auto& g = m.graph;
        // The seed is fixed, so the biases are the same on each run; only the weights are
        // overwritten below.
        auto params = params_by_name(vaxo::models::tools::make_lmknet_params(m, 21));
        for (const auto& op : m.ops) {
            const auto& node = g.nodes[op.node];
            // A residual layer takes the residual as input 0, which moves its data, weight and
            // bias to inputs 1, 2 and 3; the other layers have them at 0, 1 and 2.
            const size_t weight = op.role == LmknetRole::ResidualProjection ? 2 : 1;
            // Only nodes with an input after the weight, the bias, are changed. A node with two
            // inputs or fewer is left as it is, so the offsets p90 keep their seeded values.
            if (node.inputs.size() > weight + 1) {
                auto& w = params.at(g.nodes[node.inputs[weight].node].name);
                std::fill(w.begin(), w.end(), 0.0f);
            }
        }
        // Walks back from a head node to the bias that decides it: the node feeding the head, one
        // step further if that is a squeeze, then input 2. This index is right only while the last
        // layer has no residual, since a residual would put the weight there.
        auto last_bias = [&](uint32_t head) -> const Values& {
            uint32_t n = g.nodes[head].inputs[0].node;
            if (g.nodes[n].func_name == "fused_squeeze") n = g.nodes[n].inputs[0].node;
            return params.at(g.nodes[g.nodes[n].inputs[2].node].name);
        };
        // With all weights zero the image cannot reach the heads, so any finite pixel values would
        // do.
        const auto heads = run_plan(v, as_arrays(m, params), seeded_floats(112 * 112, 4, 0.0f, 1.0f), 2);
        const Values& b_points = last_bias(g.heads[0].node);
        const Values& offsets = params.at("p90");
        // The last layer gives 0 plus its bias, and the head adds one offset per value, so a
        // single float addition predicts each of the 140 outputs to the bit.
        for (size_t i = 0; i < 140; ++i) EXPECT_EQ(bits(heads[0][i]), bits(b_points[i] + offsets[i])) << i;
        const Values& b_scores = last_bias(g.heads[1].node);
        for (size_t i = 0; i < 70; ++i) {
            // The expression repeats the kernel's own steps, negate, exp, add 1, divide. A form
            // that is only mathematically equal could round differently and fail the bit
            // comparison.
            EXPECT_EQ(bits(heads[1][i]), bits(1.0f / (std::exp(0.0f - b_scores[i]) + 1.0f))) << i;
        }
        // The two-class softmax head is checked only in the plans that have a third head.
        if (g.heads.size() == 3) {
            const Values& b = last_bias(g.heads[2].node);
            // The larger bias is subtracted from both before exp, so the larger exponential is
            // exactly 1. The divisor is summed from 0 in index order, which the bit comparison
            // also fixes.
            const float mx = std::max(b[0], b[1]);
            const float e0 = std::exp(b[0] - mx), e1 = std::exp(b[1] - mx);
            EXPECT_EQ(bits(heads[2][0]), bits(e0 / ((0.0f + e0) + e1)));
            EXPECT_EQ(bits(heads[2][1]), bits(e1 / ((0.0f + e0) + e1)));
        }
    }
}

// Test input that varies with position and channel, so a read from a wrong place nearly always
// shows. With W = 56 and C = 32, pixel (1, 0) channel 0 has index 1792, remainder 46 and value 46
// / 20 + 0.05 = 2.35. Values run from 0.05 to 4.85, so a copied input can never be mistaken for
// the 0 of padding.
float ramp(int64_t y, int64_t x, int64_t c, int64_t W, int64_t C) {
    return static_cast<float>(((y * W + x) * C + c) % 97) / 20.0f + 0.05f;  // in (0, 6): the clip keeps it
}

// A weight of 1 on one tap and 0 elsewhere copies the input shifted by that tap; taps that fall
// on padding give 0. Stride 1 pads every side; stride 2 only the bottom row and right column.
TEST(LmknetDesignedWeights, DeltaKernelsThroughDepthwiseLayers) {
    struct Layer {
        LmknetVariant variant;
        const char* kernel;
        int64_t H, C, stride;
    };
    // Both strides are covered, with image sides from 56 down to 7. The sides of the stride-2
    // layers are even, so H / s below is exact.
    const Layer layers[] = {
        {LmknetVariant::A, "fused_nn_conv2d_add_clip_11", 56, 32, 1},
        {LmknetVariant::A, "fused_nn_conv2d_add_clip_9", 56, 54, 2},
        {LmknetVariant::B, "fused_nn_conv2d_add_clip_1", 7, 342, 1},
        {LmknetVariant::C, "fused_nn_conv2d_add_clip_3", 14, 128, 2},
        {LmknetVariant::D, "fused_nn_conv2d_add_clip_7", 28, 84, 2},
    };
    for (const Layer& l : layers) {
        // `top` is the padding above and to the left: 1 for stride 1, 0 for stride 2. The same
        // number serves rows and columns because the images are square.
        const int64_t H = l.H, C = l.C, s = l.stride, Ho = H / s, top = s == 1 ? 1 : 0;
        Tensor x({1, H, H, C});
        for (int64_t y = 0; y < H; ++y) {
            for (int64_t xx = 0; xx < H; ++xx) {
                for (int64_t c = 0; c < C; ++c) x.data()[(y * H + xx) * C + c] = ramp(y, xx, c, H, C);
            }
        }
        Tensor bias({1, 1, 1, C}, 0.0f);
        for (int64_t tap = 0; tap < 9; ++tap) {
            SCOPED_TRACE(std::string(l.kernel) + " tap " + std::to_string(tap));
            Tensor w({3, 3, C, 1}, 0.0f);
            // Kernel layout is row, column, channel, so tap 5 (row 1, column 2) of channel c sits
            // at 5 * C + c. All channels use the same tap.
            for (int64_t c = 0; c < C; ++c) w.data()[tap * C + c] = 1.0f;
            // The output starts at -1, which is never an expected value here, so an element the
            // kernel leaves unwritten counts as wrong.
            Tensor out({1, Ho, Ho, C}, -1.0f);
            ASSERT_EQ(call(l.variant, l.kernel, {&x, &w, &bias, &out}), 0);
            const int64_t ky = tap / 3, kx = tap % 3;
            // Mismatches are counted and checked once per tap; one expectation per element could
            // print many thousands of failures.
            size_t wrong = 0;
            for (int64_t oy = 0; oy < Ho; ++oy) {
                for (int64_t ox = 0; ox < Ho; ++ox) {
                    // Input position read by this tap. Stride 1: output row 0 with kernel row 0
                    // gives 0 + 0 - 1 = -1, the padding above. Stride 2 with H = 56: output row 27
                    // with kernel row 2 gives 54 + 2 = 56, the zero row below.
                    const int64_t iy = s * oy + ky - top, ix = s * ox + kx - top;
                    for (int64_t c = 0; c < C; ++c) {
                        const bool inside = iy >= 0 && iy < H && ix >= 0 && ix < H;
                        const float expected = inside ? ramp(iy, ix, c, H, C) : 0.0f;
                        if (bits(out.data()[(oy * Ho + ox) * C + c]) != bits(expected)) ++wrong;
                    }
                }
            }
            EXPECT_EQ(wrong, 0u);
        }
        if (s == 2) {
            // The bottom-right output of tap (2, 2) reads the zero row: 0; the top-left output
            // of tap (0, 0) reads input (0, 0): no top or left padding.
            Tensor w({3, 3, C, 1}, 0.0f);
            // Two taps are set at once, so each output is the sum of two inputs, and both corners
            // can be checked with one call.
            for (int64_t c = 0; c < C; ++c) w.data()[8 * C + c] = 1.0f, w.data()[c] = 1.0f;
            Tensor out({1, Ho, Ho, C});
            ASSERT_EQ(call(l.variant, l.kernel, {&x, &w, &bias, &out}), 0);
            // At the last output, tap (0, 0) reads 2 * (Ho - 1) = H - 2 in both directions, while
            // tap (2, 2) reads row and column H, which are padding. Only the first adds to the
            // sum.
            EXPECT_EQ(out.data()[((Ho - 1) * Ho + Ho - 1) * C], ramp(H - 2, H - 2, 0, H, C));
            // For the 56 x 56 layer with 54 channels this is 0.05 + 2.30 = 2.35. The sum stays
            // below 6 in the other stride-2 layers too, so the clip does not hide an error.
            EXPECT_EQ(out.data()[0], ramp(0, 0, 0, H, C) + ramp(2, 2, 0, H, C));
        }
    }
}

// Stem channel c has a weight of 1 on tap c mod 9: it copies the input shifted by that tap, with
// the zero row 112 and column 112 below and right of the image and no padding above or left.
TEST(LmknetDesignedWeights, DeltaKernelsThroughTheStem) {
    for (LmknetVariant v : {LmknetVariant::A, LmknetVariant::C}) {
        // The stem of variant C has 16 channels and that of A has 32; either number is enough to
        // use each of the nine taps at least once.
        const int64_t C = v == LmknetVariant::C ? 16 : 32;
        Tensor x({1, 112, 112, 1});
        for (int64_t i = 0; i < 112 * 112; ++i) x.data()[i] = ramp(i / 112, i % 112, 0, 112, 1);
        Tensor w({3, 3, 1, C}, 0.0f);
        // Kernel layout is row, column, input channel, output channel, so with one input channel
        // tap t of output c is at t * C + c. Channel 10, for example, uses tap 1.
        for (int64_t c = 0; c < C; ++c) w.data()[(c % 9) * C + c] = 1.0f;
        Tensor bias({1, 1, 1, C}, 0.0f);
        // A single non-zero bias on the last channel shows that biases are applied per channel and
        // reach the end of the row.
        bias.data()[C - 1] = 0.25f;
        Tensor out({1, 56, 56, C}, -1.0f);
        ASSERT_EQ(call(v, "fused_nn_conv2d_add_clip_13", {&x, &w, &bias, &out}), 0);
        size_t wrong = 0;
        for (int64_t oy = 0; oy < 56; ++oy) {
            for (int64_t ox = 0; ox < 56; ++ox) {
                for (int64_t c = 0; c < C; ++c) {
                    // The tap number is split into row and column. Channel 8 has tap 8, so output
                    // (55, 55) reads (112, 112), which is outside the image and gives 0.
                    const int64_t iy = 2 * oy + (c % 9) / 3, ix = 2 * ox + (c % 9) % 3;
                    const float in = iy < 112 && ix < 112 ? ramp(iy, ix, 0, 112, 1) : 0.0f;
                    // The lower clip bound is left out because neither the input nor the bias is
                    // negative. The largest possible sum is 4.85 + 0.25 = 5.10, so the upper bound
                    // does not act either.
                    const float expected = std::min(in + bias.data()[c], 6.0f);
                    if (bits(out.data()[(oy * 56 + ox) * C + c]) != bits(expected)) ++wrong;
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << lmknet_letter(v);
    }
}

// Identity-like 1 x 1 weights (output o reads input o mod Cin): each output is that input plus
// the bias, then the residual or the clip.
TEST(LmknetDesignedWeights, IdentityPointwiseLayers) {
    struct Layer {
        LmknetVariant variant;
        const char* kernel;
        int64_t H, Cin, Cout;
        LmknetRole role;
    };
    // The table has layers that widen the channels, such as 19 to 114, and layers that narrow
    // them, such as 342 to 72, with image sides from 56 down to 1.
    const Layer layers[] = {
        {LmknetVariant::A, "fused_nn_conv2d_add_clip_6", 14, 19, 114, LmknetRole::Expansion},
        {LmknetVariant::A, "fused_nn_conv2d_add_6", 56, 32, 9, LmknetRole::Projection},
        {LmknetVariant::A, "fused_nn_conv2d_add_add_3", 28, 84, 14, LmknetRole::ResidualProjection},
        {LmknetVariant::B, "fused_nn_conv2d_add_9", 7, 342, 72, LmknetRole::Projection},
        {LmknetVariant::C, "fused_nn_conv2d_add_1", 7, 220, 128, LmknetRole::Projection},
        {LmknetVariant::C, "fused_nn_conv2d_add_add", 7, 128, 76, LmknetRole::ResidualProjection},
        {LmknetVariant::A, "fused_nn_conv2d_add", 1, 320, 140, LmknetRole::Projection},
        {LmknetVariant::B, "fused_nn_conv2d_add_8", 1, 240, 2, LmknetRole::Projection},
    };
    for (const Layer& l : layers) {
        SCOPED_TRACE(l.kernel);
        const int64_t P = l.H * l.H;
        // Inputs reach beyond both clip bounds, so the expansion case meets values below 0 and
        // above 6.
        Tensor x({1, l.H, l.H, l.Cin}, seeded_floats(static_cast<size_t>(P * l.Cin), 3, -8.0f, 8.0f));
        Tensor w({1, 1, l.Cin, l.Cout}, 0.0f);
        // The weight from input i to output o is at i * Cout + o. With 19 inputs and 114 outputs
        // each input is copied six times; with 84 inputs and 14 outputs only the first 14 inputs
        // are used.
        for (int64_t o = 0; o < l.Cout; ++o) w.data()[(o % l.Cin) * l.Cout + o] = 1.0f;
        Tensor b({1, 1, 1, l.Cout}, seeded_floats(static_cast<size_t>(l.Cout), 4));
        Tensor r({1, l.H, l.H, l.Cout}, seeded_floats(static_cast<size_t>(P * l.Cout), 5));
        Tensor out({1, l.H, l.H, l.Cout});
        const bool residual = l.role == LmknetRole::ResidualProjection;
        // The residual kernels take the residual tensor before the data; the other arguments keep
        // their order.
        ASSERT_EQ(residual ? call(l.variant, l.kernel, {&r, &x, &w, &b, &out}) : call(l.variant, l.kernel, {&x, &w, &b, &out}), 0);
        size_t wrong = 0;
        for (int64_t p = 0; p < P; ++p) {
            for (int64_t o = 0; o < l.Cout; ++o) {
                // The kernel's order of additions is repeated: the sum that starts at 0, then the
                // bias, then the residual. Grouping bias and residual first could change the last
                // bit.
                float v = (0.0f + x.data()[p * l.Cin + o % l.Cin]) + b.data()[o];
                if (residual) v = v + r.data()[p * l.Cout + o];
                // Only expansion layers clip; projections must let negative values and values
                // above 6 through.
                if (l.role == LmknetRole::Expansion) v = std::max(std::min(v, 6.0f), 0.0f);
                if (bits(out.data()[p * l.Cout + o]) != bits(v)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// The order of the reduction, of bias and residual, and no -0.0, on pixel 0 of a residual layer.
TEST(LmknetDesignedWeights, ReductionBiasAndResidualOrder) {
    const char* k = "fused_nn_conv2d_add_add_2";  // 14 x 14, 114 -> 19
    struct Case {
        const char* what;
        float in0, in1, in2, weight, bias, residual, expected;
    };
    // This is 2 to the power 24, above which neighbouring floats are 2 apart. Adding 1 lands
    // halfway and rounds back to the same number, so the order of additions becomes visible.
    const float big = 16777216.0f;
    // In the first case (big + 1) + 1 stays big, while adding the ones first would give big + 2.
    // The second case does the same with bias and residual. In the third the sum starts at +0.0,
    // and adding -0.0 twice leaves it +0.0.
    const Case cases[] = {
        {"ascending sum absorbs the ones", big, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, big},
        {"bias then residual", big, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, big},
        {"zeros with negative zeros", 0.0f, 0.0f, 0.0f, 1.0f, -0.0f, -0.0f, 0.0f},
        {"no clip", 0.0f, 0.0f, 0.0f, 1.0f, -7.0f, 0.0f, -7.0f},
    };
    for (const Case& c : cases) {
        Tensor x({1, 14, 14, 114}, 0.0f);
        x.data()[0] = c.in0, x.data()[1] = c.in1, x.data()[2] = c.in2;
        Tensor w({1, 1, 114, 19}, 0.0f);
        // Connects inputs 0, 1 and 2 to output channel 0 only, which is the one value checked
        // below.
        for (int i = 0; i < 3; ++i) w.data()[i * 19] = c.weight;
        Tensor b({1, 1, 1, 19}, c.bias);
        Tensor r({1, 14, 14, 19}, c.residual);
        Tensor out({1, 14, 14, 19});
        ASSERT_EQ(call(LmknetVariant::A, k, {&r, &x, &w, &b, &out}), 0);
        EXPECT_EQ(bits(out.data()[0]), bits(c.expected)) << c.what;
    }
}

// The clip of the 3 x 3 layers: the minimum with 6 first, then the maximum with 0.
TEST(LmknetDesignedWeights, ClipEdgesOfTheDepthwiseLayers) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float centre, expected;
    };
    // NaN shows the order of the clip: the minimum turns it into 6 and the maximum keeps that.
    // Taking the maximum first, with the same handling of NaN, would end at 0. The -0.0 case must
    // come out as +0.0, hence the bit comparison.
    const Case cases[] = {{nan, 6.0f}, {inf, 6.0f}, {-inf, 0.0f}, {6.0f, 6.0f}, {7.5f, 6.0f},
                          {-1.0f, 0.0f}, {-0.0f, 0.0f}, {2.5f, 2.5f}};
    for (const Case& c : cases) {
        Tensor x({1, 7, 7, 342}, 0.0f);
        const size_t at = (3 * 7 + 3) * 342 + 341;  // a channel outside the four-lane groups
        x.data()[at] = c.centre;
        // 342 is 4 * 85 + 2, so channels 340 and 341 are both left over after the groups of four,
        // and both are tested.
        x.data()[at - 1] = c.centre;
        Tensor w({3, 3, 342, 1}, 0.0f);
        // Tap 4 is the centre, so the output pixel under test reads its own input with weight 1
        // and its neighbours, all zero, with weight 0.
        for (int i = 0; i < 342; ++i) w.data()[4 * 342 + i] = 1.0f;
        Tensor b({1, 1, 1, 342}, 0.0f);
        Tensor out({1, 7, 7, 342}, -1.0f);
        ASSERT_EQ(call(LmknetVariant::A, "fused_nn_conv2d_add_clip_1", {&x, &w, &b, &out}), 0);
        EXPECT_EQ(bits(out.data()[at]), bits(c.expected)) << c.centre;
        EXPECT_EQ(bits(out.data()[at - 1]), bits(c.expected)) << c.centre;
    }
    // A NaN weight on a tap that falls on padding makes the border output NaN before the clip: 6.
    Tensor x({1, 7, 7, 342}, 1.0f);
    Tensor w({3, 3, 342, 1}, 0.0f);
    // This is tap (0, 0) of channel 0, which lies on padding for output pixel (0, 0). The padded
    // zero must really be multiplied, since 0 times NaN is NaN; a kernel that skipped padding
    // would give 0 here instead of 6.
    w.data()[0] = std::numeric_limits<float>::quiet_NaN();
    Tensor b({1, 1, 1, 342}, 0.0f);
    Tensor out({1, 7, 7, 342});
    ASSERT_EQ(call(LmknetVariant::A, "fused_nn_conv2d_add_clip_1", {&x, &w, &b, &out}), 0);
    EXPECT_EQ(out.data()[0], 6.0f);
}

// Stem and expansion clip the same way: a NaN sum gives 6; an infinite input gives 6 through a
// positive weight, NaN (so 6) through a zero weight and 0 through a negative one.
TEST(LmknetDesignedWeights, ClipEdgesOfStemAndExpansion) {
    const float inf = std::numeric_limits<float>::infinity();
    {
        Tensor x({1, 112, 112, 1}, 1.0f);
        // The weights are all zero, but NaN times 0 is still NaN, so every channel of the output
        // pixel that reads this input must become 6.
        x.data()[0] = std::numeric_limits<float>::quiet_NaN();
        Tensor w({3, 3, 1, 32}, 0.0f);
        Tensor b({1, 1, 1, 32}, -0.0f);
        Tensor out({1, 56, 56, 32});
        ASSERT_EQ(call(LmknetVariant::D, "fused_nn_conv2d_add_clip_13", {&x, &w, &b, &out}), 0);
        EXPECT_EQ(out.data()[0], 6.0f);
        // Index 31 is the last channel of output pixel 0. Index 32 is channel 0 of the next pixel,
        // which starts reading at column 2 and so never meets the NaN.
        EXPECT_EQ(out.data()[31], 6.0f);
        EXPECT_EQ(bits(out.data()[32]), bits(0.0f));  // a zero sum with a -0.0 bias stays +0.0
    }
    struct Case {
        float input, weight, expected;
    };
    const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 1.0f, 6.0f},
                          {inf, 2.0f, 6.0f},
                          {inf, 0.0f, 6.0f},
                          {inf, -2.0f, 0.0f},
                          {3.0f, 2.0f, 6.0f},
                          {-3.0f, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        Tensor x({1, 14, 14, 19}, 0.0f);
        x.data()[0] = c.input;
        Tensor w({1, 1, 19, 114}, 0.0f);
        // Input channel 0 feeds every output channel with the same weight; the other inputs and
        // weights are zero and add nothing.
        for (int o = 0; o < 114; ++o) w.data()[o] = c.weight;
        Tensor b({1, 1, 1, 114}, 0.0f);
        Tensor out({1, 14, 14, 114});
        ASSERT_EQ(call(LmknetVariant::A, "fused_nn_conv2d_add_clip_6", {&x, &w, &b, &out}), 0);
        // 114 is 4 * 28 + 2, so channel 111 ends the last full group of four, and 112 and 113 are
        // the two left over.
        for (int o : {0, 111, 112, 113}) EXPECT_EQ(out.data()[o], c.expected) << c.input << " x " << c.weight << " ch " << o;
    }
}

TEST(LmknetDesignedWeights, PoolAndHeadEdgeValues) {
    {
        Tensor x({1, 7, 7, 320}, 1.0f);
        // Channel 5 holds a single 7 among 49 pixels, so its mean is 1/7, while the other channels
        // average to 1.
        for (int p = 0; p < 49; ++p) x.data()[p * 320 + 5] = p == 0 ? 7.0f : 0.0f;
        Tensor out({1, 1, 1, 320});
        ASSERT_EQ(call(LmknetVariant::A, "fused_nn_avg_pool2d", {&x, &out}), 0);
        EXPECT_EQ(out.data()[0], 1.0f);
        // The expected float is one step below the one nearest to 1/7, so a directly rounded 7 /
        // 49 would not match. The literal pins the kernel's own rounding.
        EXPECT_EQ(bits(out.data()[5]), bits(0.14285713f));
        Tensor x240({1, 7, 7, 240}, 1.0f);
        Tensor out240({1, 1, 1, 240});
        ASSERT_EQ(call(LmknetVariant::B, "fused_nn_avg_pool2d_1", {&x240, &out240}), 0);
        EXPECT_EQ(out240.data()[239], 1.0f);
    }
    {
        Values in(70, 0.0f);
        // exp(100) overflows to infinity, so -100 gives exactly 0. For 20, exp(-20) is lost when
        // added to 1, giving exactly 1. exp(88) is still finite, so -88 gives about 6e-39, a
        // subnormal that must not be flushed to zero.
        in[1] = -100.0f, in[2] = 20.0f, in[3] = -88.0f;
        Tensor x({1, 1, 1, 70}, in);
        Tensor out({1, 70});
        ASSERT_EQ(call(LmknetVariant::C, "fused_squeeze_sigmoid", {&x, &out}), 0);
        EXPECT_EQ(out.data()[0], 0.5f);
        EXPECT_EQ(out.data()[1], 0.0f);
        EXPECT_EQ(out.data()[2], 1.0f);
        EXPECT_GT(out.data()[3], 0.0f);
    }
    struct SoftmaxCase {
        float x0, x1, y0, y1;
    };
    // Subtracting the maximum first keeps these finite: (0, 1000) becomes (-1000, 0) and gives 0
    // and 1. Without it, exp(1000) would overflow, and two values of -1000 would end as 0 / 0.
    for (const SoftmaxCase& c : {SoftmaxCase{3.0f, 3.0f, 0.5f, 0.5f}, SoftmaxCase{0.0f, 1000.0f, 0.0f, 1.0f},
                                 SoftmaxCase{-1000.0f, -1000.0f, 0.5f, 0.5f}}) {
        Tensor x({1, 2}, Values{c.x0, c.x1});
        Tensor out({1, 2});
        ASSERT_EQ(call(LmknetVariant::A, "fused_nn_softmax", {&x, &out}), 0);
        EXPECT_EQ(out.data()[0], c.y0) << c.x0 << " " << c.x1;
        EXPECT_EQ(out.data()[1], c.y1) << c.x0 << " " << c.x1;
    }
    {
        // The squeeze must copy bits unchanged. Any arithmetic on the way, such as adding 0, would
        // lose the sign of -0.0.
        Tensor x({1, 1, 1, 2}, Values{-0.0f, std::numeric_limits<float>::quiet_NaN()});
        Tensor out({1, 2});
        ASSERT_EQ(call(LmknetVariant::B, "fused_squeeze", {&x, &out}), 0);
        EXPECT_EQ(bits(out.data()[0]), bits(-0.0f));
        EXPECT_EQ(bits(out.data()[1]), bits(x.data()[1]));
    }
}

}  // namespace
