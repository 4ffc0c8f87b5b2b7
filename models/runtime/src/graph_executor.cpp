/*
 * Turns a parsed graph into a flat list of prepared kernel calls, so that a run only replays them.
 * The constructor sizes and zeroes the storage blocks, describes each graph entry as a tensor view
 * into a block, then binds each kernel to the addresses of those views. Callers copy inputs and
 * parameters in, call run, and read the outputs through the same views, so the entry table must
 * keep its size and place once the calls are built.
 */
#include "models_runtime/graph_executor.hpp"

#include "models_runtime/error.hpp"
#include "models_runtime/host_functions.hpp"
#include "models_runtime/param_blob.hpp"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace vaxo::models::runtime {
namespace {

constexpr size_t kStorageAlignment = 64;

// Rounds an element up to whole bytes, then multiplies by each extent: float32 of shape {70, 2}
// gives 4 * 70 * 2 = 560. Rank 0 gives one element, and a zero extent gives 0.
uint64_t dense_bytes(const DLTensor& t) {
    uint64_t n = (uint64_t{t.dtype.bits} * t.dtype.lanes + 7) / 8;
    for (int32_t d = 0; d < t.ndim; ++d) n *= static_cast<uint64_t>(t.shape[d]);
    return n;
}

// Strides, byte offset and device are not compared, so a caller that copies bytes must deal with
// those itself.
bool same_layout(const DLTensor& a, const DLTensor& b) {
    if (a.ndim != b.ndim || a.dtype.code != b.dtype.code || a.dtype.bits != b.dtype.bits ||
        a.dtype.lanes != b.dtype.lanes) {
        return false;
    }
    for (int32_t d = 0; d < a.ndim; ++d) {
        if (a.shape[d] != b.shape[d]) return false;
    }
    return true;
}

}  // namespace

GraphExecutor::GraphExecutor(const std::string& graph_json, std::shared_ptr<KernelLibrary> library,
                             int32_t device_type, int32_t device_id, int32_t threads, ThreadPool::Split split)
    : graph_(parse_graph_json(graph_json)), library_(std::move(library)),
      own_pool_(threads > 0 ? std::make_unique<ThreadPool>(threads, split) : nullptr) {
    if (device_type != kDLCPU) throw RuntimeError("only the CPU device is served");
    const uint32_t entries = graph_.entry_count();

    // Storage slot size: the largest entry that lives in it.
    uint32_t slots = 0;
    // The highest slot id decides the count: ids 0, 0 and 2 make three slots, and the unused slot
    // 1 still gets a minimal block.
    for (uint32_t e = 0; e < entries; ++e) slots = std::max(slots, graph_.storage_id[e] + 1);
    storage_.resize(slots);
    entries_.resize(entries);
    for (uint32_t e = 0; e < entries; ++e) {
        if (graph_.dltype[e] != "float32") throw RuntimeError("graph entry " + std::to_string(e) + " is not float32");
        DLTensor& t = entries_[e];
        t.device = {kDLCPU, device_id};
        t.ndim = static_cast<int32_t>(graph_.shape[e].size());
        t.dtype = {kDLFloat, 32, 1};
        // Borrows the shape vector inside graph_, which must therefore stay unchanged as long as
        // the entries are used.
        t.shape = graph_.shape[e].data();
        t.strides = nullptr;
        t.byte_offset = 0;
        Storage& s = storage_[graph_.storage_id[e]];
        s.bytes = std::max(s.bytes, dense_bytes(t));
    }
    for (Storage& s : storage_) {
        // aligned_alloc wants a size that is a multiple of the alignment: 560 bytes become 576,
        // and an empty slot becomes 64.
        const uint64_t rounded = (std::max<uint64_t>(s.bytes, 1) + kStorageAlignment - 1) / kStorageAlignment * kStorageAlignment;
        s.data.reset(std::aligned_alloc(kStorageAlignment, rounded));
        if (s.data == nullptr) throw RuntimeError("out of memory for graph storage");
        std::memset(s.data.get(), 0, rounded);
    }
    // Entries with the same storage id get the same address, so writing one overwrites the other.
    for (uint32_t e = 0; e < entries; ++e) entries_[e].data = storage_[graph_.storage_id[e]].data.get();

    for (uint32_t n = 0; n < graph_.nodes.size(); ++n) {
        const GraphNode& node = graph_.nodes[n];
        if (node.op == "null") {
            // Input indices count the "null" nodes in node order, parameters included.
            input_nodes_.push_back(n);
            continue;
        }
        Call call;
        call.name = node.func_name;
        call.function = library_->function(node.func_name);
        if (call.function == nullptr) throw RuntimeError("kernel library lacks " + node.func_name);
        // Kernels take their inputs first, then their outputs, each as a pointer into entries_.
        for (const EntryRef& in : node.inputs) call.args.push_back(PackedValue{.v_handle = &entry(graph_.entry_id(in))});
        for (uint32_t o = 0; o < node.num_outputs; ++o) {
            call.args.push_back(PackedValue{.v_handle = &entry(graph_.node_row_ptr[n] + o)});
        }
        call.codes.assign(call.args.size(), kPackedTensorHandle);
        calls_.push_back(std::move(call));
    }
}

GraphExecutor::~GraphExecutor() = default;

void GraphExecutor::FreeBlock::operator()(void* p) const { std::free(p); }

DLTensor& GraphExecutor::entry(uint32_t id) { return entries_.at(id); }

int32_t GraphExecutor::input_index(const std::string& name) const {
    for (size_t i = 0; i < input_nodes_.size(); ++i) {
        if (graph_.nodes[input_nodes_[i]].name == name) return static_cast<int32_t>(i);
    }
    return -1;
}

// An input's tensor is the first entry of its node.
DLTensor& GraphExecutor::input(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= input_nodes_.size()) throw RuntimeError("no input " + std::to_string(index));
    return entry(graph_.node_row_ptr[input_nodes_[static_cast<size_t>(index)]]);
}

void GraphExecutor::set_input(int32_t index, const DLTensor& src) {
    DLTensor& dst = input(index);
    // Checked before the copy, since the byte count below comes from the destination alone and
    // would otherwise overrun a smaller source.
    if (!same_layout(dst, src) || src.device.device_type != kDLCPU) {
        throw RuntimeError("input " + std::to_string(index) + " has another shape, type or device");
    }
    std::memcpy(dst.data, static_cast<const char*>(src.data) + src.byte_offset, dense_bytes(dst));
}

void GraphExecutor::set_input(const std::string& name, const DLTensor& src) {
    const int32_t index = input_index(name);
    if (index < 0) throw RuntimeError("no input named " + name);
    set_input(index, src);
}

const DLTensor& GraphExecutor::output(int32_t index) const {
    if (index < 0 || index >= num_outputs()) throw RuntimeError("no output " + std::to_string(index));
    return entries_[graph_.entry_id(graph_.heads[static_cast<size_t>(index)])];
}

// The whole blob is parsed before the first copy, but an unknown name or a mismatched array throws
// with the earlier arrays already in place.
void GraphExecutor::load_params(std::string_view blob) {
    for (const NamedArray& a : parse_param_blob(blob)) {
        const int32_t index = input_index(a.name);
        if (index < 0) throw RuntimeError("parameter " + a.name + " names no input");
        DLTensor src{};
        // DLTensor has only mutable pointers; set_input just reads through them.
        src.data = const_cast<char*>(a.bytes.data());
        src.device = {kDLCPU, 0};
        src.ndim = static_cast<int32_t>(a.shape.size());
        src.dtype = a.dtype;
        src.shape = const_cast<int64_t*>(a.shape.data());
        set_input(index, src);
    }
}

void GraphExecutor::run() {
    // A graph without a pool of its own launches into the pool the caller has in scope, if any.
    std::optional<PoolScope> scope;
    // The scope is declared outside this branch so that it lasts through the kernel loop.
    if (own_pool_) scope.emplace(*own_pool_);
    for (Call& call : calls_) {
        // Keeps an older message on this thread from being reported as this kernel's failure.
        clear_last_error();
        const int32_t rc = call.function(call.args.data(), call.codes.data(), static_cast<int32_t>(call.args.size()),
                                         nullptr, nullptr, nullptr);
        // The first failure ends the run, leaving the later kernels' outputs unwritten by it.
        if (rc != 0) throw RuntimeError(call.name + " failed (" + std::to_string(rc) + "): " + last_error());
    }
}

}  // namespace vaxo::models::runtime
