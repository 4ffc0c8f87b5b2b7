#pragma once
// An independent evaluator of the detector graph: every node computed with plain loops from the
// operations' definitions, in their stated order of single-precision operations.
#include "models_runtime/graph_json.hpp"

#include <map>
#include <string>
#include <vector>

namespace detnet_test {

// inputs: values of the input nodes by name. Returns the values of the graph's outputs.
std::vector<std::vector<float>> naive_run(const vaxo::models::runtime::Graph& graph,
                                          const std::map<std::string, std::vector<float>>& inputs);

}  // namespace detnet_test
