/*
 * Decodes a trained weight file into float blocks, multiplying each signed 8-bit weight by its
 * output channel's step and rejecting any bytes left over.
 */
#include "models_tools/detnet_trained.hpp"

#include "models_tools/byte_cursor.hpp"

#include <stdexcept>

namespace vaxo::models::tools {

std::vector<TrainedBlock> parse_trained_detnet(const std::string& bytes) {
    ByteCursor c(bytes);
    c.expect_magic("DNW1");
    const uint32_t count = c.u32("block count");
    std::vector<TrainedBlock> blocks;
    for (uint32_t i = 0; i < count; ++i) {
        TrainedBlock b;
        b.out_channels = c.u32("block header");
        b.per_channel = c.u32("block header");
        // Each count is checked against the bytes left before anything is allocated.
        const std::vector<float> steps = c.floats(b.out_channels, "scales");
        b.bias = c.floats(b.out_channels, "biases");
        // Widened first, so the product of two 32-bit counts cannot wrap.
        const uint64_t n = uint64_t{b.out_channels} * b.per_channel;
        const auto* q = reinterpret_cast<const int8_t*>(c.take(n, "weights"));
        b.weights.resize(static_cast<size_t>(n));
        // Weights lie channel by channel: with per_channel 27, weight 30 belongs to channel 30 /
        // 27 = 1 and uses its step.
        for (uint64_t k = 0; k < n; ++k) b.weights[k] = static_cast<float>(q[k]) * steps[k / b.per_channel];
        blocks.push_back(std::move(b));
    }
    if (!c.done()) throw std::runtime_error("trained weights: bytes after the last block");
    return blocks;
}

}  // namespace vaxo::models::tools
