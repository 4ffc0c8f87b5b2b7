#pragma once
// Trained landmark weights as the offline training writes them (tools/facedata/lmknet_torch.py):
// the parameters of the landmark path (the stem, the trunk, the landmark head's block and layers
// and its point offsets), optionally followed by those of the score head (its block and layers on
// the same trunk), and on lmknet-a's trunk optionally then by the mask heads of lmknet-a and of
// lmknet-b (their blocks and layers on the trunk they share), in the graph's order and layouts,
// float32, each with its shape.
#include "models_tools/lmknet_plan.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace vaxo::models::tools {

struct TrainedArray {
    std::vector<int64_t> shape;
    std::vector<float> values;
};

// Parses the whole file; throws std::runtime_error naming what is malformed (bad magic, an array
// that runs past the end, bytes left over).
std::vector<TrainedArray> parse_trained_lmknet(const std::string& bytes);

// Puts the trained arrays in place of the parameters that the landmark head's output depends on,
// and the score head's and this network's mask head's when the file holds them (a network without
// a mask head, or with the other one, passes over the file's mask heads); the other heads keep
// their values. Throws std::runtime_error when the arrays are not those of this network's landmark
// path, with or without its score head and the mask heads (another count or another shape).
void apply_trained_landmarks(const LmknetModel& model, const std::vector<TrainedArray>& trained,
                             std::vector<runtime::NamedArray>& params);

}  // namespace vaxo::models::tools
