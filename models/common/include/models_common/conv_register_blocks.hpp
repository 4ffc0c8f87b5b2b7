#pragma once
// The innermost loops of the convolutions: one output row of one output block, summed in
// registers. Two lane layouts share the summation order of every element (input block, kernel
// row, kernel column, channel within the block; product rounded, then added):
// - channel lanes: the OCB channels of an output column across the lanes, the input value
//   broadcast; every stride and width, and the narrow rows and row ends;
// - column lanes: four adjacent output columns of one channel across the lanes, read from the
//   packed row with one plain load and shared by the channels of the pass, each weight broadcast
//   once for all the columns. Stride 1 only; it uses every lane of the 5- and 6-channel head
//   blocks.
#include "models_common/conv_geometry.hpp"

#include <xmmintrin.h>

namespace vaxo::models::kernels::detail {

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

// Offsets of tap (ib, ky, kx, channel i) from the unit's first packed weight and from the packed
// input at (input block 0, first packed row of the output row, channel 0, first column).
template <const ConvGeometry& G>
constexpr int64_t weight_offset(int32_t ib, int32_t ky, int32_t kx, int32_t i) {
    return (((int64_t{ib} * G.K + ky) * G.K + kx) * G.ICB + i) * G.OCB;
}
template <const ConvGeometry& G>
constexpr int64_t input_offset(int32_t ib, int32_t ky, int32_t kx, int32_t i) {
    return (int64_t{ib * G.Hp + ky} * G.ICB + i) * G.Wp + kx;
}

// Channel lanes, R adjacent output columns: out[r][o] for r < R, o < OCB.
template <const ConvGeometry& G, int32_t R>
inline void convolve_columns(float* out, const float* in, const float* w) {
    constexpr int32_t OCB = G.OCB;
    __m128 low[R], high[R];
    for (int32_t r = 0; r < R; ++r) low[r] = high[r] = _mm_setzero_ps();
    for (int32_t ib = 0; ib < G.input_blocks(); ++ib) {
        for (int32_t ky = 0; ky < G.K; ++ky) {
            // Unrolled taps and channels (the stem's 7 x 3) run out of registers and spill the
            // accumulators; one step per iteration keeps all of them in registers.
#pragma GCC unroll 1
            for (int32_t kx = 0; kx < G.K; ++kx) {
#pragma GCC unroll 1
                for (int32_t i = 0; i < G.ICB; ++i) {
                    const float* wp = w + weight_offset<G>(ib, ky, kx, i);
                    const __m128 w0 = load_low_lanes<OCB>(wp);
                    const __m128 w1 = load_high_lanes<OCB>(wp);
                    const float* ip = in + input_offset<G>(ib, ky, kx, i);
                    for (int32_t r = 0; r < R; ++r) {
                        const __m128 v = _mm_set1_ps(ip[r * G.S]);
                        low[r] = _mm_add_ps(low[r], _mm_mul_ps(v, w0));
                        high[r] = _mm_add_ps(high[r], _mm_mul_ps(v, w1));
                    }
                }
            }
        }
    }
    for (int32_t r = 0; r < R; ++r) store_lanes<OCB>(out + r * OCB, low[r], high[r]);
}

// Column lanes, NC channels x NV vectors of four columns: out is the row buffer at (first column,
// first channel of the pass), w the packed weights at that channel.
template <const ConvGeometry& G, int32_t NC, int32_t NV>
inline void convolve_column_vectors(float* out, const float* in, const float* w) {
    static_assert(G.S == 1);
    __m128 acc[NC][NV];
    for (int32_t c = 0; c < NC; ++c) {
        for (int32_t v = 0; v < NV; ++v) acc[c][v] = _mm_setzero_ps();
    }
    for (int32_t ib = 0; ib < G.input_blocks(); ++ib) {
        for (int32_t ky = 0; ky < G.K; ++ky) {
            for (int32_t kx = 0; kx < G.K; ++kx) {
                for (int32_t i = 0; i < G.ICB; ++i) {
                    const float* wp = w + weight_offset<G>(ib, ky, kx, i);
                    __m128 wc[NC];
                    for (int32_t c = 0; c < NC; ++c) wc[c] = _mm_set1_ps(wp[c]);
                    const float* ip = in + input_offset<G>(ib, ky, kx, i);
                    for (int32_t v = 0; v < NV; ++v) {
                        const __m128 x = _mm_loadu_ps(ip + 4 * v);
                        for (int32_t c = 0; c < NC; ++c) acc[c][v] = _mm_add_ps(acc[c][v], _mm_mul_ps(x, wc[c]));
                    }
                }
            }
        }
    }
    for (int32_t c = 0; c < NC; ++c) {
        for (int32_t v = 0; v < NV; ++v) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, acc[c][v]);
            for (int32_t l = 0; l < 4; ++l) out[(4 * v + l) * G.OCB + c] = lanes[l];
        }
    }
}

// Register budget of both layouts: 12 accumulators, with the weight vectors (the two halves of an
// 8-channel run, or up to three broadcast weights) and one operand within the 16 XMM registers.
inline constexpr int32_t kAccumulators = 12;
inline constexpr int32_t kChannelLaneColumns = kAccumulators / 2;

// Channel lanes for the last `columns` (< kChannelLaneColumns) columns of a row.
template <const ConvGeometry& G, int32_t R = kChannelLaneColumns - 1>
inline void convolve_column_tail(float* out, const float* in, const float* w, int32_t columns) {
    if constexpr (R > 0) {
        if (columns == R) convolve_columns<G, R>(out, in, w);
        else convolve_column_tail<G, R - 1>(out, in, w, columns);
    }
}

// Column lanes: a row's vectors of four columns in groups of equal size (the last may be one
// smaller), as many channels per pass as the accumulators allow.
template <const ConvGeometry& G>
struct ColumnLanes {
    static constexpr int32_t kVectors = G.OW / 4;
    static constexpr int32_t kGroups = (kVectors + kAccumulators - 1) / kAccumulators;
    static constexpr int32_t kGroupVectors = (kVectors + kGroups - 1) / kGroups;
    static constexpr int32_t kChannels = kAccumulators / kGroupVectors < G.OCB ? kAccumulators / kGroupVectors : G.OCB;

    // Every channel of the block over NV vectors: passes of kChannels, then the rest.
    template <int32_t NV>
    static void group(float* out, const float* in, const float* w) {
        constexpr int32_t passes_end = G.OCB / kChannels * kChannels;
        for (int32_t o = 0; o < passes_end; o += kChannels) convolve_column_vectors<G, kChannels, NV>(out + o, in, w + o);
        if constexpr (passes_end < G.OCB) {
            convolve_column_vectors<G, G.OCB - passes_end, NV>(out + passes_end, in, w + passes_end);
        }
    }

    // All vectors of the row; returns the columns done.
    static int32_t row(float* out, const float* in, const float* w) {
        int32_t x = 0;
        for (int32_t v = kGroupVectors; v <= kVectors; v += kGroupVectors, x += 4 * kGroupVectors) {
            group<kGroupVectors>(out + x * G.OCB, in + x, w);
        }
        if constexpr (kVectors % kGroupVectors != 0) {
            group<kVectors % kGroupVectors>(out + x * G.OCB, in + x, w);
            x += 4 * (kVectors % kGroupVectors);
        }
        return x;
    }
};

// Column lanes pay where channel lanes would leave lanes empty (blocks of 5 or 6 channels) and a
// row holds several vectors of four columns; the last OW mod 4 columns then go through channel
// lanes. With full 8-channel blocks both layouts run at the same speed, measured.
template <const ConvGeometry& G>
inline constexpr bool kColumnLanes = G.S == 1 && G.OW >= 16 && G.OCB < 8;

// One output row of one output block into out ([OW][OCB], channels interleaved). in: the packed
// input at the row's first packed row; w: the block's packed weights.
template <const ConvGeometry& G>
inline void convolve_row(float* out, const float* in, const float* w) {
    int32_t x = 0;
    if constexpr (kColumnLanes<G>) {
        x = ColumnLanes<G>::row(out, in, w);
    } else {
        for (; x + kChannelLaneColumns <= G.OW; x += kChannelLaneColumns) {
            convolve_columns<G, kChannelLaneColumns>(out + x * G.OCB, in + x * G.S, w);
        }
    }
    if (x < G.OW) convolve_column_tail<G>(out + x * G.OCB, in + x * G.S, w, G.OW - x);
}

}  // namespace vaxo::models::kernels::detail
