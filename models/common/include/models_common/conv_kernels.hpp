#pragma once
// Direct convolution without bias: [1, C, H, W] x [O, C, K, K] -> [1, O, OH, OW], stride S,
// zero padding P. Three parallel stages per call: the input is repacked into channel blocks of
// ICB with its zero border stored, the weights into output blocks of OCB, then each work unit
// (G output rows of one output block) sums its products and writes the planar output.
//
// Every output element is the float32 sum, from +0, of its C*K*K products, each rounded before it
// is added, in this order: input block, kernel row, kernel column, channel within the block. The
// register blocking below keeps that order per element, so results do not depend on it nor on
// the task count.
#include "models_common/argument_check.hpp"
#include "models_common/parallel.hpp"

#include <xmmintrin.h>

#include <cstring>

namespace vaxo::models::kernels {

// Upper bound of the output-width tile (and of tile x row-group) of every convolution.
inline constexpr int32_t kTileBound = 32;

constexpr int32_t largest_divisor_up_to(int32_t n, int32_t bound) {
    for (int32_t d = bound; d > 1; --d) {
        if (n % d == 0) return d;
    }
    return 1;
}

// Blocking and workspace numbers of one convolution, all derived from its shape.
struct ConvGeometry {
    int32_t C, H, W, O, K, S, P;
    int32_t OH = (H + 2 * P - K) / S + 1;
    int32_t OW = (W + 2 * P - K) / S + 1;
    int32_t Hp = (OH - 1) * S + K;  // rows and columns of the padded input that are read
    int32_t Wp = (OW - 1) * S + K;
    int32_t OCB = largest_divisor_up_to(O, 8);
    int32_t ICB = largest_divisor_up_to(C, OCB);
    int32_t T = largest_divisor_up_to(OW, kTileBound);
    int32_t G = K == 1 ? largest_divisor_up_to(OH, kTileBound / T) : 1;  // rows per unit
    bool pointwise = K == 1;

    constexpr int32_t input_blocks() const { return C / ICB; }
    constexpr int32_t output_blocks() const { return O / OCB; }
    constexpr int64_t packed_input_bytes() const { return int64_t{C} * Hp * Wp * 4; }
    constexpr int64_t packed_weight_bytes() const { return int64_t{O} * C * K * K * 4; }
    constexpr int32_t data_packing_units() const { return input_blocks() * Hp; }
    constexpr int32_t weight_packing_units() const { return output_blocks() * K; }
    constexpr int32_t convolution_units() const { return output_blocks() * (OH / G); }
    // Each unit holds G rows of one output block, channels interleaved ([G][OW][OCB]).
    constexpr int64_t unit_buffer_bytes() const { return int64_t{G} * OW * OCB * 4; }
    // Pointwise units stage their sums in an accumulation buffer, then copy it to the row buffer.
    constexpr int32_t unit_buffers() const { return pointwise ? 2 : 1; }
    constexpr bool unit_buffers_from_workspace() const { return unit_buffer_bytes() > 1024; }
};

namespace detail {

// Lanes 4 .. OCB-1 of a run of OCB weights, the others zero.
template <int32_t OCB>
inline __m128 load_high_lanes(const float* p) {
    if constexpr (OCB == 8) return _mm_loadu_ps(p + 4);
    else if constexpr (OCB == 6) return _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(p + 4));
    else if constexpr (OCB == 5) return _mm_load_ss(p + 4);
    else return _mm_setzero_ps();
}
template <int32_t OCB>
inline void store_lanes(float* p, __m128 low, __m128 high) {
    if constexpr (OCB >= 4) {
        _mm_storeu_ps(p, low);
        if constexpr (OCB == 8) _mm_storeu_ps(p + 4, high);
        else if constexpr (OCB == 6) _mm_storel_pi(reinterpret_cast<__m64*>(p + 4), high);
        else if constexpr (OCB == 5) _mm_store_ss(p + 4, high);
    } else {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, low);
        for (int32_t o = 0; o < OCB; ++o) p[o] = lanes[o];
    }
}
template <int32_t OCB>
inline __m128 load_low_lanes(const float* p) {
    if constexpr (OCB >= 4) return _mm_loadu_ps(p);
    else {
        alignas(16) float lanes[4] = {};
        for (int32_t o = 0; o < OCB; ++o) lanes[o] = p[o];
        return _mm_load_ps(lanes);
    }
}

// R adjacent output columns of one output block: out[r][o] for r < R, o < OCB.
// in: packed input at (input block 0, first packed row of the output row, channel 0, first column).
// w: packed weights at (this output block, input block 0, tap 0, channel 0).
template <const ConvGeometry& G, int32_t R>
inline void convolve_columns(float* out, const float* in, const float* w) {
    constexpr int32_t ICB = G.ICB, OCB = G.OCB, K = G.K, S = G.S, Wp = G.Wp, Hp = G.Hp;
    __m128 low[R], high[R];
    for (int32_t r = 0; r < R; ++r) low[r] = high[r] = _mm_setzero_ps();
    for (int32_t ib = 0; ib < G.input_blocks(); ++ib) {
        for (int32_t ky = 0; ky < K; ++ky) {
            for (int32_t kx = 0; kx < K; ++kx) {
                for (int32_t i = 0; i < ICB; ++i) {
                    const float* wp = w + (((ib * K + ky) * K + kx) * ICB + i) * OCB;
                    const __m128 w0 = load_low_lanes<OCB>(wp);
                    const __m128 w1 = load_high_lanes<OCB>(wp);
                    const float* ip = in + (int64_t{ib * Hp + ky} * ICB + i) * Wp + kx;
                    for (int32_t r = 0; r < R; ++r) {
                        const __m128 v = _mm_set1_ps(ip[r * S]);
                        low[r] = _mm_add_ps(low[r], _mm_mul_ps(v, w0));
                        high[r] = _mm_add_ps(high[r], _mm_mul_ps(v, w1));
                    }
                }
            }
        }
    }
    for (int32_t r = 0; r < R; ++r) store_lanes<OCB>(out + r * OCB, low[r], high[r]);
}

// Register block width: 2 * kColumns accumulators plus the two weight vectors fit the 16 XMM
// registers; a row's last columns go through the narrower instances.
inline constexpr int32_t kColumns = 6;

template <const ConvGeometry& G, int32_t R = kColumns>
inline void convolve_tail(float* out, const float* in, const float* w, int32_t columns) {
    if constexpr (R > 0) {
        if (columns == R) convolve_columns<G, R>(out, in, w);
        else convolve_tail<G, R - 1>(out, in, w, columns);
    }
}

}  // namespace detail

template <int32_t C, int32_t H, int32_t W, int32_t O, int32_t K, int32_t S, int32_t P>
struct Convolution {
    static constexpr ConvGeometry kGeometry{C, H, W, O, K, S, P};
    static constexpr const ConvGeometry& g = kGeometry;
    static_assert(C % g.ICB == 0 && O % g.OCB == 0 && g.OW % g.T == 0 && g.OH % g.G == 0);

    static constexpr std::array kShapes{shape_of(1, C, H, W), shape_of(O, C, K, K), shape_of(1, O, g.OH, g.OW)};

    struct PackClosure {
        float* packed;
        const float* source;
    };
    struct ConvClosure {
        const float* packed_input;
        const float* packed_weight;
        float* out;
        int32_t device_id;  // only read when the unit buffers come from the workspace allocator
    };

    // Unit: one packed row (input block b, padded row y) of ICB channel rows, Wp floats each.
    static int32_t pack_input(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(g.data_packing_units(), task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const PackClosure*>(closure);
        constexpr int32_t copied = (g.Wp - P < W) ? g.Wp - P : W;
        for (int32_t u = r.begin; u < r.end; ++u) {
            const int32_t b = u / g.Hp, y = u % g.Hp, sy = y - P;
            float* dst = c->packed + int64_t{u} * g.ICB * g.Wp;
            if (sy < 0 || sy >= H) {
                std::memset(dst, 0, sizeof(float) * g.ICB * g.Wp);
                continue;
            }
            for (int32_t i = 0; i < g.ICB; ++i) {
                float* row = dst + i * g.Wp;
                const float* src = c->source + (int64_t{b * g.ICB + i} * H + sy) * W;
                for (int32_t x = 0; x < P; ++x) row[x] = 0.0f;
                std::memcpy(row + P, src, sizeof(float) * copied);
                for (int32_t x = P + copied; x < g.Wp; ++x) row[x] = 0.0f;
            }
        }
        return 0;
    }

    // Unit: output block ob, kernel row ky; the OCB weights of each (input channel, tap) contiguous.
    static int32_t pack_weights(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(g.weight_packing_units(), task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const PackClosure*>(closure);
        for (int32_t u = r.begin; u < r.end; ++u) {
            const int32_t ob = u / K, ky = u % K;
            for (int32_t ib = 0; ib < g.input_blocks(); ++ib) {
                for (int32_t kx = 0; kx < K; ++kx) {
                    for (int32_t i = 0; i < g.ICB; ++i) {
                        float* dst = c->packed +
                                     ((((int64_t{ob} * g.input_blocks() + ib) * K + ky) * K + kx) * g.ICB + i) * g.OCB;
                        const int32_t ci = ib * g.ICB + i;
                        for (int32_t o = 0; o < g.OCB; ++o) {
                            dst[o] = c->source[((int64_t{ob * g.OCB + o} * C + ci) * K + ky) * K + kx];
                        }
                    }
                }
            }
        }
        return 0;
    }

    // Sums of G output rows of one output block into buf ([G][OW][OCB]).
    static void convolve_rows(float* buf, const ConvClosure& c, int32_t ob, int32_t first_row) {
        const float* w = c.packed_weight + int64_t{ob} * g.input_blocks() * K * K * g.ICB * g.OCB;
        for (int32_t r = 0; r < g.G; ++r) {
            const int32_t y = first_row + r;
            const float* in_row = c.packed_input + int64_t{y * S} * g.ICB * g.Wp;
            float* out_row = buf + int64_t{r} * g.OW * g.OCB;
            int32_t x = 0;
            for (; x + detail::kColumns <= g.OW; x += detail::kColumns) {
                detail::convolve_columns<kGeometry, detail::kColumns>(out_row + x * g.OCB, in_row + x * S, w);
            }
            if (x < g.OW) detail::convolve_tail<kGeometry>(out_row + x * g.OCB, in_row + x * S, w, g.OW - x);
        }
    }

    static void write_back(float* out, const float* buf, int32_t ob, int32_t first_row) {
        for (int32_t r = 0; r < g.G; ++r) {
            for (int32_t o = 0; o < g.OCB; ++o) {
                float* plane_row = out + (int64_t{ob * g.OCB + o} * g.OH + first_row + r) * g.OW;
                const float* src = buf + int64_t{r} * g.OW * g.OCB + o;
                for (int32_t x = 0; x < g.OW; ++x) plane_row[x] = src[x * g.OCB];
            }
        }
    }

    static constexpr int64_t kUnitFloats = g.unit_buffer_bytes() / 4;
    static constexpr bool kUnitWorkspace = g.unit_buffers_from_workspace();

    // Unit: output block ob, row group of G rows.
    static int32_t convolve(int32_t task_id, ParallelGroupEnv* env, void* closure) {
        const TaskRange r = task_range(g.convolution_units(), task_id, env);
        if (r.empty()) return 0;
        const auto* c = static_cast<const ConvClosure*>(closure);
        constexpr int32_t groups = g.OH / g.G;
        for (int32_t u = r.begin; u < r.end; ++u) {
            const int32_t ob = u / groups, first_row = (u % groups) * g.G;
            if constexpr (kUnitWorkspace) {
                auto* row = static_cast<float*>(take_workspace(c->device_id, g.unit_buffer_bytes()));
                if (row == nullptr) return -1;
                float* acc = row;
                if constexpr (g.pointwise) {
                    acc = static_cast<float*>(take_workspace(c->device_id, g.unit_buffer_bytes()));
                    if (acc == nullptr) {
                        return_workspace(c->device_id, row);
                        return -1;
                    }
                }
                finish_unit(row, acc, *c, ob, first_row);
                if constexpr (g.pointwise) return_workspace(c->device_id, acc);
                return_workspace(c->device_id, row);
            } else {
                alignas(16) float row[kUnitFloats];
                if constexpr (g.pointwise) {
                    alignas(16) float acc[kUnitFloats];
                    finish_unit(row, acc, *c, ob, first_row);
                } else {
                    finish_unit(row, row, *c, ob, first_row);
                }
            }
        }
        return 0;
    }

    static void finish_unit(float* row, float* acc, const ConvClosure& c, int32_t ob, int32_t first_row) {
        convolve_rows(acc, c, ob, first_row);
        if (acc != row) std::memcpy(row, acc, g.unit_buffer_bytes());
        write_back(c.out, row, ob, first_row);
    }

    static int32_t run(float* const* d, int32_t device_id) {
        auto* packed_input = static_cast<float*>(take_workspace(device_id, g.packed_input_bytes()));
        if (packed_input == nullptr) {
            __TVMAPISetLastError(kWorkspaceFailedText);
            return -1;
        }
        auto* packed_weight = static_cast<float*>(take_workspace(device_id, g.packed_weight_bytes()));
        if (packed_weight == nullptr) {
            return_workspace(device_id, packed_input);
            __TVMAPISetLastError(kWorkspaceFailedText);
            return -1;
        }
        PackClosure input_closure{packed_input, d[0]};
        int32_t rc = launch(&pack_input, &input_closure);
        if (rc == 0) {
            PackClosure weight_closure{packed_weight, d[1]};
            rc = launch(&pack_weights, &weight_closure);
        }
        if (rc == 0) {
            ConvClosure conv_closure{packed_input, packed_weight, d[2], device_id};
            rc = launch(&convolve, &conv_closure);
        }
        return_workspace(device_id, packed_weight);
        return_workspace(device_id, packed_input);
        return rc;
    }
};

}  // namespace vaxo::models::kernels
