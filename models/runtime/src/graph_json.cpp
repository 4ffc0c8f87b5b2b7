/*
 * Converts a graph between its JSON text and the Graph structure. Parsing reads the nodes first,
 * because the row pointers, argument nodes, heads and attribute lists are then checked against the
 * node count and each node's output count. Inputs that break these rules end in a RuntimeError
 * through fail(), so no partly filled Graph is returned. Writing goes the other way without checks
 * and produces the layout that the parser expects.
 */
#include "models_runtime/graph_json.hpp"

#include "models_runtime/error.hpp"

#include <picojson.h>

#include <cmath>

namespace vaxo::models::runtime {
namespace {

using picojson::array;
using picojson::object;
using picojson::value;

[[noreturn]] void fail(const std::string& what) { throw RuntimeError("graph JSON: " + what); }

// The result refers into the parsed document, as do those of as_array and as_string, so the root
// value must outlive it. The text in where only serves the error message.
const value& member(const object& o, const char* key, const char* where) {
    auto it = o.find(key);
    if (it == o.end()) fail(std::string(where) + " has no \"" + key + "\"");
    return it->second;
}

const array& as_array(const value& v, const std::string& what) {
    if (!v.is<array>()) fail(what + " is not an array");
    return v.get<array>();
}

// JSON numbers arrive as doubles. The bound of 9.0e15 lies just below 2^53, so whole numbers
// within it are exact and the cast is defined. A NaN fails the floor comparison and an infinity
// fails the bounds.
int64_t as_int(const value& v, const std::string& what) {
    if (!v.is<double>()) fail(what + " is not a number");
    const double d = v.get<double>();
    if (d != std::floor(d) || d < -9.0e15 || d > 9.0e15) fail(what + " is not an integer");
    return static_cast<int64_t>(d);
}

// The limit is exclusive, so a limit of 0 refuses every value. The sign is tested before the cast
// to unsigned, which would turn -1 into a huge number.
uint32_t as_index(const value& v, uint64_t limit, const std::string& what) {
    const int64_t i = as_int(v, what);
    if (i < 0 || static_cast<uint64_t>(i) >= limit) fail(what + " is out of range");
    return static_cast<uint32_t>(i);
}

const std::string& as_string(const value& v, const std::string& what) {
    if (!v.is<std::string>()) fail(what + " is not a string");
    return v.get<std::string>();
}

// "attrs" lists are [type name, [values...]].
const array& typed_list(const object& attrs, const char* key, const char* type) {
    const array& pair = as_array(member(attrs, key, "attrs"), key);
    // The size test must come first, since the later operands index the pair.
    if (pair.size() != 2 || !pair[0].is<std::string>() || pair[0].get<std::string>() != type) {
        fail(std::string(key) + " is not a " + type);
    }
    return as_array(pair[1], key);
}

// The nodes in earlier are those already parsed, and index equals their number. An input can
// therefore only point backwards, which rules out cycles and leaves the nodes in an order where
// producers precede their consumers.
GraphNode parse_node(const value& v, uint32_t index, const std::vector<GraphNode>& earlier) {
    const std::string where = "node " + std::to_string(index);
    if (!v.is<object>()) fail(where + " is not an object");
    const object& o = v.get<object>();
    GraphNode node;
    node.op = as_string(member(o, "op", where.c_str()), where + " op");
    node.name = as_string(member(o, "name", where.c_str()), where + " name");
    for (const value& in : as_array(member(o, "inputs", where.c_str()), where + " inputs")) {
        const array& ref = as_array(in, where + " input");
        // A third element is accepted but not read.
        if (ref.size() < 2 || ref.size() > 3) fail(where + " has a malformed input");
        EntryRef e;
        e.node = as_index(ref[0], index, where + " input node");  // only earlier nodes
        // The line above has already bounded e.node by the size of earlier, so this lookup stays
        // inside the vector.
        e.index = as_index(ref[1], earlier[e.node].num_outputs, where + " input index");
        node.inputs.push_back(e);
    }
    // Missing attrs, or attrs that are not an object, are passed over here; a tvm_op node then
    // fails below for want of a function name.
    if (auto it = o.find("attrs"); it != o.end() && it->second.is<object>()) {
        const object& attrs = it->second.get<object>();
        if (auto f = attrs.find("func_name"); f != attrs.end()) node.func_name = as_string(f->second, where + " func_name");
        if (auto n = attrs.find("num_outputs"); n != attrs.end()) {
            const std::string& text = as_string(n->second, where + " num_outputs");
            // Three digits at most keep std::stoul from throwing: "12" gives 12, while "-1" and
            // "1000" are refused. Zero passes, and such a node has no output that an input or head
            // could name.
            if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) {
                fail(where + " num_outputs is not a small number");
            }
            node.num_outputs = static_cast<uint32_t>(std::stoul(text));
        }
    }
    if (node.op != "null" && node.op != "tvm_op") fail(where + " has the unknown op " + node.op);
    if (node.op == "tvm_op" && node.func_name.empty()) fail(where + " names no function");
    // This overrides a num_outputs given in the attrs, so an input node fills exactly one entry.
    if (node.op == "null") node.num_outputs = 1;
    return node;
}

}  // namespace

Graph parse_graph_json(const std::string& text) {
    // The references taken below point into root, so it has to live until the Graph holds its own
    // copies.
    value root;
    const std::string err = picojson::parse(root, text);
    if (!err.empty()) fail("parse error: " + err);
    if (!root.is<object>()) fail("the top level is not an object");
    const object& top = root.get<object>();

    Graph g;
    const array& nodes = as_array(member(top, "nodes", "the graph"), "nodes");
    if (nodes.empty()) fail("there are no nodes");
    // parse_node finishes reading g.nodes before push_back can reallocate it.
    for (size_t i = 0; i < nodes.size(); ++i) g.nodes.push_back(parse_node(nodes[i], static_cast<uint32_t>(i), g.nodes));

    const array& row_ptr = as_array(member(top, "node_row_ptr", "the graph"), "node_row_ptr");
    if (row_ptr.size() != g.nodes.size() + 1) fail("node_row_ptr does not have one entry per node plus one");
    // Running sum of the outputs: nodes with 1, 1 and 2 outputs require the row pointers 0, 1, 2,
    // 4. Output k of node n is thus entry node_row_ptr[n] + k, and the last value is the total.
    uint64_t expected = 0;
    for (size_t i = 0; i < row_ptr.size(); ++i) {
        if (as_int(row_ptr[i], "node_row_ptr") != static_cast<int64_t>(expected)) fail("node_row_ptr disagrees with the outputs of the nodes");
        g.node_row_ptr.push_back(static_cast<uint32_t>(expected));
        if (i < g.nodes.size()) expected += g.nodes[i].num_outputs;
    }
    const uint32_t entries = g.entry_count();

    for (const value& v : as_array(member(top, "arg_nodes", "the graph"), "arg_nodes")) {
        const uint32_t n = as_index(v, g.nodes.size(), "arg_nodes");
        if (g.nodes[n].op != "null") fail("arg node " + std::to_string(n) + " is not an input node");
        g.arg_nodes.push_back(n);
    }
    // Unlike an input, a head may name any node, as all of them are known by now.
    for (const value& v : as_array(member(top, "heads", "the graph"), "heads")) {
        const array& ref = as_array(v, "heads");
        if (ref.size() < 2 || ref.size() > 3) fail("a head is malformed");
        EntryRef e;
        e.node = as_index(ref[0], g.nodes.size(), "head node");
        e.index = as_index(ref[1], g.nodes[e.node].num_outputs, "head index");
        g.heads.push_back(e);
    }

    const value& attrs_value = member(top, "attrs", "the graph");
    if (!attrs_value.is<object>()) fail("attrs is not an object");
    const object& attrs = attrs_value.get<object>();
    const array& dltype = typed_list(attrs, "dltype", "list_str");
    const array& shape = typed_list(attrs, "shape", "list_shape");
    const array& storage = typed_list(attrs, "storage_id", "list_int");
    // The loop below indexes all three lists with the same e, so their lengths must be settled
    // first.
    if (dltype.size() != entries || shape.size() != entries || storage.size() != entries) {
        fail("attrs do not have one value per node output");
    }
    for (uint32_t e = 0; e < entries; ++e) {
        g.dltype.push_back(as_string(dltype[e], "dltype"));
        std::vector<int64_t> dims;
        const array& dims_json = as_array(shape[e], "shape");
        // An empty list passes and gives a shape of rank 0; an extent of 0 passes too.
        if (dims_json.size() > 8) fail("a shape has more than 8 dimensions");
        for (const value& d : dims_json) {
            const int64_t x = as_int(d, "shape");
            if (x < 0 || x > (int64_t{1} << 31)) fail("a shape extent is out of range");
            dims.push_back(x);
        }
        g.shape.push_back(std::move(dims));
        // Ids stay below the number of entries, so with 4 entries the largest is 3. Several
        // entries may carry the same id.
        g.storage_id.push_back(as_index(storage[e], entries, "storage_id"));
    }
    return g;
}

// Nothing is validated here: a graph that breaks the parser's rules is written all the same and
// refused when read back.
std::string write_graph_json(const Graph& g) {
    auto number = [](int64_t v) { return value(static_cast<double>(v)); };
    array nodes;
    for (const GraphNode& n : g.nodes) {
        object o;
        o["op"] = value(n.op);
        o["name"] = value(n.name);
        array inputs;
        // The third number is a constant 0, which parse_node accepts without reading.
        for (const EntryRef& e : n.inputs) inputs.push_back(value(array{number(e.node), number(e.index), number(0)}));
        o["inputs"] = value(inputs);
        // Input nodes get no attrs, as the parser sets their single output itself.
        if (n.op == "tvm_op") {
            object a;
            a["func_name"] = value(n.func_name);
            a["num_inputs"] = value(std::to_string(n.inputs.size()));
            // Written as text because the parser takes this count from a string; one of four
            // digits or more would not read back.
            a["num_outputs"] = value(std::to_string(n.num_outputs));
            a["flatten_data"] = value(std::string("0"));
            o["attrs"] = value(a);
        }
        nodes.push_back(value(o));
    }
    array arg_nodes, heads, row_ptr, dltype, shapes, storage;
    for (uint32_t n : g.arg_nodes) arg_nodes.push_back(number(n));
    for (const EntryRef& e : g.heads) heads.push_back(value(array{number(e.node), number(e.index), number(0)}));
    for (uint32_t r : g.node_row_ptr) row_ptr.push_back(number(r));
    for (const std::string& t : g.dltype) dltype.push_back(value(t));
    for (const auto& s : g.shape) {
        array dims;
        for (int64_t d : s) dims.push_back(number(d));
        shapes.push_back(value(dims));
    }
    for (uint32_t s : g.storage_id) storage.push_back(number(s));
    object attrs;
    attrs["dltype"] = value(array{value(std::string("list_str")), value(dltype)});
    attrs["shape"] = value(array{value(std::string("list_shape")), value(shapes)});
    attrs["storage_id"] = value(array{value(std::string("list_int")), value(storage)});
    object top;
    top["nodes"] = value(nodes);
    top["arg_nodes"] = value(arg_nodes);
    top["heads"] = value(heads);
    top["attrs"] = value(attrs);
    top["node_row_ptr"] = value(row_ptr);
    // A picojson object is an ordered map, so keys come out sorted whatever the order of the
    // assignments above.
    return value(top).serialize();
}

}  // namespace vaxo::models::runtime
