#pragma once
// The face detector's graph and its parameters, built from the kernel tables of the library:
// seeded values that exercise the arithmetic and the layout, or the trained weights.
#include "models_runtime/graph_json.hpp"
#include "models_runtime/param_blob.hpp"
#include "models_tools/detnet_trained.hpp"

#include <cstdint>
#include <vector>

namespace vaxo::models::tools {

enum class HeadKind { None, Box, Class };

struct DetnetBlock {
    uint32_t first_param;  // index of its weight in "p0".."p202"; six batch-norm parameters follow
    uint32_t conv_node;
    int32_t in_channels, out_channels, kernel, stride, pad;
    HeadKind head = HeadKind::None;
    int32_t head_scale = 0;  // 0..3 for the maps 36, 18, 9, 5
};

struct DetnetModel {
    runtime::Graph graph;
    std::vector<DetnetBlock> blocks;
};

DetnetModel build_detnet_model();

struct DetnetWeights {
    uint64_t seed = 1;
    // Head convolutions get zero weights, unit variance and gamma, zero mean and the betas
    // designed_head_beta() gives: every head output then equals its channel's beta.
    bool designed_heads = false;
    // Trained blocks in graph order replace the seeded values; the batch normalisation is then
    // the identity and each bias is the block's beta.
    const std::vector<TrainedBlock>* trained = nullptr;
};
float designed_head_beta(HeadKind kind, int32_t head_scale, int32_t channel);

std::vector<runtime::NamedArray> make_detnet_params(const DetnetModel& model, const DetnetWeights& weights);

}  // namespace vaxo::models::tools
