#pragma once
// Kernel families of the landmark networks (NHWC float32, fixed shapes). Every family states its
// argument shapes (kShapes: inputs in call order, then the output) and its compute body (run).
//
// Value rule of the convolutions: a sum from +0.0 over the reduction in ascending order, each
// product rounded before it is added, then the bias, then the residual or the clip to [0, 6]
// (minimum with 6 first, so a NaN gives 6; then maximum with 0, so -0.0 gives +0.0). Output
// channels are evaluated four lanes at a time where they fill a vector and singly otherwise;
// each lane does exactly the scalar operations, so every element has the scalar rule's bits.
#include "models_common/argument_check.hpp"
#include "models_common/host_cells.hpp"
#include "models_common/lmk_argument_check.hpp"
#include "models_common/parallel.hpp"

#include <xmmintrin.h>

#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace vaxo::models::kernels::lmk {

inline constexpr float kClipHigh = 6.0f;
inline constexpr float kInverse49 = 0.020408163f;  // the float32 nearest to 1/49 (0x3CA72F05)

enum class Epilogue { Linear, Clip, Residual };

inline __m128 clip(__m128 v) { return _mm_max_ps(_mm_min_ps(v, _mm_set1_ps(kClipHigh)), _mm_setzero_ps()); }
inline float clip(float v) {
    const float m = v < kClipHigh ? v : kClipHigh;
    return m > 0.0f ? m : 0.0f;
}

// A workspace the compute body cannot do without; null when the host has none to give.
class Workspace {
public:
    Workspace(int32_t device_id, uint64_t bytes)
        : device_id_(device_id), data_(static_cast<float*>(take_workspace(device_id, bytes))) {}
    ~Workspace() {
        if (data_ != nullptr) return_workspace(device_id_, data_);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;
    float* get() const { return data_; }

private:
    int32_t device_id_;
    float* data_;
};

inline int32_t workspace_refused() { return refuse(kWorkspaceFailedText); }

namespace detail {

// Four lanes from channel o of a row of n floats; lanes past the row's end read as zero.
template <int32_t N>
inline __m128 load_row_lanes(const float* row, int32_t o) {
    if (o + 4 <= N) return _mm_loadu_ps(row + o);
    alignas(16) float lanes[4] = {};
    for (int32_t l = 0; o + l < N; ++l) lanes[l] = row[o + l];
    return _mm_load_ps(lanes);
}
template <int32_t N>
inline void store_row_lanes(float* row, int32_t o, __m128 v) {
    if (o + 4 <= N) return _mm_storeu_ps(row + o, v);
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v);
    for (int32_t l = 0; o + l < N; ++l) row[o + l] = lanes[l];
}

// Channel vectors V0 .. V0+NV-1 of P adjacent pixels: one pass over the reduction, each weight
// vector loaded once for all P pixels. A vector past the last channel takes its extra lanes
// from the next weight row (memory of the same tensor) except in the last row; those lanes are
// never stored.
template <int32_t Cin, int32_t Cout, Epilogue E, int32_t P, int32_t V0, int32_t NV>
inline void pointwise_vectors(const float* x, const float* w, const float* bias, const float* residual, float* out) {
    __m128 acc[P][NV];
    for (int32_t p = 0; p < P; ++p) {
        for (int32_t k = 0; k < NV; ++k) acc[p][k] = _mm_setzero_ps();
    }
    auto step = [&](int32_t i, auto last_row) {
        __m128 xi[P];
        for (int32_t p = 0; p < P; ++p) xi[p] = _mm_set1_ps(x[p * Cin + i]);
        const float* row = w + i * Cout;
        for (int32_t k = 0; k < NV; ++k) {
            const int32_t o = (V0 + k) * 4;
            const __m128 wv = last_row ? load_row_lanes<Cout>(row, o) : _mm_loadu_ps(row + o);
            for (int32_t p = 0; p < P; ++p) acc[p][k] = _mm_add_ps(acc[p][k], _mm_mul_ps(xi[p], wv));
        }
    };
    for (int32_t i = 0; i + 1 < Cin; ++i) step(i, std::false_type{});
    step(Cin - 1, std::true_type{});
    for (int32_t k = 0; k < NV; ++k) {
        const int32_t o = (V0 + k) * 4;
        const __m128 b = load_row_lanes<Cout>(bias, o);
        for (int32_t p = 0; p < P; ++p) {
            __m128 v = _mm_add_ps(acc[p][k], b);
            if constexpr (E == Epilogue::Residual) v = _mm_add_ps(v, load_row_lanes<Cout>(residual + p * Cout, o));
            if constexpr (E == Epilogue::Clip) v = clip(v);
            store_row_lanes<Cout>(out + p * Cout, o, v);
        }
    }
}

inline constexpr int32_t kMaxAccumulators = 12;  // of the 16 vector registers

// All channel vectors of P pixels, in passes of at most kMaxAccumulators / P vectors.
template <int32_t Cin, int32_t Cout, Epilogue E, int32_t P, int32_t V0 = 0>
inline void pointwise_passes(const float* x, const float* w, const float* bias, const float* residual, float* out) {
    constexpr int32_t kVectors = (Cout + 3) / 4;
    constexpr int32_t kWidest = kMaxAccumulators / P;
    constexpr int32_t kPasses = (kVectors + kWidest - 1) / kWidest;
    constexpr int32_t kPerPass = (kVectors + kPasses - 1) / kPasses;
    constexpr int32_t NV = kPerPass < kVectors - V0 ? kPerPass : kVectors - V0;
    pointwise_vectors<Cin, Cout, E, P, V0, NV>(x, w, bias, residual, out);
    if constexpr (V0 + NV < kVectors) pointwise_passes<Cin, Cout, E, P, V0 + NV>(x, w, bias, residual, out);
}

}  // namespace detail

// The Cout outputs of P adjacent pixels:
// out[p][o] = epilogue(sum_i x[p][i] * w[i * Cout + o] + bias[o] (+ residual[p][o])).
template <int32_t Cin, int32_t Cout, Epilogue E, int32_t P = 1>
inline void pointwise_pixels(const float* x, const float* w, const float* bias, const float* residual, float* out) {
    detail::pointwise_passes<Cin, Cout, E, P>(x, w, bias, residual, out);
}

struct CopyClosure {
    float* workspace;
    const float* input;
};
struct PointwiseClosure {
    const float* workspace;
    const float* weights;
    float* output;
    const float* residual;
    const float* bias;
};

// Copy of an input of Rows rows of RowFloats floats into a workspace, split by rows.
template <int32_t Rows, int32_t RowFloats>
int32_t copy_rows_task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
    const TaskRange r = task_range(Rows, task_id, env);
    if (r.empty()) return 0;
    const auto* c = static_cast<const CopyClosure*>(closure);
    std::memcpy(c->workspace + int64_t{r.begin} * RowFloats, c->input + int64_t{r.begin} * RowFloats,
                sizeof(float) * static_cast<size_t>(r.end - r.begin) * RowFloats);
    return 0;
}

// 1 x 1 convolution of a [1, H, W, Cin] map: the input is copied into a workspace by rows, then
// the output computed from it by pixels. Residual members take (residual, input, w, b, out).
template <int32_t H, int32_t W, int32_t Cin, int32_t Cout, Epilogue E>
struct Pointwise {
    static constexpr bool kResidual = E == Epilogue::Residual;
    static constexpr auto kMap = shape_of(1, H, W, Cin);
    static constexpr auto kOut = shape_of(1, H, W, Cout);
    static constexpr auto kWeights = shape_of(1, 1, Cin, Cout);
    static constexpr auto kBias = shape_of(1, 1, 1, Cout);
    static constexpr auto kShapes = [] {
        if constexpr (kResidual) return std::array{kOut, kMap, kWeights, kBias, kOut};
        else return std::array{kMap, kWeights, kBias, kOut};
    }();

    static int32_t compute_task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(H * W, task_id, env);
        const auto* c = static_cast<const PointwiseClosure*>(closure);
        // Narrow outputs take two pixels per pass, so that each weight load serves both.
        constexpr int32_t kPair = (Cout + 3) / 4 <= detail::kMaxAccumulators / 2 ? 2 : 1;
        int32_t p = r.begin;
        auto at = [&](const float* base, int32_t channels) { return base ? base + int64_t{p} * channels : nullptr; };
        for (; p + kPair <= r.end; p += kPair) {
            pointwise_pixels<Cin, Cout, E, kPair>(at(c->workspace, Cin), c->weights, c->bias, at(c->residual, Cout),
                                                  c->output + int64_t{p} * Cout);
        }
        for (; p < r.end; ++p) {
            pointwise_pixels<Cin, Cout, E>(at(c->workspace, Cin), c->weights, c->bias, at(c->residual, Cout),
                                           c->output + int64_t{p} * Cout);
        }
        return 0;
    }

    static int32_t run(float* const* d, int32_t device_id) {
        const size_t a = kResidual ? 1 : 0;
        float* input = d[a];
        Workspace ws(device_id, uint64_t{H} * W * Cin * sizeof(float));
        if (ws.get() == nullptr) return workspace_refused();
        CopyClosure copy{ws.get(), input};
        if (const int32_t rc = launch(&copy_rows_task<H, W * Cin>, &copy); rc != 0) return rc;
        PointwiseClosure body{ws.get(), d[a + 1], d[a + 3], kResidual ? d[0] : nullptr, d[a + 2]};
        return launch(&compute_task, &body);
    }
};

// 1 x 1 layer on one pixel [1, 1, 1, Cin] on the calling thread; the input copy comes from the
// host's workspace, or from a local array (LocalCopy) for the short ones.
template <int32_t Cin, int32_t Cout, bool LocalCopy = false>
struct Dense {
    static constexpr std::array kShapes{shape_of(1, 1, 1, Cin), shape_of(1, 1, Cin, Cout), shape_of(1, 1, 1, Cout),
                                        shape_of(1, 1, 1, Cout)};
    static int32_t run(float* const* d, int32_t device_id) {
        if constexpr (LocalCopy) {
            float copy[Cin];
            std::memcpy(copy, d[0], sizeof copy);
            pointwise_pixels<Cin, Cout, Epilogue::Linear>(copy, d[1], d[2], nullptr, d[3]);
        } else {
            Workspace ws(device_id, Cin * sizeof(float));
            if (ws.get() == nullptr) return workspace_refused();
            std::memcpy(ws.get(), d[0], Cin * sizeof(float));
            pointwise_pixels<Cin, Cout, Epilogue::Linear>(ws.get(), d[1], d[2], nullptr, d[3]);
        }
        return 0;
    }
};

// 3 x 3 depthwise convolution + bias + clip on the calling thread, in four passes: padded copy,
// sums, bias in place, clip into the output. Stride 1 pads every side by one; stride 2 pads
// only one row at the bottom and one column at the right.
template <int32_t H, int32_t W, int32_t C, int32_t S>
struct Depthwise {
    static_assert(S == 1 || S == 2);
    static constexpr int32_t kTop = S == 1 ? 1 : 0;
    static constexpr int32_t kHp = H + kTop + 1, kWp = W + kTop + 1;
    static constexpr int32_t kHo = H / S, kWo = W / S;
    static constexpr int32_t kGroups = C / 4;
    static constexpr std::array kShapes{shape_of(1, H, W, C), shape_of(3, 3, C, 1), shape_of(1, 1, 1, C),
                                        shape_of(1, kHo, kWo, C)};

    static void pad(float* P, const float* x) {
        for (int32_t py = 0; py < kHp; ++py) {
            float* row = P + int64_t{py} * kWp * C;
            const int32_t y = py - kTop;
            if (y < 0 || y >= H) {
                std::memset(row, 0, sizeof(float) * kWp * C);
                continue;
            }
            for (int32_t px = 0; px < kWp; ++px) {
                const int32_t xcol = px - kTop;
                if (xcol < 0 || xcol >= W) std::memset(row + px * C, 0, sizeof(float) * C);
                else std::memcpy(row + px * C, x + (int64_t{y} * W + xcol) * C, sizeof(float) * C);
            }
        }
    }

    static void accumulate(float* Sum, const float* P, const float* K) {
        for (int32_t oy = 0; oy < kHo; ++oy) {
            for (int32_t ox = 0; ox < kWo; ++ox) {
                const float* window = P + (int64_t{S * oy} * kWp + S * ox) * C;
                float* out = Sum + (int64_t{oy} * kWo + ox) * C;
                for (int32_t g = 0; g < kGroups; ++g) {
                    __m128 acc = _mm_setzero_ps();
                    for (int32_t ky = 0; ky < 3; ++ky) {
                        for (int32_t kx = 0; kx < 3; ++kx) {
                            const __m128 v = _mm_loadu_ps(window + (ky * kWp + kx) * C + 4 * g);
                            acc = _mm_add_ps(acc, _mm_mul_ps(v, _mm_loadu_ps(K + (ky * 3 + kx) * C + 4 * g)));
                        }
                    }
                    _mm_storeu_ps(out + 4 * g, acc);
                }
                for (int32_t c = kGroups * 4; c < C; ++c) {
                    float acc = 0.0f;
                    for (int32_t ky = 0; ky < 3; ++ky) {
                        for (int32_t kx = 0; kx < 3; ++kx) acc = acc + window[(ky * kWp + kx) * C + c] * K[(ky * 3 + kx) * C + c];
                    }
                    out[c] = acc;
                }
            }
        }
    }

    static int32_t run(float* const* d, int32_t device_id) {
        Workspace padded(device_id, uint64_t{kHp} * kWp * C * sizeof(float));
        Workspace sums(device_id, uint64_t{kHo} * kWo * C * sizeof(float));
        if (padded.get() == nullptr || sums.get() == nullptr) return workspace_refused();
        pad(padded.get(), d[0]);
        float* Sum = sums.get();
        accumulate(Sum, padded.get(), d[1]);
        const float* bias = d[2];
        for (int32_t p = 0; p < kHo * kWo; ++p) {
            float* s = Sum + int64_t{p} * C;
            for (int32_t c = 0; c < C; ++c) s[c] = s[c] + bias[c];
        }
        float* y = d[3];
        for (int32_t p = 0; p < kHo * kWo; ++p) {
            const float* s = Sum + int64_t{p} * C;
            float* out = y + int64_t{p} * C;
            int32_t c = 0;
            for (; c + 4 <= C; c += 4) _mm_storeu_ps(out + c, clip(_mm_loadu_ps(s + c)));
            for (; c < C; ++c) out[c] = clip(s[c]);
        }
        return 0;
    }
};

// The stem: 3 x 3 convolution of the 112 x 112 grey input, stride 2, a zero row at the bottom
// and a zero column at the right, C output channels, bias and clip.
template <int32_t C>
struct Stem {
    static constexpr int32_t kIn = 112, kPadded = 113, kOut = 56;
    static_assert(C % 4 == 0);
    static constexpr std::array kShapes{shape_of(1, kIn, kIn, 1), shape_of(3, 3, 1, C), shape_of(1, 1, 1, C),
                                        shape_of(1, kOut, kOut, C)};
    struct ComputeClosure {
        const float* padded;
        const float* weights;
        const float* bias;
        float* output;
    };

    static int32_t copy_task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(kPadded, task_id, env);
        const auto* c = static_cast<const CopyClosure*>(closure);
        for (int32_t row = r.begin; row < r.end; ++row) {
            float* dst = c->workspace + row * kPadded;
            if (row < kIn) {
                std::memcpy(dst, c->input + row * kIn, sizeof(float) * kIn);
                dst[kIn] = 0.0f;
            } else {
                std::memset(dst, 0, sizeof(float) * kPadded);
            }
        }
        return 0;
    }

    static int32_t compute_task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(kOut * kOut, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const ComputeClosure*>(closure);
        __m128 w[9][C / 4], b[C / 4];
        for (int32_t g = 0; g < C / 4; ++g) {
            for (int32_t t = 0; t < 9; ++t) w[t][g] = _mm_loadu_ps(c->weights + t * C + 4 * g);
            b[g] = _mm_loadu_ps(c->bias + 4 * g);
        }
        for (int32_t i = r.begin; i < r.end; ++i) {
            const int32_t oh = i / kOut, ow = i % kOut;
            const float* base = c->padded + 2 * oh * kPadded + 2 * ow;
            __m128 tap[9];
            for (int32_t kh = 0; kh < 3; ++kh) {
                for (int32_t kw = 0; kw < 3; ++kw) tap[kh * 3 + kw] = _mm_set1_ps(base[kh * kPadded + kw]);
            }
            float* out = c->output + int64_t{i} * C;
            for (int32_t g = 0; g < C / 4; ++g) {
                __m128 acc = _mm_setzero_ps();
                for (int32_t t = 0; t < 9; ++t) acc = _mm_add_ps(acc, _mm_mul_ps(tap[t], w[t][g]));
                _mm_storeu_ps(out + 4 * g, clip(_mm_add_ps(acc, b[g])));
            }
        }
        return 0;
    }

    static int32_t run(float* const* d, int32_t device_id) {
        Workspace ws(device_id, uint64_t{kPadded} * kPadded * sizeof(float));
        if (ws.get() == nullptr) return workspace_refused();
        CopyClosure copy{ws.get(), d[0]};
        if (const int32_t rc = launch(&copy_task, &copy); rc != 0) return rc;
        ComputeClosure body{ws.get(), d[1], d[2], d[3]};
        return launch(&compute_task, &body);
    }
};

// Global average of a 7 x 7 map: per channel the sum over the 49 positions in memory order,
// times the float32 nearest to 1/49 (a multiplication, not a division).
template <int32_t C, bool LocalSums = false>
struct AveragePool {
    static_assert(C % 4 == 0);
    static constexpr std::array kShapes{shape_of(1, 7, 7, C), shape_of(1, 1, 1, C)};
    static void pool(float* sums, const float* x, float* out) {
        for (int32_t c = 0; c < C; c += 4) {
            __m128 s = _mm_setzero_ps();
            for (int32_t p = 0; p < 49; ++p) s = _mm_add_ps(s, _mm_loadu_ps(x + p * C + c));
            _mm_storeu_ps(sums + c, s);
        }
        const __m128 k = _mm_set1_ps(kInverse49);
        for (int32_t c = 0; c < C; c += 4) _mm_storeu_ps(out + c, _mm_mul_ps(_mm_loadu_ps(sums + c), k));
    }
    static int32_t run(float* const* d, int32_t device_id) {
        if constexpr (LocalSums) {
            float sums[C];
            pool(sums, d[0], d[1]);
        } else {
            Workspace ws(device_id, C * sizeof(float));
            if (ws.get() == nullptr) return workspace_refused();
            pool(ws.get(), d[0], d[1]);
        }
        return 0;
    }
};

// Landmark points: the 140 values as 70 (x, y) pairs plus the [70, 2] offsets, split by points.
struct SqueezeReshapeAdd {
    static constexpr int32_t kPoints = 70;
    static constexpr std::array kShapes{shape_of(1, 1, 1, 2 * kPoints), shape_of(kPoints, 2), shape_of(1, kPoints, 2)};
    struct Closure {
        float* output;
        const float* input;
        const float* offsets;
    };
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(kPoints, task_id, env);
        const auto* c = static_cast<const Closure*>(closure);
        for (int32_t v = 2 * r.begin; v < 2 * r.end; ++v) c->output[v] = c->input[v] + c->offsets[v];
        return 0;
    }
    static int32_t run(float* const* d, int32_t) {
        Closure closure{d[2], d[0], d[1]};
        return launch(&task, &closure);
    }
};

// Point scores: 1 / (expf(0 - x) + 1) for each of the 70 values.
struct SqueezeSigmoid {
    static constexpr std::array kShapes{shape_of(1, 1, 1, 70), shape_of(1, 70)};
    static int32_t run(float* const* d, int32_t) {
        for (int32_t i = 0; i < 70; ++i) d[1][i] = 1.0f / (std::exp(0.0f - d[0][i]) + 1.0f);
        return 0;
    }
};

struct Squeeze {
    static constexpr std::array kShapes{shape_of(1, 1, 1, 2), shape_of(1, 2)};
    static int32_t run(float* const* d, int32_t) {
        std::memcpy(d[1], d[0], 2 * sizeof(float));
        return 0;
    }
};

// Two-class softmax; the maximum starts from the lowest finite float, not minus infinity.
struct Softmax {
    static constexpr std::array kShapes{shape_of(1, 2), shape_of(1, 2)};
    static int32_t run(float* const* d, int32_t) {
        const float* x = d[0];
        float m = -3.4028235e38f;
        m = m > x[0] ? m : x[0];
        m = m > x[1] ? m : x[1];
        const float e0 = std::exp(x[0] - m), e1 = std::exp(x[1] - m);
        const float s = (0.0f + e0) + e1;
        d[1][0] = e0 / s;
        d[1][1] = e1 / s;
        return 0;
    }
};

}  // namespace vaxo::models::kernels::lmk
