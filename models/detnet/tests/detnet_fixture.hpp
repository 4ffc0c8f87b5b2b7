#pragma once
// Shared pieces of the detector kernel tests: the loaded library, the generated graph and the
// argument shapes each kernel receives there.
#include "models_runtime/graph_executor.hpp"
#include "models_runtime/kernel_library.hpp"
#include "models_tools/detnet_model.hpp"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace detnet_test {

inline std::shared_ptr<vaxo::models::runtime::KernelLibrary> detnet_library() {
    static auto lib = vaxo::models::runtime::KernelLibrary::load(DETNET_LIBRARY_PATH);
    return lib;
}

inline const vaxo::models::tools::DetnetModel& detnet_model() {
    static const auto model = vaxo::models::tools::build_detnet_model();
    return model;
}

// Argument shapes (inputs, then output) of the first node that calls each kernel.
inline std::map<std::string, std::vector<std::vector<int64_t>>> kernel_signatures() {
    std::map<std::string, std::vector<std::vector<int64_t>>> out;
    const auto& g = detnet_model().graph;
    for (uint32_t n = 0; n < g.nodes.size(); ++n) {
        const auto& node = g.nodes[n];
        if (node.op != "tvm_op" || out.count(node.func_name)) continue;
        auto& sig = out[node.func_name];
        for (const auto& in : node.inputs) sig.push_back(g.shape[g.entry_id(in)]);
        sig.push_back(g.shape[g.node_row_ptr[n]]);
    }
    return out;
}

// Seeded uniform floats in [lo, hi).
std::vector<float> seeded_floats(size_t n, uint64_t seed, float lo = -1.0f, float hi = 1.0f);

}  // namespace detnet_test
