#pragma once
// Blocking and workspace numbers of a direct convolution [1, C, H, W] x [O, C, K, K] ->
// [1, O, OH, OW] with stride S and zero padding P, all derived from its shape.
#include <cstdint>

namespace vaxo::models::kernels {

// Upper bound of the output-width tile (and of tile x row-group) of every convolution.
inline constexpr int32_t kTileBound = 32;

constexpr int32_t largest_divisor_up_to(int32_t n, int32_t bound) {
    for (int32_t d = bound; d > 1; --d) {
        if (n % d == 0) return d;
    }
    return 1;
}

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

}  // namespace vaxo::models::kernels
