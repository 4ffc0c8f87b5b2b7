#include "models_tools/lmknet_trained.hpp"

#include "models_tools/byte_cursor.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <stdexcept>

namespace vaxo::models::tools {
namespace {

constexpr uint32_t kMaxRank = 4;

// The parameter nodes that a head's output is computed from, in node order (the order the graph
// names them in).
std::vector<uint32_t> parameters_of(const LmknetModel& model, LmknetRole role) {
    const runtime::Graph& g = model.graph;
    const auto head = std::find_if(model.ops.begin(), model.ops.end(), [&](const LmknetOp& op) { return op.role == role; });
    if (head == model.ops.end()) throw std::logic_error("network without the head");
    std::vector<bool> needed(g.nodes.size(), false);
    needed[head->node] = true;
    // Inputs precede their users, so one backward pass marks every ancestor.
    for (size_t i = g.nodes.size(); i-- > 0;) {
        if (!needed[i]) continue;
        for (const runtime::EntryRef& e : g.nodes[i].inputs) needed[e.node] = true;
    }
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < g.nodes.size(); ++i) {
        if (needed[i] && g.nodes[i].op == "null" && i != g.arg_nodes.front()) out.push_back(i);
    }
    return out;
}

// The landmark path's parameters, then those the score head adds to the trunk it shares: the
// arrays a weight file may hold, in its order.
std::vector<uint32_t> trained_parameters(const LmknetModel& model, size_t arrays) {
    std::vector<uint32_t> nodes = parameters_of(model, LmknetRole::LandmarkHead);
    const size_t landmark = nodes.size();
    for (uint32_t n : parameters_of(model, LmknetRole::ScoreHead)) {
        if (!std::binary_search(nodes.begin(), nodes.begin() + static_cast<std::ptrdiff_t>(landmark), n)) nodes.push_back(n);
    }
    if (arrays == landmark) nodes.resize(landmark);
    if (arrays != nodes.size()) {
        throw std::runtime_error("trained weights: " + std::to_string(arrays) + " arrays for a landmark path of " +
                                 std::to_string(landmark) + " (" + std::to_string(nodes.size()) + " with the score head)");
    }
    return nodes;
}

}  // namespace

std::vector<TrainedArray> parse_trained_lmknet(const std::string& bytes) {
    ByteCursor c(bytes);
    c.expect_magic("LNW1");
    const uint32_t count = c.u32("array count");
    std::vector<TrainedArray> arrays;
    for (uint32_t i = 0; i < count; ++i) {
        TrainedArray a;
        const uint32_t rank = c.u32("array rank");
        if (rank == 0 || rank > kMaxRank) throw std::runtime_error("trained weights: array of rank " + std::to_string(rank));
        uint64_t n = 1;
        for (uint32_t d = 0; d < rank; ++d) {
            const uint32_t size = c.u32("array shape");
            a.shape.push_back(size);
            if (size != 0 && n > bytes.size() / size) throw std::runtime_error("trained weights: array larger than the file");
            n *= size;
        }
        a.values = c.floats(n, "array values");
        arrays.push_back(std::move(a));
    }
    if (!c.done()) throw std::runtime_error("trained weights: bytes after the last array");
    return arrays;
}

void apply_trained_landmarks(const LmknetModel& model, const std::vector<TrainedArray>& trained,
                             std::vector<runtime::NamedArray>& params) {
    const std::vector<uint32_t> nodes = trained_parameters(model, trained.size());
    std::map<std::string, runtime::NamedArray*> by_name;
    for (runtime::NamedArray& a : params) by_name[a.name] = &a;
    std::vector<runtime::NamedArray*> targets;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const std::string& name = model.graph.nodes[nodes[i]].name;
        runtime::NamedArray* target = by_name.at(name);
        if (trained[i].shape != target->shape) {
            throw std::runtime_error("trained weights: array " + std::to_string(i) + " is not of the shape of " + name);
        }
        targets.push_back(target);
    }
    // Written only once every array fits, so a refused file changes nothing.
    for (size_t i = 0; i < targets.size(); ++i) {
        const std::vector<float>& v = trained[i].values;
        targets[i]->bytes.assign(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(float));
    }
}

}  // namespace vaxo::models::tools
