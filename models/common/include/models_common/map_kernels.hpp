#pragma once
// Injective kernels over N parallel indices of L contiguous floats each: copies, rectifier,
// square root, negation, exponential and the two-operand element-wise operations, with the second
// operand per element, per parallel index (broadcast over a channel or a row) or one scalar.
// Every output element is one single-precision operation on its own inputs, so the split between
// 4-lane vectors and single floats changes no value.
#include "models_common/argument_check.hpp"
#include "models_common/parallel.hpp"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace vaxo::models::kernels {

namespace ops {
struct Copy {};  // bit copy, through the C library
struct Relu {
    static __m128 vec(__m128 x) { return _mm_max_ps(x, _mm_setzero_ps()); }  // x > +0 ? x : +0
    static float one(float x) { return x > 0.0f ? x : 0.0f; }
};
struct Sqrt {
    static __m128 vec(__m128 x) { return _mm_sqrt_ps(x); }
    static float one(float x) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(x))); }
};
struct Negate {  // +0 - x, so that both zeros give +0
    static __m128 vec(__m128 x) { return _mm_sub_ps(_mm_setzero_ps(), x); }
    static float one(float x) { return 0.0f - x; }
};
struct Exp {
    static constexpr bool kScalarOnly = true;
    static float one(float x) { return expf(x); }
};
struct Add {
    static __m128 vec(__m128 a, __m128 b) { return _mm_add_ps(a, b); }
    static float one(float a, float b) { return a + b; }
};
struct Subtract {
    static __m128 vec(__m128 a, __m128 b) { return _mm_sub_ps(a, b); }
    static float one(float a, float b) { return a - b; }
};
struct Multiply {
    static __m128 vec(__m128 a, __m128 b) { return _mm_mul_ps(a, b); }
    static float one(float a, float b) { return a * b; }
};
struct Divide {  // a true division, never a reciprocal
    static __m128 vec(__m128 a, __m128 b) { return _mm_div_ps(a, b); }
    static float one(float a, float b) { return a / b; }
};

template <class Op>
concept ScalarOnly = requires { Op::kScalarOnly; };
}  // namespace ops

// How an operand is indexed: by element, by parallel index, or one value for all.
enum class Operand { PerElement, PerIndex, Scalar };

namespace detail {

template <class Op>
inline void unary_run(float* out, const float* in, int64_t n) {
    if constexpr (std::is_same_v<Op, ops::Copy>) {
        std::memcpy(out, in, static_cast<size_t>(n) * sizeof(float));
    } else {
        int64_t i = 0;
        if constexpr (!ops::ScalarOnly<Op>) {
            for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, Op::vec(_mm_loadu_ps(in + i)));
        }
        for (; i < n; ++i) out[i] = Op::one(in[i]);
    }
}

// out[i] = op(a[i], b) for a broadcast b.
template <class Op>
inline void binary_run_broadcast_b(float* out, const float* a, float b, int64_t n) {
    const __m128 vb = _mm_set1_ps(b);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, Op::vec(_mm_loadu_ps(a + i), vb));
    for (; i < n; ++i) out[i] = Op::one(a[i], b);
}

// out[i] = op(a, b[i]) for a broadcast a.
template <class Op>
inline void binary_run_broadcast_a(float* out, float a, const float* b, int64_t n) {
    const __m128 va = _mm_set1_ps(a);
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, Op::vec(va, _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = Op::one(a, b[i]);
}

template <class Op>
inline void binary_run(float* out, const float* a, const float* b, int64_t n) {
    int64_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(out + i, Op::vec(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
    for (; i < n; ++i) out[i] = Op::one(a[i], b[i]);
}

}  // namespace detail

// out[p*L + k] = op(in[p*L + k]) for p in [0, N).
template <int32_t N, int64_t L, class Op>
struct UnaryMap {
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(N, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const UnaryClosure*>(closure);
        detail::unary_run<Op>(c->out + r.begin * L, c->in + r.begin * L, (r.end - r.begin) * L);
        return 0;
    }
    static int32_t compute(float* out, const float* in) {
        UnaryClosure closure{out, in};
        return launch(&task, &closure);
    }
};

// out[p*L + k] = op(a, b) with a and b indexed as their Operand kinds say.
template <int32_t N, int64_t L, class Op, Operand A, Operand B>
struct BinaryMap {
    static_assert(A != Operand::PerIndex, "only the second operand is broadcast per index");
    static int32_t task(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(N, task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const BinaryClosure*>(closure);
        const int64_t first = r.begin * L;
        const int64_t count = (r.end - r.begin) * L;
        if constexpr (B == Operand::PerIndex) {
            for (int32_t p = r.begin; p < r.end; ++p) {
                detail::binary_run_broadcast_b<Op>(c->out + p * L, c->a + p * L, c->b[p], L);
            }
        } else if constexpr (B == Operand::Scalar) {
            detail::binary_run_broadcast_b<Op>(c->out + first, c->a + first, *c->b, count);
        } else if constexpr (A == Operand::Scalar) {
            detail::binary_run_broadcast_a<Op>(c->out + first, *c->a, c->b + first, count);
        } else {
            detail::binary_run<Op>(c->out + first, c->a + first, c->b + first, count);
        }
        return 0;
    }
    static int32_t compute(float* out, const float* a, const float* b) {
        BinaryClosure closure{out, a, b};
        return launch(&task, &closure);
    }
};

// ---- Families (argument shapes, then the routine). Arguments: inputs in call order, then output.

// Copy of a feature map [1, C, H, W] into a tensor of the same shape.
template <int32_t C, int32_t H, int32_t W>
struct IdentityReshape {
    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(1, C, H, W)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<C, int64_t{H} * W, ops::Copy>::compute(d[1], d[0]); }
};

// [1, R * L] -> [1, R, L]: the rows become the parallel axis.
template <int32_t R, int32_t L>
struct SplitRows {
    static constexpr std::array kShapes{shape_of(1, int64_t{R} * L), shape_of(1, R, L)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<R, L, ops::Copy>::compute(d[1], d[0]); }
};

// [C] -> [C, 1, 1].
template <int32_t C>
struct ExpandDims {
    static constexpr std::array kShapes{shape_of(C), shape_of(C, 1, 1)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<C, 1, ops::Copy>::compute(d[1], d[0]); }
};

template <int32_t C, int32_t H, int32_t W, class Op>
struct FeatureMapUnary {
    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(1, C, H, W)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<C, int64_t{H} * W, Op>::compute(d[1], d[0]); }
};
template <int32_t C, int32_t H, int32_t W>
using Relu = FeatureMapUnary<C, H, W, ops::Relu>;

// Feature map [1, C, H, W] op expanded channel vector [C, 1, 1].
template <int32_t C, int32_t H, int32_t W, class Op>
struct ChannelBroadcast {
    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(C, 1, 1), shape_of(1, C, H, W)};
    static int32_t run(float* const* d, int32_t) {
        return BinaryMap<C, int64_t{H} * W, Op, Operand::PerElement, Operand::PerIndex>::compute(d[2], d[0], d[1]);
    }
};
template <int32_t C, int32_t H, int32_t W>
using BroadcastMultiply = ChannelBroadcast<C, H, W, ops::Multiply>;
template <int32_t C, int32_t H, int32_t W>
using BroadcastAdd = ChannelBroadcast<C, H, W, ops::Add>;

// Channel vectors [C].
template <int32_t C, class Op>
struct VectorUnary {
    static constexpr std::array kShapes{shape_of(C), shape_of(C)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<C, 1, Op>::compute(d[1], d[0]); }
};
template <int32_t C, class Op>
struct VectorBinary {
    static constexpr std::array kShapes{shape_of(C), shape_of(C), shape_of(C)};
    static int32_t run(float* const* d, int32_t) {
        return BinaryMap<C, 1, Op, Operand::PerElement, Operand::PerElement>::compute(d[2], d[0], d[1]);
    }
};
// [C] + scalar [].
template <int32_t C>
struct VectorPlusScalar {
    static constexpr std::array kShapes{shape_of(C), kScalarShape, shape_of(C)};
    static int32_t run(float* const* d, int32_t) {
        return BinaryMap<C, 1, ops::Add, Operand::PerElement, Operand::Scalar>::compute(d[2], d[0], d[1]);
    }
};
// scalar [] / [C].
template <int32_t C>
struct ScalarOverVector {
    static constexpr std::array kShapes{kScalarShape, shape_of(C), shape_of(C)};
    static int32_t run(float* const* d, int32_t) {
        return BinaryMap<C, 1, ops::Divide, Operand::Scalar, Operand::PerElement>::compute(d[2], d[0], d[1]);
    }
};

// Rows [1, R, L] op per-row values [1, R, 1].
template <int32_t R, int32_t L, class Op>
struct RowBroadcast {
    static constexpr std::array kShapes{shape_of(1, R, L), shape_of(1, R, 1), shape_of(1, R, L)};
    static int32_t run(float* const* d, int32_t) {
        return BinaryMap<R, L, Op, Operand::PerElement, Operand::PerIndex>::compute(d[2], d[0], d[1]);
    }
};
template <int32_t R, int32_t L, class Op>
struct RowUnary {
    static constexpr std::array kShapes{shape_of(1, R, L), shape_of(1, R, L)};
    static int32_t run(float* const* d, int32_t) { return UnaryMap<R, L, Op>::compute(d[1], d[0]); }
};

}  // namespace vaxo::models::kernels
