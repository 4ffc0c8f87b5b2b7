#pragma once
// Task ranges, launches and workspaces: how compute routines hand work to the host's pool and
// borrow scratch memory from it.
#include "models_common/host_cells.hpp"

#include <algorithm>
#include <cstdint>

namespace vaxo::models::kernels {

// The block of parallel indices [begin, end) that one task of a launch owns. Consecutive tasks
// take consecutive blocks of ceil(n / num_task) indices; tasks past the end get an empty block.
struct TaskRange {
    int32_t begin;
    int32_t end;
    bool empty() const { return begin >= end; }
};

inline TaskRange task_range(int32_t extent, int32_t task_id, const ParallelGroupEnv* env) {
    const int32_t chunk = (extent + env->num_task - 1) / env->num_task;
    return {std::min(task_id * chunk, extent), std::min((task_id + 1) * chunk, extent)};
}

// num_task 0 leaves the task count to the host.
inline int32_t launch(TaskBody body, void* closure) { return __TVMBackendParallelLaunch(body, closure, 0); }

inline void* take_workspace(int32_t device_id, uint64_t bytes) {
    return __TVMBackendAllocWorkspace(kDLCPU, device_id, bytes, kDLFloat, 32);
}
inline void return_workspace(int32_t device_id, void* block) {
    (void)__TVMBackendFreeWorkspace(kDLCPU, device_id, block);
}

inline constexpr const char kWorkspaceFailedText[] = "Workspace allocation failed";

// Closure records: 8-byte slots filled by the compute routine, read by every task.
struct UnaryClosure {
    float* out;
    const float* in;
};
struct BinaryClosure {
    float* out;
    const float* a;
    const float* b;
};

}  // namespace vaxo::models::kernels
