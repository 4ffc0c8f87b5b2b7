/*
 * Gives kernels their host callbacks for error text, parallel launches and workspaces. The error
 * text and the pool override belong to the calling thread. A launch uses that thread's override,
 * or the process pool if there is none.
 */
#include "models_runtime/host_functions.hpp"

#include "workspace_cache.hpp"

namespace vaxo::models::runtime {
namespace {

thread_local std::string t_last_error;
thread_local ThreadPool* t_pool = nullptr;

}  // namespace

ThreadPool& process_pool() {
    static ThreadPool pool(0);
    return pool;
}

extern "C" {

void host_set_last_error(const char* message) { t_last_error = message ? message : ""; }

int32_t host_parallel_launch(TaskBody body, void* closure, int32_t num_task) {
    ThreadPool& pool = t_pool ? *t_pool : process_pool();
    return pool.launch(body, closure, num_task);
}

void* host_alloc_workspace(int32_t device_type, int32_t, uint64_t nbytes, int32_t, int32_t) {
    if (device_type != kDLCPU) return nullptr;
    return take_cached_workspace(nbytes);
}

int32_t host_free_workspace(int32_t, int32_t, void* block) {
    return_cached_workspace(block);
    return 0;
}

}  // extern "C"

const std::string& last_error() { return t_last_error; }
void clear_last_error() { t_last_error.clear(); }

// Scopes nest by restoring the pool they found, so they must end in reverse order on the thread
// that created them.
PoolScope::PoolScope(ThreadPool& pool) : previous_(t_pool) { t_pool = &pool; }
PoolScope::~PoolScope() { t_pool = previous_; }

}  // namespace vaxo::models::runtime
