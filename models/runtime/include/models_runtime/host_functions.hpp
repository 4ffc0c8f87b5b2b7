#pragma once
// The runtime's side of the four host cells: error text, parallel launch, workspaces.
#include "models_common/kernel_abi.hpp"
#include "models_runtime/thread_pool.hpp"

#include <string>

namespace vaxo::models::runtime {

extern "C" {
void host_set_last_error(const char* message);
int32_t host_parallel_launch(TaskBody body, void* closure, int32_t num_task);
// Thread-safe; blocks are 64-byte aligned. Only CPU blocks (device type 1) are served.
void* host_alloc_workspace(int32_t device_type, int32_t device_id, uint64_t nbytes, int32_t type_code_hint,
                           int32_t type_bits_hint);
int32_t host_free_workspace(int32_t device_type, int32_t device_id, void* block);
}

// The last text a kernel reported on this thread.
const std::string& last_error();
void clear_last_error();

// The process-wide pool, one thread per core the process may use: every graph that does not ask
// for a thread count of its own shares it, so that graphs never add up to more workers than cores.
ThreadPool& process_pool();

// Launches made on this thread while the scope lives go to `pool`; otherwise to process_pool().
class PoolScope {
public:
    explicit PoolScope(ThreadPool& pool);
    ~PoolScope();
    PoolScope(const PoolScope&) = delete;
    PoolScope& operator=(const PoolScope&) = delete;

private:
    ThreadPool* previous_;
};

}  // namespace vaxo::models::runtime
