/*
 * Computes a plan one operator at a time with scalar loops, as the reference whose bits the graph
 * runtime has to match. Each operator reads its inputs from a map of earlier results or from the
 * named parameters, and stores its own result under its node number for later operators and the
 * heads. Since float addition rounds at each step, the order of the loops and of the additions is
 * part of the result and must not be rearranged.
 */
#include "naive_plan.hpp"

#include <cmath>
#include <cstring>

namespace lmknet_test {
namespace {

using vaxo::models::tools::LmknetRole;

// The comparisons fix the odd cases: -0.0 becomes +0.0, and a NaN fails the first test and comes
// out as 6.
float clip6(float v) {
    const float m = v < 6.0f ? v : 6.0f;
    return m > 0.0f ? m : 0.0f;
}

// 3 x 3 convolution over NHWC; depthwise when `depthwise`, else a full convolution.
Values conv3x3(const Values& x, const Shape& in, const Values& w, const Values& b, const Shape& out, bool depthwise) {
    const int64_t H = in[1], W = in[2], C = in[3], Ho = out[1], Wo = out[2], O = out[3];
    // Derived from the heights: 112 rows to 56 give stride 2, 28 to 28 give stride 1.
    const int64_t stride = H / Ho;
    // At stride 2 windows start on the pixel itself: output row 55 of 56 reads rows 110, 111 and
    // 112, the last one being padding.
    const int64_t top = stride == 1 ? 1 : 0;
    Values y(static_cast<size_t>(Ho * Wo * O));
    for (int64_t oy = 0; oy < Ho; ++oy) {
        for (int64_t ox = 0; ox < Wo; ++ox) {
            for (int64_t o = 0; o < O; ++o) {
                float acc = 0.0f;
                for (int64_t ky = 0; ky < 3; ++ky) {
                    for (int64_t kx = 0; kx < 3; ++kx) {
                        const int64_t iy = stride * oy + ky - top, ix = stride * ox + kx - top;
                        const bool inside = iy >= 0 && iy < H && ix >= 0 && ix < W;
                        const int64_t channels = depthwise ? 1 : C;
                        for (int64_t ci = 0; ci < channels; ++ci) {
                            const int64_t c = depthwise ? o : ci;
                            const float v = inside ? x[static_cast<size_t>((iy * W + ix) * C + c)] : 0.0f;
                            // Depthwise weights are [3, 3, C, 1], one filter per channel; full
                            // ones are [3, 3, C, O] with the output channel running fastest.
                            const float wt = depthwise ? w[static_cast<size_t>((ky * 3 + kx) * C + c)]
                                                       : w[static_cast<size_t>(((ky * 3 + kx) * C + c) * O + o)];
                            // Product and sum are two roundings; fusing them would round once and
                            // could change the last bit.
                            const float product = v * wt;
                            acc = acc + product;
                        }
                    }
                }
                y[static_cast<size_t>((oy * Wo + ox) * O + o)] = clip6(acc + b[static_cast<size_t>(o)]);
            }
        }
    }
    return y;
}

Values pointwise(const Values& x, const Shape& in, const Values& w, const Values& b, const Values* residual,
                 bool clip) {
    const int64_t P = in[1] * in[2], Cin = in[3];
    // The bias has one value per output channel, so its length gives the channel count.
    const int64_t Cout = static_cast<int64_t>(b.size());
    Values y(static_cast<size_t>(P * Cout));
    for (int64_t p = 0; p < P; ++p) {
        for (int64_t o = 0; o < Cout; ++o) {
            float s = 0.0f;
            for (int64_t i = 0; i < Cin; ++i) {
                const float product = x[static_cast<size_t>(p * Cin + i)] * w[static_cast<size_t>(i * Cout + o)];
                s = s + product;
            }
            float v = s + b[static_cast<size_t>(o)];
            // The shortcut joins after the bias; adding it earlier would round differently. It
            // must have the output's layout, P x Cout.
            if (residual) v = v + (*residual)[static_cast<size_t>(p * Cout + o)];
            y[static_cast<size_t>(p * Cout + o)] = clip ? clip6(v) : v;
        }
    }
    return y;
}

}  // namespace

std::vector<Values> run_naive(const LmknetModel& m, const std::map<std::string, Values>& params, const Values& image) {
    const auto& g = m.graph;
    std::map<uint32_t, Values> value;
    value[0] = image;
    // Resolves input k of a node. The image is a "null" node like the parameters, hence the
    // exception for node 0. The at() calls throw if an operator comes before its producer, so
    // m.ops must be in execution order.
    auto in = [&](uint32_t node, size_t k) -> const Values& {
        const uint32_t src = g.nodes[node].inputs[k].node;
        if (g.nodes[src].op == "null" && src != 0) return params.at(g.nodes[src].name);
        return value.at(src);
    };
    auto shape_in = [&](uint32_t node, size_t k) -> const Shape& { return g.shape[g.nodes[node].inputs[k].node]; };
    for (const auto& op : m.ops) {
        const uint32_t n = op.node;
        const Shape& out = g.shape[n];
        Values y;
        switch (op.role) {
            case LmknetRole::Stem: y = conv3x3(in(n, 0), shape_in(n, 0), in(n, 1), in(n, 2), out, false); break;
            case LmknetRole::Depthwise: y = conv3x3(in(n, 0), shape_in(n, 0), in(n, 1), in(n, 2), out, true); break;
            case LmknetRole::Expansion: y = pointwise(in(n, 0), shape_in(n, 0), in(n, 1), in(n, 2), nullptr, true); break;
            case LmknetRole::Projection: y = pointwise(in(n, 0), shape_in(n, 0), in(n, 1), in(n, 2), nullptr, false); break;
            case LmknetRole::ResidualProjection:
                y = pointwise(in(n, 1), shape_in(n, 1), in(n, 2), in(n, 3), &in(n, 0), false);
                break;
            case LmknetRole::AveragePool: {
                const Values& x = in(n, 0);
                const size_t C = static_cast<size_t>(out[3]);
                y.assign(C, 0.0f);
                for (size_t c = 0; c < C; ++c) {
                    float s = 0.0f;
                    // Sums the 7 x 7 positions of one channel, then multiplies by the rounded
                    // reciprocal of 49; a division could differ in the last bit.
                    for (size_t p = 0; p < 49; ++p) s = s + x[p * C + c];
                    y[c] = s * 0.020408163f;
                }
                break;
            }
            case LmknetRole::LandmarkHead: {
                const Values& x = in(n, 0);
                const Values& offsets = in(n, 1);
                // 70 points of two coordinates, kept in flat order; the reshape to [1, 70, 2]
                // moves no values.
                for (size_t i = 0; i < 140; ++i) y.push_back(x[i] + offsets[i]);
                break;
            }
            case LmknetRole::ScoreHead:
                for (float x : in(n, 0)) y.push_back(1.0f / (std::exp(0.0f - x) + 1.0f));
                break;
            case LmknetRole::Squeeze: y = in(n, 0); break;
            case LmknetRole::Softmax: {
                const Values& x = in(n, 0);
                float mx = -3.4028235e38f;
                for (float v : x) mx = mx > v ? mx : v;
                // With the maximum subtracted no exponent is above zero, so exp cannot overflow.
                // Inputs {2, 0} give e0 = 1, e1 = 0.135 and the result {0.881, 0.119}.
                const float e0 = std::exp(x[0] - mx), e1 = std::exp(x[1] - mx);
                const float s = (0.0f + e0) + e1;
                y = {e0 / s, e1 / s};
                break;
            }
        }
        value[n] = std::move(y);
    }
    std::vector<Values> heads;
    for (const auto& h : g.heads) heads.push_back(value.at(h.node));
    return heads;
}

}  // namespace lmknet_test
