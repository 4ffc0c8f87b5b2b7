#include "models_common/host_cells.hpp"

// Zero in the library image; each shared library that links this file owns its own four cells.
extern "C" {
__attribute__((visibility("default"))) HostSetLastError __TVMAPISetLastError = nullptr;
__attribute__((visibility("default"))) HostParallelLaunch __TVMBackendParallelLaunch = nullptr;
__attribute__((visibility("default"))) HostAllocWorkspace __TVMBackendAllocWorkspace = nullptr;
__attribute__((visibility("default"))) HostFreeWorkspace __TVMBackendFreeWorkspace = nullptr;
}
