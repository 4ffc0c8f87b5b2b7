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

#include <emmintrin.h>

#include <utility>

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

// The input value of column r of a channel-lane pass in all four lanes. Where the pass spans four
// floats or more, its inputs come in with plain loads inside the span (overlapping at its end, so
// that nothing past the span is read) and each lane is copied out with one non-destructive
// shuffle, in place of a scalar load and a shuffle per column. Pointwise passes keep the scalar
// loads: there the compiler holds the loaded vectors and spills an accumulator for them.
template <const ConvGeometry& G, int32_t R>
struct ChannelLaneInputs {
    static constexpr int32_t kSpan = (R - 1) * G.S + 1;
    static constexpr int32_t base(int32_t r) { return r * G.S / 4 * 4 + 4 > kSpan ? kSpan - 4 : r * G.S / 4 * 4; }

    template <int32_t r>
    static __m128 value(const float* ip) {
        if constexpr (kSpan < 4 || G.pointwise) {
            return _mm_set1_ps(ip[r * G.S]);
        } else {
            constexpr int32_t lane = r * G.S - base(r);
            const __m128i v = _mm_castps_si128(_mm_loadu_ps(ip + base(r)));
            return _mm_castsi128_ps(_mm_shuffle_epi32(v, lane * 0x55));
        }
    }
};

// Each pass is a function of its own (here and in column lanes): inlined into a unit beside a
// second pass, the register allocator spilled accumulators of both, and the 9-wide rows ran at
// half the speed of the others.

// Channel lanes, R adjacent output columns: out[r][o] for r < R, o < OCB.
template <const ConvGeometry& G, int32_t R>
__attribute__((noinline)) void convolve_columns(float* out, const float* in, const float* w) {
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
                    [&]<int32_t... r>(std::integer_sequence<int32_t, r...>) {
                        ((low[r] = _mm_add_ps(low[r], _mm_mul_ps(ChannelLaneInputs<G, R>::template value<r>(ip), w0)),
                          high[r] = _mm_add_ps(high[r], _mm_mul_ps(ChannelLaneInputs<G, R>::template value<r>(ip), w1))),
                         ...);
                    }(std::make_integer_sequence<int32_t, R>{});
                }
            }
        }
    }
    for (int32_t r = 0; r < R; ++r) store_lanes<OCB>(out + r * OCB, low[r], high[r]);
}

// Column lanes, NC channels x NV vectors of four columns: out is the row buffer at (first column,
// first channel of the pass), w the packed weights at that channel.
template <const ConvGeometry& G, int32_t NC, int32_t NV>
__attribute__((noinline)) void convolve_column_vectors(float* out, const float* in, const float* w) {
    static_assert(G.S == 1);
    __m128 acc[NC][NV];
    for (int32_t c = 0; c < NC; ++c) {
        for (int32_t v = 0; v < NV; ++v) acc[c][v] = _mm_setzero_ps();
    }
    for (int32_t ib = 0; ib < G.input_blocks(); ++ib) {
        for (int32_t ky = 0; ky < G.K; ++ky) {
            // As in channel lanes: unrolled steps spill the accumulators.
#pragma GCC unroll 1
            for (int32_t kx = 0; kx < G.K; ++kx) {
#pragma GCC unroll 1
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

// Channel lanes over `Columns` adjacent columns: as few passes as the accumulators allow, of
// equal width or one column apart, so that no pass is left with a narrow remainder whose few
// accumulator chains cannot hide the add latency.
template <const ConvGeometry& G, int32_t Columns>
struct ChannelLanes {
    static constexpr int32_t kPasses = (Columns + kChannelLaneColumns - 1) / kChannelLaneColumns;
    static constexpr int32_t kNarrow = Columns / kPasses;
    static constexpr int32_t kWidePasses = Columns % kPasses;  // passes of kNarrow + 1 columns

    static void row(float* out, const float* in, const float* w) {
        int32_t x = 0;
        for (int32_t p = 0; p < kWidePasses; ++p, x += kNarrow + 1) {
            convolve_columns<G, kNarrow + 1>(out + x * G.OCB, in + x * G.S, w);
        }
        for (int32_t p = kWidePasses; p < kPasses; ++p, x += kNarrow) {
            convolve_columns<G, kNarrow>(out + x * G.OCB, in + x * G.S, w);
        }
    }
};

// Column lanes: a row's vectors of four columns in groups of equal size (the last may be one
// smaller), as many channels per pass as the accumulators allow.
template <const ConvGeometry& G>
struct ColumnLanes {
    static constexpr int32_t kVectors = G.OW / 4;
    static constexpr int32_t kGroups = (kVectors + kAccumulators - 1) / kAccumulators;
    static constexpr int32_t kGroupVectors = (kVectors + kGroups - 1) / kGroups;
    // Each channel of a pass holds NV accumulators and its broadcast weight; one loaded vector and
    // one product besides them must fit in the 16 registers too, or the accumulators spill.
    static constexpr int32_t kFitting = (16 - 2) / (kGroupVectors + 1);
    static constexpr int32_t kChannels = kFitting < G.OCB ? kFitting : G.OCB;

    // Every channel of the block over NV vectors: passes of kChannels, then the rest.
    template <int32_t NV>
    static void group(float* out, const float* in, const float* w) {
        constexpr int32_t passes_end = G.OCB / kChannels * kChannels;
        for (int32_t o = 0; o < passes_end; o += kChannels) convolve_column_vectors<G, kChannels, NV>(out + o, in, w + o);
        if constexpr (passes_end < G.OCB) {
            convolve_column_vectors<G, G.OCB - passes_end, NV>(out + passes_end, in, w + passes_end);
        }
    }

    // All vectors of the row: the first 4 * kVectors columns.
    static void row(float* out, const float* in, const float* w) {
        int32_t x = 0;
        for (int32_t v = kGroupVectors; v <= kVectors; v += kGroupVectors, x += 4 * kGroupVectors) {
            group<kGroupVectors>(out + x * G.OCB, in + x, w);
        }
        if constexpr (kVectors % kGroupVectors != 0) {
            group<kVectors % kGroupVectors>(out + x * G.OCB, in + x, w);
        }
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
    if constexpr (kColumnLanes<G>) {
        constexpr int32_t done = 4 * ColumnLanes<G>::kVectors;
        ColumnLanes<G>::row(out, in, w);
        if constexpr (done < G.OW) ChannelLanes<G, G.OW - done>::row(out + done * G.OCB, in + done * G.S, w);
    } else {
        ChannelLanes<G, G.OW>::row(out, in, w);
    }
}

}  // namespace vaxo::models::kernels::detail
