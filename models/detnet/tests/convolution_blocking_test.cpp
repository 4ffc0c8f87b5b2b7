// The convolution template on shapes the detector does not use, against a plain loop in the
// stated summation order, bit for bit: row ends that leave one to three columns, column groups of
// unequal size, blocks of 5 and 6 channels, stride 2 and several rows per pointwise unit.
#include "detnet_fixture.hpp"
#include "models_common/conv_kernels.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <tuple>

namespace {

namespace k = vaxo::models::kernels;
namespace rt = vaxo::models::runtime;

// Every output element: from +0, input block, kernel row, kernel column, channel within the block.
std::vector<float> blocking_reference(const k::ConvGeometry& g, const std::vector<float>& in, const std::vector<float>& w) {
    std::vector<float> out(static_cast<size_t>(g.O) * g.OH * g.OW);
    for (int32_t o = 0; o < g.O; ++o) {
        for (int32_t y = 0; y < g.OH; ++y) {
            for (int32_t x = 0; x < g.OW; ++x) {
                float acc = 0.0f;
                for (int32_t ib = 0; ib < g.C / g.ICB; ++ib) {
                    for (int32_t ky = 0; ky < g.K; ++ky) {
                        for (int32_t kx = 0; kx < g.K; ++kx) {
                            for (int32_t i = 0; i < g.ICB; ++i) {
                                const int32_t c = ib * g.ICB + i, sy = y * g.S + ky - g.P, sx = x * g.S + kx - g.P;
                                const bool inside = sy >= 0 && sy < g.H && sx >= 0 && sx < g.W;
                                const float v = inside ? in[(static_cast<size_t>(c) * g.H + sy) * g.W + sx] : 0.0f;
                                const float product = v * w[((static_cast<size_t>(o) * g.C + c) * g.K + ky) * g.K + kx];
                                acc = acc + product;
                            }
                        }
                    }
                }
                out[(static_cast<size_t>(o) * g.OH + y) * g.OW + x] = acc;
            }
        }
    }
    return out;
}

class ConvolutionBlocking : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = {__TVMAPISetLastError, __TVMBackendParallelLaunch, __TVMBackendAllocWorkspace,
                  __TVMBackendFreeWorkspace};
        __TVMAPISetLastError = &rt::host_set_last_error;
        __TVMBackendParallelLaunch = &rt::host_parallel_launch;
        __TVMBackendAllocWorkspace = &rt::host_alloc_workspace;
        __TVMBackendFreeWorkspace = &rt::host_free_workspace;
    }
    void TearDown() override {
        __TVMAPISetLastError = std::get<0>(saved_);
        __TVMBackendParallelLaunch = std::get<1>(saved_);
        __TVMBackendAllocWorkspace = std::get<2>(saved_);
        __TVMBackendFreeWorkspace = std::get<3>(saved_);
    }

    template <class Conv>
    void expect_reference_bits(uint64_t seed) {
        constexpr const k::ConvGeometry& g = Conv::kGeometry;
        SCOPED_TRACE(testing::Message() << "C " << g.C << " H " << g.H << " W " << g.W << " O " << g.O << " K " << g.K
                                        << " S " << g.S << " P " << g.P);
        std::vector<float> in = detnet_test::seeded_floats(static_cast<size_t>(g.C) * g.H * g.W, seed);
        std::vector<float> w = detnet_test::seeded_floats(static_cast<size_t>(g.O) * g.C * g.K * g.K, seed + 1);
        // Values the lanes must keep apart: an infinite input (only the outputs that read it turn
        // infinite or NaN) and a NaN weight (only its own output channel turns NaN).
        in[in.size() / 2 + 1] = std::numeric_limits<float>::infinity();
        w[w.size() - 2] = std::numeric_limits<float>::quiet_NaN();
        std::vector<float> out(static_cast<size_t>(g.O) * g.OH * g.OW, -7.0f);
        float* data[3] = {in.data(), w.data(), out.data()};
        rt::ThreadPool pool(3, rt::ThreadPool::Split::EveryLaunch);
        rt::PoolScope scope(pool);
        ASSERT_EQ(Conv::run(data, 0), 0);
        const std::vector<float> expected = blocking_reference(g, in, w);
        size_t differing = 0, first = 0;
        for (size_t e = 0; e < out.size(); ++e) {
            if (std::bit_cast<uint32_t>(out[e]) != std::bit_cast<uint32_t>(expected[e]) && differing++ == 0) first = e;
        }
        EXPECT_EQ(differing, 0u) << "first at " << first << ": " << out[first] << " against " << expected[first];
    }

private:
    std::tuple<HostSetLastError, HostParallelLaunch, HostAllocWorkspace, HostFreeWorkspace> saved_;
};

TEST_F(ConvolutionBlocking, OddShapesMatchTheStatedOrderBitForBit) {
    // Column lanes: 23 columns (five vectors and three columns by channel lanes), blocks of 6.
    expect_reference_bits<k::Convolution<8, 6, 23, 12, 3, 1, 1>>(11);
    // Column lanes: 57 columns (two groups of 7 and 7 vectors, one column left), blocks of 5.
    expect_reference_bits<k::Convolution<12, 4, 57, 10, 3, 1, 1>>(21);
    // Column lanes: 18 columns with three channels per pass and a pass of two, blocks of 5.
    expect_reference_bits<k::Convolution<16, 5, 18, 5, 3, 1, 1>>(31);
    // Pointwise with blocks of 6 and four rows per unit (unit buffers from the workspace).
    expect_reference_bits<k::Convolution<6, 4, 17, 6, 1, 1, 0>>(41);
    // Channel lanes: full blocks, stride 2 without padding, and a narrow row.
    expect_reference_bits<k::Convolution<3, 33, 37, 16, 5, 2, 0>>(51);
    expect_reference_bits<k::Convolution<16, 7, 7, 8, 3, 1, 1>>(61);
}

}  // namespace
