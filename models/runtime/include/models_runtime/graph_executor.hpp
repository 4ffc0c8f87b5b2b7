#pragma once
// Runs a graph with the kernels of one library: storage per storage slot, inputs and outputs by
// index or name, parameters from a blob, one run = every kernel node once in node order.
#include "models_runtime/graph_json.hpp"
#include "models_runtime/kernel_library.hpp"
#include "models_runtime/thread_pool.hpp"

#include <dlpack/dlpack.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::models::runtime {

class GraphExecutor {
public:
    // Only the CPU (device type 1) is served. threads 0: the pool of the caller's PoolScope, else
    // the process-wide pool (host_functions.hpp); otherwise a pool of the graph's own. Throws
    // RuntimeError when the graph names a function the library lacks or is not float32 throughout.
    GraphExecutor(const std::string& graph_json, std::shared_ptr<KernelLibrary> library, int32_t device_type,
                  int32_t device_id, int32_t threads = 0, ThreadPool::Split split = ThreadPool::Split::ByWork);
    ~GraphExecutor();
    GraphExecutor(const GraphExecutor&) = delete;
    GraphExecutor& operator=(const GraphExecutor&) = delete;

    int32_t input_index(const std::string& name) const;  // -1 when no input node has that name
    // Copies `src` (same shape and element type, dense, on the CPU) into the input.
    void set_input(int32_t index, const DLTensor& src);
    void set_input(const std::string& name, const DLTensor& src);
    DLTensor& input(int32_t index);
    int32_t num_outputs() const { return static_cast<int32_t>(graph_.heads.size()); }
    const DLTensor& output(int32_t index) const;
    void load_params(std::string_view blob);
    void run();

    int32_t storage_slots() const { return static_cast<int32_t>(storage_.size()); }

private:
    struct FreeBlock {
        void operator()(void* p) const;
    };
    struct Storage {
        std::unique_ptr<void, FreeBlock> data;
        uint64_t bytes = 0;
    };
    struct Call {
        PackedKernel function;
        std::string name;
        std::vector<PackedValue> args;
        std::vector<int32_t> codes;
    };
    DLTensor& entry(uint32_t id);

    Graph graph_;
    std::shared_ptr<KernelLibrary> library_;
    std::vector<Storage> storage_;
    std::vector<DLTensor> entries_;
    std::vector<Call> calls_;
    std::vector<uint32_t> input_nodes_;  // input index -> node
    std::unique_ptr<ThreadPool> own_pool_;
};

}  // namespace vaxo::models::runtime
