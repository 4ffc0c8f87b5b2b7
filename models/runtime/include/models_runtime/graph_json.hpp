#pragma once
// The graph description that names a network's kernels: nodes in execution order, the input
// nodes, the outputs, and per node output its element type, shape and storage slot.
#include <cstdint>
#include <string>
#include <vector>

namespace vaxo::models::runtime {

struct EntryRef {
    uint32_t node = 0;
    uint32_t index = 0;
};

struct GraphNode {
    std::string op;  // "null" for inputs and parameters, "tvm_op" for kernel calls
    std::string name;
    std::string func_name;
    std::vector<EntryRef> inputs;
    uint32_t num_outputs = 1;
};

struct Graph {
    std::vector<GraphNode> nodes;
    std::vector<uint32_t> arg_nodes;
    std::vector<EntryRef> heads;
    std::vector<uint32_t> node_row_ptr;  // first entry id of each node, plus the entry count
    std::vector<std::string> dltype;     // per entry
    std::vector<std::vector<int64_t>> shape;
    std::vector<uint32_t> storage_id;

    uint32_t entry_id(const EntryRef& e) const { return node_row_ptr[e.node] + e.index; }
    uint32_t entry_count() const { return node_row_ptr.empty() ? 0 : node_row_ptr.back(); }
};

// Parses and checks the whole description before anything uses it: every reference in range,
// inputs before their users, one attribute per entry. Throws RuntimeError naming the fault.
Graph parse_graph_json(const std::string& text);
std::string write_graph_json(const Graph& graph);

}  // namespace vaxo::models::runtime
