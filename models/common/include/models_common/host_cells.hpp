#pragma once
// The four function-pointer cells through which a kernel library reaches its host. The host
// fills them after loading the library and before the first kernel call; kernels never write
// them and call through them without testing.
#include "models_common/kernel_abi.hpp"

extern "C" {
extern HostSetLastError __TVMAPISetLastError;
extern HostParallelLaunch __TVMBackendParallelLaunch;
extern HostAllocWorkspace __TVMBackendAllocWorkspace;
extern HostFreeWorkspace __TVMBackendFreeWorkspace;
}
