#pragma once
// The calling convention shared by the kernel libraries and the graph runtime that loads them:
// packed kernel entries, parallel task bodies and the four host functions a library borrows.
#include <dlpack/dlpack.h>

#include <cstdint>

extern "C" {

// One 8-byte argument slot of a packed call; every kernel argument is a tensor handle.
union PackedValue {
    int64_t v_int64;
    double v_float64;
    void* v_handle;
};
static_assert(sizeof(PackedValue) == 8);

// Type codes of packed arguments that a kernel accepts as a tensor.
enum PackedTypeCode : int32_t {
    kPackedOpaqueHandle = 3,
    kPackedNull = 4,
    kPackedTensorHandle = 7,
    kPackedNDArrayHandle = 13,
};

// Handed to every task body: the host's synchronisation handle and the task count of the launch.
struct ParallelGroupEnv {
    void* sync_handle;
    int32_t num_task;
};

using PackedKernel = int32_t (*)(PackedValue* args, int32_t* type_codes, int32_t num_args,
                                 PackedValue* ret_value, int32_t* ret_type_code, void* resource);
using TaskBody = int32_t (*)(int32_t task_id, ParallelGroupEnv* env, void* closure);

using HostSetLastError = void (*)(const char* message);
using HostParallelLaunch = int32_t (*)(TaskBody body, void* closure, int32_t num_task);
using HostAllocWorkspace = void* (*)(int32_t device_type, int32_t device_id, uint64_t nbytes,
                                     int32_t type_code_hint, int32_t type_bits_hint);
using HostFreeWorkspace = int32_t (*)(int32_t device_type, int32_t device_id, void* block);

}  // extern "C"

namespace vaxo::models {

// Export names of the host cells and of the main-function text in every kernel library.
inline constexpr const char* kSetLastErrorCell = "__TVMAPISetLastError";
inline constexpr const char* kParallelLaunchCell = "__TVMBackendParallelLaunch";
inline constexpr const char* kAllocWorkspaceCell = "__TVMBackendAllocWorkspace";
inline constexpr const char* kFreeWorkspaceCell = "__TVMBackendFreeWorkspace";
inline constexpr const char* kMainFunctionSymbol = "__tvm_main__";

}  // namespace vaxo::models
