#pragma once
// A loaded kernel library: its host cells filled with the runtime's functions, its kernels
// looked up by name in that library only, and the name of its main function.
#include "models_common/kernel_abi.hpp"

#include <memory>
#include <string>

namespace vaxo::platform {
class DynamicLibrary;
}

namespace vaxo::models::runtime {

class KernelLibrary {
public:
    // Throws RuntimeError when the file cannot be loaded or lacks a host cell or `__tvm_main__`.
    static std::shared_ptr<KernelLibrary> load(const std::string& path);
    ~KernelLibrary();

    PackedKernel function(const std::string& name) const;  // null when the library lacks it
    const std::string& main_function() const { return main_function_; }
    // Address of an exported data cell, for hosts that lend other functions (tests, probes).
    void* cell(const std::string& name) const;

private:
    explicit KernelLibrary(std::unique_ptr<platform::DynamicLibrary> library);
    std::unique_ptr<platform::DynamicLibrary> library_;
    std::string main_function_;
};

}  // namespace vaxo::models::runtime
