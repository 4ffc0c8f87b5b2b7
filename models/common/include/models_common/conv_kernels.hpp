#pragma once
// Direct convolution without bias: [1, C, H, W] x [O, C, K, K] -> [1, O, OH, OW], stride S,
// zero padding P. Three parallel stages per call: the input is repacked into channel blocks of
// ICB with its zero border stored, the weights into output blocks of OCB, then each work unit
// (G output rows of one output block) sums its products and writes the planar output.
//
// Every output element is the float32 sum, from +0, of its C*K*K products, each rounded before it
// is added, in this order: input block, kernel row, kernel column, channel within the block. The
// register blocks (conv_register_blocks.hpp) keep that order per element, so results do not depend
// on them nor on the task count.
#include "models_common/argument_check.hpp"
#include "models_common/conv_geometry.hpp"
#include "models_common/conv_register_blocks.hpp"
#include "models_common/parallel.hpp"

#include <cstring>

namespace vaxo::models::kernels {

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
            detail::convolve_row<kGeometry>(buf + int64_t{r} * g.OW * g.OCB, in_row, w);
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
