/*
 * Computes the graph one node at a time on plain float vectors, as a reference for the kernels'
 * results. naive_run walks the nodes in stored order, so a node's inputs must come before it, and
 * keeps the results in a table indexed by graph entry. It hands evaluate pointers to the input
 * values and shapes, and evaluate picks the operation from the function name and returns a new
 * vector. The four-dimensional cases assume a batch of one. The order of additions and comparisons
 * is part of the result, because rounding and NaN handling depend on it.
 */
#include "naive_executor.hpp"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace detnet_test {
namespace {

using Shape = std::vector<int64_t>;
using Values = std::vector<float>;

// Counts down from bound, so the first hit is the largest divisor; 1 is the fallback when nothing
// above it divides n.
int64_t largest_divisor_up_to(int64_t n, int64_t bound) {
    for (int64_t d = bound; d > 1; --d) {
        if (n % d == 0) return d;
    }
    return 1;
}

// Sum over input blocks of ICB channels, then kernel rows, kernel columns, channels of a block.
Values convolve(const Values& in, const Shape& is, const Values& w, const Shape& ws, const Shape& os) {
    // Stride and padding are not passed in, so they are recovered from the heights: the first pair
    // that yields OH wins, with stride 1 tried before 2 and small padding before large. For H =
    // 288, K = 7 and OH = 141, stride 1 gives 282 to 288, then stride 2 without padding gives 281
    // / 2 + 1 = 141.
    const int64_t C = is[1], H = is[2], W = is[3], O = ws[0], K = ws[2], OH = os[2], OW = os[3];
    int64_t S = 0, P = 0;
    for (int64_t s = 1; s <= 2 && !S; ++s) {
        for (int64_t p = 0; p <= K / 2; ++p) {
            if ((H + 2 * p - K) / s + 1 == OH) {
                S = s;
                P = p;
                break;
            }
        }
    }
    // The block size fixes the order in which products are added, and another order could round
    // differently. With O = 256 and C = 3 the inner call gives 8 and the outer one 3; with O = 30
    // and C = 256 they give 6 and 4.
    const int64_t ICB = largest_divisor_up_to(C, largest_divisor_up_to(O, 8));
    // The input with its zero border, so that every product is taken, border ones included.
    const int64_t HP = H + 2 * P, WP = W + 2 * P;
    // Skipping the border would lose the NaN that an infinite weight makes with a zero there.
    Values padded(static_cast<size_t>(C * HP * WP), 0.0f);
    for (int64_t c = 0; c < C; ++c)
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < W; ++x)
                padded[static_cast<size_t>((c * HP + y + P) * WP + x + P)] = in[static_cast<size_t>((c * H + y) * W + x)];
    Values out(static_cast<size_t>(O * OH * OW));
    for (int64_t o = 0; o < O; ++o) {
        // The loops over y and x are innermost for speed only: a given output element still
        // receives its products in the order ib, ky, kx, i.
        float* acc = out.data() + o * OH * OW;
        std::fill(acc, acc + OH * OW, 0.0f);
        for (int64_t ib = 0; ib < C / ICB; ++ib) {
            for (int64_t ky = 0; ky < K; ++ky) {
                for (int64_t kx = 0; kx < K; ++kx) {
                    for (int64_t i = 0; i < ICB; ++i) {
                        const int64_t c = ib * ICB + i;
                        const float wv = w[static_cast<size_t>(((o * C + c) * K + ky) * K + kx)];
                        for (int64_t y = 0; y < OH; ++y) {
                            // Points at the input element under kernel position (ky, kx) for the
                            // first output column, so x moves it by S.
                            const float* row = padded.data() + (c * HP + y * S + ky) * WP + kx;
                            float* a = acc + y * OW;
                            if (S == 1) {  // the common case, in a form the compiler vectorises
                                for (int64_t x = 0; x < OW; ++x) a[x] = a[x] + row[x] * wv;
                            } else {
                                for (int64_t x = 0; x < OW; ++x) a[x] = a[x] + row[x * S] * wv;
                            }
                        }
                    }
                }
            }
        }
    }
    return out;
}

// The newcomer e wins unless m is strictly greater. A NaN in m is therefore replaced by the next
// element, a NaN in e is taken, and of two equal values, such as -0 and +0, the later stays.
float keep_greater(float m, float e) { return m > e ? m : e; }

Values evaluate(const std::string& f, const std::vector<const Values*>& in, const std::vector<const Shape*>& is,
                const Shape& os) {
    // An empty shape leaves the count at 1, which is right for a scalar.
    size_t out_count = 1;
    for (int64_t d : os) out_count *= static_cast<size_t>(d);
    Values out(out_count);
    // Folds start at the lowest finite value, which is greater than -inf, so a window or row
    // holding only -inf yields this value and not -inf.
    const float lowest = -std::numeric_limits<float>::max();
    if (f.starts_with("fused_nn_conv2d")) return convolve(*in[0], *is[0], *in[1], *is[1], os);
    if (f.starts_with("fused_nn_pad")) {
        // H and W are the padded sizes, so the input is one row and one column smaller: with H =
        // 10, rows 0 to 8 are copied and row 9 is filled.
        const int64_t C = os[1], H = os[2], W = os[3];
        for (int64_t c = 0; c < C; ++c)
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x)
                    out[static_cast<size_t>((c * H + y) * W + x)] =
                        (y < H - 1 && x < W - 1) ? (*in[0])[static_cast<size_t>((c * (H - 1) + y) * (W - 1) + x)]
                                                 : -std::numeric_limits<float>::infinity();
        return out;
    }
    if (f.starts_with("fused_nn_max_pool2d")) {
        const int64_t C = os[1], H = os[2], W = os[3];
        for (int64_t c = 0; c < C; ++c)
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W; ++x) {
                    // The input is twice the output in height and width, so windows do not
                    // overlap. The four reads below go row by row, and that order decides ties and
                    // NaNs.
                    auto at = [&](int64_t yy, int64_t xx) { return (*in[0])[static_cast<size_t>((c * 2 * H + yy) * 2 * W + xx)]; };
                    float m = lowest;
                    m = keep_greater(m, at(2 * y, 2 * x));
                    m = keep_greater(m, at(2 * y, 2 * x + 1));
                    m = keep_greater(m, at(2 * y + 1, 2 * x));
                    m = keep_greater(m, at(2 * y + 1, 2 * x + 1));
                    out[static_cast<size_t>((c * H + y) * W + x)] = m;
                }
        return out;
    }
    if (f.starts_with("fused_nn_relu")) {
        // A NaN fails the comparison, so it becomes +0, as does -0.
        for (size_t i = 0; i < out_count; ++i) out[i] = (*in[0])[i] > 0.0f ? (*in[0])[i] : 0.0f;
        return out;
    }
    if (f.starts_with("fused_transpose")) {
        const int64_t C = (*is[0])[1], H = (*is[0])[2], W = (*is[0])[3];
        for (int64_t c = 0; c < C; ++c)
            for (int64_t h = 0; h < H; ++h)
                for (int64_t w = 0; w < W; ++w)
                    out[static_cast<size_t>((h * W + w) * C + c)] = (*in[0])[static_cast<size_t>((c * H + h) * W + w)];
        return out;
    }
    // Only the shape changes here, and the caller takes that from the graph, so the values are
    // returned as they are.
    if (f.starts_with("fused_reshape") || f.starts_with("fused_expand_dims")) return *in[0];
    if (f.starts_with("fused_concatenate")) {
        out.clear();
        // With a batch of one, placing the flat buffers end to end is the same as joining along
        // axis 1.
        for (const Values* v : in) out.insert(out.end(), v->begin(), v->end());
        return out;
    }
    if (f == "fused_max" || f == "fused_sum") {
        // L is the length of the last axis of [1, R, L], so output r folds the elements from r * L
        // up to (r + 1) * L.
        const size_t L = static_cast<size_t>((*is[0])[2]);
        for (size_t r = 0; r < out_count; ++r) {
            float acc = f == "fused_max" ? lowest : 0.0f;
            for (size_t j = 0; j < L; ++j) {
                const float v = (*in[0])[r * L + j];
                acc = f == "fused_max" ? keep_greater(acc, v) : acc + v;
            }
            out[r] = acc;
        }
        return out;
    }
    if (f.starts_with("fused_sqrt")) {
        for (size_t i = 0; i < out_count; ++i) out[i] = std::sqrt((*in[0])[i]);
        return out;
    }
    if (f.starts_with("fused_negative")) {
        // Subtracting from +0 turns +0 into +0, where a unary minus would give -0.
        for (size_t i = 0; i < out_count; ++i) out[i] = 0.0f - (*in[0])[i];
        return out;
    }
    // The whole name is compared because fused_expand_dims begins with the same letters.
    if (f == "fused_exp") {
        for (size_t i = 0; i < out_count; ++i) out[i] = expf((*in[0])[i]);
        return out;
    }
    // Two operands; the second (or, in a division of a scalar, the first) may be broadcast.
    auto operand = [&](size_t k, size_t i) -> float {
        const Shape& s = *is[k];
        const Values& v = *in[k];
        if (s.empty()) return v[0];  // scalar
        if (v.size() == out_count) return v[i];
        // [C, 1, 1] against [1, C, H, W], or [1, R, 1] against [1, R, L]: one value per leading block.
        const size_t block = out_count / v.size();
        return v[i / block];
    };
    for (size_t i = 0; i < out_count; ++i) {
        const float a = operand(0, i), b = operand(1, i);
        if (f.starts_with("fused_add")) out[i] = a + b;
        else if (f.starts_with("fused_multiply")) out[i] = a * b;
        else if (f.starts_with("fused_subtract")) out[i] = a - b;
        else if (f.starts_with("fused_divide")) out[i] = a / b;
        else throw std::logic_error("no definition for " + f);
    }
    return out;
}

}  // namespace

std::vector<std::vector<float>> naive_run(const vaxo::models::runtime::Graph& g,
                                          const std::map<std::string, std::vector<float>>& inputs) {
    // Sized once and not resized afterwards, so the pointers collected below stay valid while
    // evaluate runs.
    std::vector<Values> values(g.entry_count());
    for (uint32_t n = 0; n < g.nodes.size(); ++n) {
        const auto& node = g.nodes[n];
        const uint32_t out = g.node_row_ptr[n];
        if (node.op == "null") {
            // A graph input without a matching name in the map throws std::out_of_range.
            values[out] = inputs.at(node.name);
            continue;
        }
        std::vector<const Values*> in;
        std::vector<const Shape*> shapes;
        for (const auto& e : node.inputs) {
            in.push_back(&values[g.entry_id(e)]);
            shapes.push_back(&g.shape[g.entry_id(e)]);
        }
        values[out] = evaluate(node.func_name, in, shapes, g.shape[out]);
    }
    std::vector<std::vector<float>> outputs;
    for (const auto& h : g.heads) outputs.push_back(values[g.entry_id(h)]);
    return outputs;
}

}  // namespace detnet_test
