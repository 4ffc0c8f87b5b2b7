#pragma once
// The network backend of the detectors: loads the kernel library a context names, reads the
// model's embedded container, checks that the library has every kernel the graph names, builds
// the graph runtime and keeps the network's input buffer and tensor.
#include "vision/qlumo_types.hpp"

#include <dlpack/dlpack.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace vaxo::models::runtime {
class GraphExecutor;
class KernelLibrary;
}  // namespace vaxo::models::runtime

namespace qLumo {

class qLumoBackendBase {
public:
    virtual qLumoResult InitializeBackend(const QLumoContext* context) = 0;
    virtual qLumoResult FinalizeBackend() = 0;

    std::vector<uint8_t> inputBuffer;
    std::vector<int64_t> inputShape;
    std::vector<std::vector<int64_t>> outputShapes;

protected:
    ~qLumoBackendBase() = default;  // destroyed by the concrete detector
};

// 0 when the graph has kernel nodes and the library has each one's function; else 7.
qLumoResult CheckGraphFunctions(const std::string& graphJson, const vaxo::models::runtime::KernelLibrary& library);

class TVM : public qLumoBackendBase {
public:
    TVM();
    ~TVM();

    qLumoResult InitializeBackend(const QLumoContext* context) override;
    qLumoResult FinalizeBackend() override;
    qLumoResult SetInput(const std::string& name);
    qLumoResult Run();
    // Copies the first `count` floats of `tensor` to `destination` through a host copy.
    qLumoResult FetchOutput(const DLTensor& tensor, float* destination, size_t count);

    vaxo::models::runtime::GraphExecutor& runtime() { return *runtime_; }

    const QLumoContextTVM* context = nullptr;
    std::string inputName = "input";
    int64_t bytesPerElement = 0;
    std::vector<std::string> extraSections;

private:
    // The input tensor: a dense host array of inputShape with the context's element type.
    std::vector<uint8_t> input_storage_;
    std::unique_ptr<DLTensor> inputTensor;
    std::shared_ptr<vaxo::models::runtime::KernelLibrary> library_;
    std::unique_ptr<vaxo::models::runtime::GraphExecutor> runtime_;
};

}  // namespace qLumo
