/*
 * Loads a shared library of kernels and ties it to the host. The library exports cells, variables
 * that hold function pointers, and load() writes the host callbacks into them before anyone
 * receives the library. Kernels are then looked up by name through function().
 */
#include "models_runtime/kernel_library.hpp"

#include "models_runtime/error.hpp"
#include "models_runtime/host_functions.hpp"
#include "platform/os/dynamic_library.hpp"

#include <cstring>

namespace vaxo::models::runtime {

KernelLibrary::KernelLibrary(std::unique_ptr<platform::DynamicLibrary> library) : library_(std::move(library)) {}
KernelLibrary::~KernelLibrary() = default;

std::shared_ptr<KernelLibrary> KernelLibrary::load(const std::string& path) {
    std::string error;
    auto dl = platform::DynamicLibrary::load(path, &error);
    if (!dl) throw RuntimeError("cannot load kernel library " + path + ": " + error);
    std::shared_ptr<KernelLibrary> lib(new KernelLibrary(std::move(dl)));

    auto fill = [&](const char* name, auto function) {
        // The symbol is the address of the cell, not a function, hence the write through a pointer
        // to a function pointer. A throw here also destroys the half-filled library object.
        void* cell = lib->library_->symbol(name);
        if (cell == nullptr) throw RuntimeError(path + " is not a kernel library: no " + name);
        *static_cast<decltype(function)*>(cell) = function;
    };
    fill(kSetLastErrorCell, static_cast<HostSetLastError>(&host_set_last_error));
    fill(kParallelLaunchCell, static_cast<HostParallelLaunch>(&host_parallel_launch));
    fill(kAllocWorkspaceCell, static_cast<HostAllocWorkspace>(&host_alloc_workspace));
    fill(kFreeWorkspaceCell, static_cast<HostFreeWorkspace>(&host_free_workspace));

    const auto* main = static_cast<const char*>(lib->library_->symbol(kMainFunctionSymbol));
    if (main == nullptr) throw RuntimeError(path + " is not a kernel library: no " + kMainFunctionSymbol);
    // The length is capped at 256, so an export without a terminator is not read beyond that; a
    // longer name is cut.
    lib->main_function_.assign(main, strnlen(main, 256));
    return lib;
}

PackedKernel KernelLibrary::function(const std::string& name) const {
    // The data exports are not functions.
    for (const char* data : {kSetLastErrorCell, kParallelLaunchCell, kAllocWorkspaceCell, kFreeWorkspaceCell,
                             kMainFunctionSymbol}) {
        // Casting the address of a data export to a function pointer would let a caller jump into
        // data.
        if (name == data) return nullptr;
    }
    return reinterpret_cast<PackedKernel>(library_->symbol(name));
}

void* KernelLibrary::cell(const std::string& name) const { return library_->symbol(name); }

}  // namespace vaxo::models::runtime
