// Edge values through single kernels: NaN, signed zeros, infinities and subnormals follow each
// operation's stated single-precision rule, and layout kernels move bits unchanged.
#include "detnet_fixture.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>

namespace {

using Buffers = std::vector<std::vector<float>>;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kLowest = -std::numeric_limits<float>::max();
const float kNaN = std::bit_cast<float>(0x7fc00000u);
const float kSubnormal = std::numeric_limits<float>::denorm_min();

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

// Runs `kernel` on arguments of its graph shapes: inputs filled with `fill`, then `prepare`.
Buffers run(const std::string& kernel, float fill, const std::function<void(Buffers&)>& prepare) {
    auto lib = detnet_test::detnet_library();
    auto shapes = detnet_test::kernel_signatures().at(kernel);
    Buffers data;
    std::vector<DLTensor> t(shapes.size());
    std::vector<PackedValue> v(shapes.size());
    std::vector<int32_t> codes(shapes.size(), kPackedTensorHandle);
    for (size_t i = 0; i < shapes.size(); ++i) {
        size_t n = 1;
        for (int64_t d : shapes[i]) n *= static_cast<size_t>(d);
        data.emplace_back(n, i + 1 == shapes.size() ? 12345.0f : fill);
    }
    prepare(data);
    for (size_t i = 0; i < shapes.size(); ++i) {
        t[i] = DLTensor{data[i].data(), {kDLCPU, 0}, static_cast<int32_t>(shapes[i].size()), {kDLFloat, 32, 1},
                        shapes[i].data(), nullptr, 0};
        v[i].v_handle = &t[i];
    }
    EXPECT_EQ(lib->function(kernel)(v.data(), codes.data(), static_cast<int32_t>(v.size()), nullptr, nullptr, nullptr), 0)
        << vaxo::models::runtime::last_error();
    return data;
}

struct ElementCase {
    const char* kernel;
    std::vector<float> input;     // leading elements of the last input
    std::vector<uint32_t> expect; // bit patterns of the leading output elements
};

TEST(DetnetNumericEdges, ElementWiseRules) {
    const uint32_t pos_zero = 0, neg_zero = 0x80000000u, pos_inf = 0x7f800000u, neg_inf = 0xff800000u;
    const std::vector<ElementCase> cases = {
        // ReLU: the comparison x > +0 decides; a NaN, both zeros and -inf give +0.
        {"fused_nn_relu_9", {kNaN, -0.0f, -kInf, kInf, kSubnormal, -3.0f},
         {pos_zero, pos_zero, pos_zero, pos_inf, bits(kSubnormal), pos_zero}},
        // Negation is +0 - x: both zeros give +0, a NaN keeps its sign and becomes quiet.
        {"fused_negative", {0.0f, -0.0f, kInf, kSubnormal, std::bit_cast<float>(0xff800001u)},
         {pos_zero, pos_zero, neg_inf, bits(-kSubnormal), 0xffc00001u}},
        // Square root: correctly rounded, zeros keep their sign, negatives give NaN.
        {"fused_sqrt", {0.0f, -0.0f, kInf, 0.001f}, {pos_zero, neg_zero, pos_inf, bits(0.03162278f)}},
        // Expand dims copies bit patterns, signalling NaNs and negative zeros included.
        {"fused_expand_dims", {std::bit_cast<float>(0x7f800001u), -0.0f}, {0x7f800001u, neg_zero}},
    };
    for (const ElementCase& c : cases) {
        SCOPED_TRACE(c.kernel);
        const Buffers out = run(c.kernel, 1.0f, [&](Buffers& d) {
            std::copy(c.input.begin(), c.input.end(), d[d.size() - 2].begin());
        });
        for (size_t i = 0; i < c.expect.size(); ++i) EXPECT_EQ(bits(out.back()[i]), c.expect[i]) << "element " << i;
    }
    EXPECT_TRUE(std::isnan(run("fused_sqrt", 1.0f, [](Buffers& d) { d[0][0] = -1.0f; }).back()[0]));
}

TEST(DetnetNumericEdges, DivisionIsATrueQuotientOfTheScalar) {
    const Buffers out = run("fused_divide", 1.0f, [](Buffers& d) {
        d[0][0] = 1.0f;  // the numerator scalar
        const float divisors[] = {0.0f, -0.0f, kInf, kNaN, 3.0f, 0.03162278f};
        std::copy(std::begin(divisors), std::end(divisors), d[1].begin());
    });
    EXPECT_EQ(out.back()[0], kInf);
    EXPECT_EQ(out.back()[1], -kInf);
    EXPECT_EQ(bits(out.back()[2]), 0u);
    EXPECT_TRUE(std::isnan(out.back()[3]));
    EXPECT_EQ(out.back()[4], 0.33333334f);
    EXPECT_EQ(out.back()[5], 31.622774f);
}

TEST(DetnetNumericEdges, MaxFoldKeepsTheRunningMaximumOnlyWhenGreater) {
    // fused_nn_max_pool2d_4 reads [1, 256, 10, 10]: window x of output row 0 is input
    // elements 2x, 2x+1 (row 0) and 10+2x, 11+2x (row 1), in that order.
    const std::vector<std::vector<float>> windows = {
        {kNaN, -5.0f, -7.0f, -9.0f},  // an early NaN is replaced by the next element
        {1.0f, 2.0f, 3.0f, kNaN},     // a NaN last stays
        {-kInf, -kInf, -kInf, -kInf}, // the fold starts at the lowest finite value
        {-1.0f, -2.0f, 0.0f, -0.0f},  // equal values: the later wins
        {-1.0f, -2.0f, -0.0f, 0.0f},
    };
    const Buffers out = run("fused_nn_max_pool2d_4", -100.0f, [&](Buffers& d) {
        for (size_t x = 0; x < windows.size(); ++x) {
            d[0][2 * x] = windows[x][0];
            d[0][2 * x + 1] = windows[x][1];
            d[0][10 + 2 * x] = windows[x][2];
            d[0][11 + 2 * x] = windows[x][3];
        }
    });
    EXPECT_EQ(out.back()[0], -5.0f);
    EXPECT_TRUE(std::isnan(out.back()[1]));
    EXPECT_EQ(out.back()[2], kLowest);
    EXPECT_EQ(bits(out.back()[3]), 0x80000000u);
    EXPECT_EQ(bits(out.back()[4]), 0u);

    const Buffers rows = run("fused_max", 0.0f, [](Buffers& d) {
        const float r0[] = {5.0f, kNaN, 1.0f, 2.0f, 0.0f};
        std::copy(std::begin(r0), std::end(r0), d[0].begin());
        for (int j = 0; j < 5; ++j) d[0][5 + j] = -kInf;
        d[0][14] = kNaN;
    });
    EXPECT_EQ(rows.back()[0], 2.0f);
    EXPECT_EQ(rows.back()[1], kLowest);
    EXPECT_TRUE(std::isnan(rows.back()[2]));
}

TEST(DetnetNumericEdges, PaddingCopiesBitsAndAddsNegativeInfinity) {
    const uint32_t payload = 0x7fc01234u;
    const Buffers out = run("fused_nn_pad_2", 2.0f, [&](Buffers& d) { d[0][0] = std::bit_cast<float>(payload); });
    const auto& p = out.back();  // [1, 256, 10, 10]
    EXPECT_EQ(bits(p[0]), payload);
    for (int y = 0; y < 9; ++y) {
        EXPECT_EQ(p[y * 10 + 8], 2.0f);
        EXPECT_EQ(p[y * 10 + 9], -kInf);
    }
    for (int x = 0; x < 10; ++x) EXPECT_EQ(p[90 + x], -kInf);
}

TEST(DetnetNumericEdges, TransposeMovesChannelsInside) {
    const Buffers out = run("fused_transpose", 0.0f, [](Buffers& d) {
        for (size_t i = 0; i < d[0].size(); ++i) d[0][i] = static_cast<float>(i);  // c*1296 + h*36 + w
    });
    EXPECT_EQ(out.back()[1], 1296.0f);
    EXPECT_EQ(out.back()[12], 1.0f);
    EXPECT_EQ(out.back()[432], 36.0f);
}

TEST(DetnetNumericEdges, ConvolutionMultipliesTheStoredZeroBorder) {
    // An infinite weight on kernel row 0 meets the zero border in output row 0: 0 x inf = NaN.
    const Buffers out = run("fused_nn_conv2d_16", 0.5f, [](Buffers& d) { d[1][1] = kInf; });  // (o 0, c 0, ky 0, kx 1)
    const auto& o = out.back();  // [1, 256, 5, 5]
    for (int x = 0; x < 5; ++x) {
        EXPECT_TRUE(std::isnan(o[x])) << x;
        EXPECT_EQ(o[5 + x], kInf) << x;
    }
    EXPECT_TRUE(std::isfinite(o[25]));  // channel 1 untouched by the weight
}

TEST(DetnetNumericEdges, StemIgnoresTheLastInputRowAndColumn) {
    auto with = [](size_t index) {
        return run("fused_nn_conv2d_7", 0.25f, [index](Buffers& d) {
            if (index < d[0].size()) d[0][index] = 1000.0f;
        }).back();
    };
    const auto base = with(~size_t{0});
    EXPECT_EQ(with(287 * 288 + 5), base);   // row 287 of channel 0
    EXPECT_EQ(with(2 * 82944 + 10 * 288 + 287), base);  // column 287 of channel 2
    EXPECT_NE(with(286 * 288 + 286), base);
}

}  // namespace
