#pragma once
// Kernels that move values between layouts or fold small windows: flattening, transposition,
// concatenation, bottom-right padding, 2 x 2 max pooling and the per-row max and sum reductions.
#include "models_common/argument_check.hpp"
#include "models_common/parallel.hpp"

#include <cstring>
#include <limits>

namespace vaxo::models::kernels {

inline constexpr float kLowestFloat = -std::numeric_limits<float>::max();  // 0xff7fffff
inline constexpr float kNegativeInfinity = -std::numeric_limits<float>::infinity();

// A dense tensor of any rank into [1, elements]: the layouts coincide, one block copy, no launch.
template <TensorShape In>
struct Flatten {
    static constexpr std::array kShapes{In, shape_of(1, In.elements())};
    static int32_t run(float* const* d, int32_t) {
        std::memcpy(d[1], d[0], static_cast<size_t>(In.elements()) * sizeof(float));
        return 0;
    }
};

// [1, C, H, W] -> [1, H, W, C]; parallel over the output rows h.
template <int32_t C, int32_t H, int32_t W>
struct Transpose {
    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(1, H, W, C)};
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(H, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const UnaryClosure*>(closure);
        for (int32_t h = r.begin; h < r.end; ++h) {
            float* out = c->out + int64_t{h} * W * C;
            for (int32_t w = 0; w < W; ++w) {
                for (int32_t ch = 0; ch < C; ++ch) out[w * C + ch] = c->in[(int64_t{ch} * H + h) * W + w];
            }
        }
        return 0;
    }
    static int32_t run(float* const* d, int32_t) {
        UnaryClosure closure{d[1], d[0]};
        return launch(&task, &closure);
    }
};

// Four [1, Ni] vectors one after the other into [1, N0 + N1 + N2 + N3], on the calling thread.
template <int32_t N0, int32_t N1, int32_t N2, int32_t N3>
struct Concatenate4 {
    static constexpr int64_t kOffsets[4] = {0, N0, int64_t{N0} + N1, int64_t{N0} + N1 + N2};
    static constexpr int64_t kTotal = kOffsets[3] + N3;
    static constexpr std::array kShapes{shape_of(1, N0), shape_of(1, N1), shape_of(1, N2), shape_of(1, N3),
                                        shape_of(1, kTotal)};
    static int32_t run(float* const* d, int32_t) {
        float* out = d[4];
        for (int64_t i = 0; i < kTotal; ++i) {
            if (i >= kOffsets[3]) out[i] = d[3][i - kOffsets[3]];
            else if (i >= kOffsets[2]) out[i] = d[2][i - kOffsets[2]];
            else if (i >= kOffsets[1]) out[i] = d[1][i - kOffsets[1]];
            else out[i] = d[0][i];
        }
        return 0;
    }
};

// Appends one row at the bottom and one column at the right, filled with negative infinity.
template <int32_t C, int32_t H, int32_t W>
struct PadBottomRight {
    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(1, C, H + 1, W + 1)};
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(C, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const UnaryClosure*>(closure);
        for (int32_t ch = r.begin; ch < r.end; ++ch) {
            const float* in = c->in + int64_t{ch} * H * W;
            float* out = c->out + int64_t{ch} * (H + 1) * (W + 1);
            for (int32_t y = 0; y < H; ++y) {
                std::memcpy(out + y * (W + 1), in + y * W, W * sizeof(float));  // bit for bit
                out[y * (W + 1) + W] = kNegativeInfinity;
            }
            for (int32_t x = 0; x <= W; ++x) out[H * (W + 1) + x] = kNegativeInfinity;
        }
        return 0;
    }
    static int32_t run(float* const* d, int32_t) {
        UnaryClosure closure{d[1], d[0]};
        return launch(&task, &closure);
    }
};

// Fold step of the max pool and row max: the running maximum is kept only when it is strictly
// greater, so an equal or NaN element replaces it.
inline float keep_greater(float m, float e) { return m > e ? m : e; }

// 2 x 2 windows with stride 2 over [1, C, 2 OH, 2 OW].
template <int32_t C, int32_t OH, int32_t OW>
struct MaxPool2x2 {
    static constexpr int32_t kInH = 2 * OH;
    static constexpr int32_t kInW = 2 * OW;
    static constexpr std::array kShapes{shape_of(1, C, kInH, kInW), shape_of(1, C, OH, OW)};
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(C, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const UnaryClosure*>(closure);
        for (int32_t ch = r.begin; ch < r.end; ++ch) {
            const float* in = c->in + int64_t{ch} * kInH * kInW;
            float* out = c->out + int64_t{ch} * OH * OW;
            for (int32_t y = 0; y < OH; ++y) {
                const float* top = in + (2 * y) * kInW;
                const float* bottom = top + kInW;
                for (int32_t x = 0; x < OW; ++x) {
                    float m = kLowestFloat;
                    m = keep_greater(m, top[2 * x]);
                    m = keep_greater(m, top[2 * x + 1]);
                    m = keep_greater(m, bottom[2 * x]);
                    m = keep_greater(m, bottom[2 * x + 1]);
                    out[y * OW + x] = m;
                }
            }
        }
        return 0;
    }
    static int32_t run(float* const* d, int32_t) {
        UnaryClosure closure{d[1], d[0]};
        return launch(&task, &closure);
    }
};

// Per-row maximum of [1, R, L] into [1, R, 1], on the calling thread.
template <int32_t R, int32_t L>
struct RowMax {
    static constexpr std::array kShapes{shape_of(1, R, L), shape_of(1, R, 1)};
    static int32_t run(float* const* d, int32_t) {
        for (int32_t r = 0; r < R; ++r) {
            float m = kLowestFloat;
            for (int32_t j = 0; j < L; ++j) m = keep_greater(m, d[0][int64_t{r} * L + j]);
            d[1][r] = m;
        }
        return 0;
    }
};

// Per-row sum of [1, R, L] into [1, R, 1], left to right from +0, on the calling thread.
template <int32_t R, int32_t L>
struct RowSum {
    static constexpr std::array kShapes{shape_of(1, R, L), shape_of(1, R, 1)};
    static int32_t run(float* const* d, int32_t) {
        for (int32_t r = 0; r < R; ++r) {
            float s = 0.0f;
            for (int32_t j = 0; j < L; ++j) s = s + d[0][int64_t{r} * L + j];
            d[1][r] = s;
        }
        return 0;
    }
};

}  // namespace vaxo::models::kernels
