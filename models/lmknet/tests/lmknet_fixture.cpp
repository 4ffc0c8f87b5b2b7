/*
 * Loads each kernel library and builds each plan once per process, then offers two ways to run
 * them: one kernel on hand-made tensors, or a whole plan through the graph executor. Parameters
 * travel as byte arrays for the executor and as float vectors by name for the reference executors,
 * with conversions in both directions. Results come back as copies, so they outlive the executor
 * that made them.
 */
#include "lmknet_fixture.hpp"

#include "models_runtime/param_blob.hpp"

#include <algorithm>
#include <cstring>
#include <random>

namespace lmknet_test {

using vaxo::models::runtime::NamedArray;

std::string library_path(LmknetVariant v) {
    return std::string(LMKNET_LIBRARY_DIR) + "/liblmknet-" + vaxo::models::tools::lmknet_letter(v) + ".so";
}

std::shared_ptr<vaxo::models::runtime::KernelLibrary> library(LmknetVariant v) {
    static std::map<LmknetVariant, std::shared_ptr<vaxo::models::runtime::KernelLibrary>> loaded;
    // operator[] inserts a null pointer on first use, so a load that throws leaves the slot empty
    // and the next call tries again.
    auto& lib = loaded[v];
    if (!lib) lib = vaxo::models::runtime::KernelLibrary::load(library_path(v));
    return lib;
}

const LmknetModel& model(LmknetVariant v) {
    static std::map<LmknetVariant, LmknetModel> built;
    auto it = built.find(v);
    // Map nodes stay put on later insertions, so references handed out earlier remain valid.
    if (it == built.end()) it = built.emplace(v, vaxo::models::tools::build_lmknet_model(v)).first;
    return it->second;
}

Tensor::Tensor(Shape s, float fill) : shape(std::move(s)) {
    // aligned_alloc wants a multiple of the alignment: 17 floats are 68 bytes and round up to 128.
    // An empty tensor still gets 64 bytes.
    const size_t bytes = (size() * sizeof(float) + 63) / 64 * 64;
    storage.reset(static_cast<float*>(std::aligned_alloc(64, bytes == 0 ? 64 : bytes)));
    std::fill(data(), data() + size(), fill);
    dl.data = data();
    dl.device = {kDLCPU, 0};
    dl.ndim = static_cast<int32_t>(shape.size());
    dl.dtype = {kDLFloat, 32, 1};
    // Points into this object's own shape vector, so the shape must not be resized afterwards; the
    // deleted copies keep the record from outliving it.
    dl.shape = shape.data();
    dl.strides = nullptr;
    dl.byte_offset = 0;
}

Tensor::Tensor(Shape s, const Values& values) : Tensor(std::move(s)) {
    // Too few values leave the zero fill in the tail; surplus values are ignored.
    std::memcpy(data(), values.data(), std::min(values.size(), size()) * sizeof(float));
}

size_t Tensor::size() const {
    size_t n = 1;
    for (int64_t d : shape) n *= static_cast<size_t>(d);
    return n;
}

std::map<std::string, std::vector<Shape>> kernel_signatures(const LmknetModel& m) {
    std::map<std::string, std::vector<Shape>> out;
    const auto& g = m.graph;
    for (const auto& op : m.ops) {
        const auto& node = g.nodes[op.node];
        // Later nodes calling the same kernel are skipped, so the first one's shapes stand.
        if (out.count(node.func_name)) continue;
        auto& sig = out[node.func_name];
        for (const auto& in : node.inputs) sig.push_back(g.shape[g.entry_id(in)]);
        sig.push_back(g.shape[g.node_row_ptr[op.node]]);
    }
    return out;
}

int32_t call(LmknetVariant v, const std::string& kernel, std::vector<Tensor*> args) {
    const PackedKernel fn = library(v)->function(kernel);
    // Lets a test tell a missing kernel from a result code of the kernel itself.
    if (fn == nullptr) return -100;
    std::vector<PackedValue> values(args.size());
    std::vector<int32_t> codes(args.size(), kPackedTensorHandle);
    for (size_t i = 0; i < args.size(); ++i) values[i].v_handle = &args[i]->dl;
    return fn(values.data(), codes.data(), static_cast<int32_t>(args.size()), nullptr, nullptr, nullptr);
}

Values seeded_floats(size_t n, uint64_t seed, float lo, float hi) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    Values v(n);
    for (float& x : v) x = dist(rng);
    return v;
}

std::map<std::string, Values> params_by_name(const std::vector<NamedArray>& arrays) {
    std::map<std::string, Values> out;
    for (const auto& a : arrays) {
        Values v(a.bytes.size() / sizeof(float));
        // Copies all bytes, so their count must be a multiple of sizeof(float).
        std::memcpy(v.data(), a.bytes.data(), a.bytes.size());
        out[a.name] = std::move(v);
    }
    return out;
}

std::vector<NamedArray> as_arrays(const LmknetModel& m, const std::map<std::string, Values>& p) {
    std::vector<NamedArray> out;
    // Follows the graph's argument order, not the map's; arguments without an entry in p are left
    // out.
    for (uint32_t n : m.graph.arg_nodes) {
        const auto& node = m.graph.nodes[n];
        auto it = p.find(node.name);
        if (it == p.end()) continue;
        NamedArray a;
        a.name = node.name;
        a.shape = m.graph.shape[n];
        a.bytes.assign(reinterpret_cast<const char*>(it->second.data()), it->second.size() * sizeof(float));
        out.push_back(std::move(a));
    }
    return out;
}

std::vector<Values> run_plan(LmknetVariant v, const std::vector<NamedArray>& params, const Values& image,
                             int32_t threads) {
    const LmknetModel& m = model(v);
    vaxo::models::runtime::GraphExecutor exec(vaxo::models::runtime::write_graph_json(m.graph), library(v), kDLCPU, 0,
                                              threads);
    exec.load_params(vaxo::models::runtime::write_param_blob(params));
    Tensor input({1, 112, 112, 1}, image);
    exec.set_input(0, input.dl);
    exec.run();
    std::vector<Values> heads;
    for (int32_t i = 0; i < exec.num_outputs(); ++i) {
        const DLTensor& t = exec.output(i);
        size_t n = 1;
        for (int32_t d = 0; d < t.ndim; ++d) n *= static_cast<size_t>(t.shape[d]);
        const auto* f = static_cast<const float*>(t.data);
        // Copied here because exec is destroyed on return.
        heads.emplace_back(f, f + n);
    }
    return heads;
}

}  // namespace lmknet_test
