#include "models_runtime/host_functions.hpp"

#include <cstdlib>

namespace vaxo::models::runtime {
namespace {

constexpr size_t kWorkspaceAlignment = 64;

thread_local std::string t_last_error;
thread_local ThreadPool* t_pool = nullptr;

ThreadPool& process_pool() {
    static ThreadPool pool(0);
    return pool;
}

}  // namespace

extern "C" {

void host_set_last_error(const char* message) { t_last_error = message ? message : ""; }

int32_t host_parallel_launch(TaskBody body, void* closure, int32_t num_task) {
    ThreadPool& pool = t_pool ? *t_pool : process_pool();
    return pool.launch(body, closure, num_task);
}

void* host_alloc_workspace(int32_t device_type, int32_t, uint64_t nbytes, int32_t, int32_t) {
    if (device_type != kDLCPU) return nullptr;
    const uint64_t rounded = (std::max<uint64_t>(nbytes, 1) + kWorkspaceAlignment - 1) / kWorkspaceAlignment *
                             kWorkspaceAlignment;
    return std::aligned_alloc(kWorkspaceAlignment, rounded);
}

int32_t host_free_workspace(int32_t, int32_t, void* block) {
    std::free(block);
    return 0;
}

}  // extern "C"

const std::string& last_error() { return t_last_error; }
void clear_last_error() { t_last_error.clear(); }

PoolScope::PoolScope(ThreadPool& pool) : previous_(t_pool) { t_pool = &pool; }
PoolScope::~PoolScope() { t_pool = previous_; }

}  // namespace vaxo::models::runtime
