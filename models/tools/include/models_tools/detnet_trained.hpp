#pragma once
// Trained face-detector weights as the offline training writes them: per block (in the graph's
// parameter order) the convolution with its batch normalisation folded in, stored as int8 per
// output channel with one scale each, and the channel's bias.
#include <cstdint>
#include <string>
#include <vector>

namespace vaxo::models::tools {

struct TrainedBlock {
    uint32_t out_channels = 0;
    uint32_t per_channel = 0;   // in-channels x kernel x kernel
    std::vector<float> weights;  // out_channels x per_channel, already scaled back to float
    std::vector<float> bias;     // out_channels
};

// Parses the whole file; throws std::runtime_error naming what is malformed (bad magic, a block
// that runs past the end, bytes left over).
std::vector<TrainedBlock> parse_trained_detnet(const std::string& bytes);

}  // namespace vaxo::models::tools
