/*
 * Runs an embedded model through a graph executor and a kernel library loaded from a path.
 * InitializeBackend reads the container, checks the graph against the library, creates the
 * executor and sizes the input buffers from the shape it reports. After that SetInput hands the
 * contents of inputBuffer to the executor, Run executes the graph and FetchOutput copies a result
 * tensor into the caller's floats. FinalizeBackend drops the input side, after which SetInput
 * fails until the backend is initialised again.
 */
#include "vision/tvm_backend.hpp"

#include "models_runtime/graph_executor.hpp"
#include "models_runtime/kernel_library.hpp"
#include "vision/embedded_model_table.hpp"
#include "vision/model_container.hpp"

#include <picojson.h>

#include <cstring>
#include <new>
#include <sstream>
#include <typeinfo>

namespace qLumo {

// Finds missing kernels before an executor is built. Nodes with another op, such as plain inputs,
// are skipped, and a graph without a single tvm_op is refused.
qLumoResult CheckGraphFunctions(const std::string& graphJson, const vaxo::models::runtime::KernelLibrary& library) {
    picojson::value root;
    // The parser returns its error text, so an empty string means success.
    if (!picojson::parse(root, graphJson).empty() || !root.is<picojson::object>()) return kUnsupportedModel;
    const auto& top = root.get<picojson::object>();
    auto nodes = top.find("nodes");
    if (nodes == top.end() || !nodes->second.is<picojson::array>() || nodes->second.get<picojson::array>().empty()) {
        return kUnsupportedModel;
    }
    bool any_kernel = false, all_found = true;
    for (const auto& node : nodes->second.get<picojson::array>()) {
        if (!node.is<picojson::object>()) continue;
        const auto& o = node.get<picojson::object>();
        auto op = o.find("op");
        if (op == o.end() || !op->second.is<std::string>() || op->second.get<std::string>() != "tvm_op") continue;
        any_kernel = true;
        std::string name;
        if (auto attrs = o.find("attrs"); attrs != o.end() && attrs->second.is<picojson::object>()) {
            const auto& a = attrs->second.get<picojson::object>();
            if (auto f = a.find("func_name"); f != a.end() && f->second.is<std::string>()) name = f->second.get<std::string>();
        }
        if (name.empty() || library.function(name) == nullptr) all_found = false;  // keep visiting
    }
    return any_kernel && all_found ? kSuccess : kUnsupportedModel;
}

TVM::TVM() = default;
TVM::~TVM() = default;

qLumoResult TVM::InitializeBackend(const QLumoContext* ctx) {
    using namespace vaxo::models::runtime;
    if (ctx == nullptr) return kNullArgument;
    // The exact type is required, so even a class derived from QLumoContextTVM is refused; this
    // also makes the static_cast below valid.
    if (typeid(*ctx) != typeid(QLumoContextTVM)) return kUnsupportedInput;
    // The pointer is kept, not a copy, so the context must live as long as it is used here.
    context = static_cast<const QLumoContextTVM*>(ctx);
    if (const auto rc = context->Check(); rc != kSuccess) return rc;

    // A repeated initialisation starts from empty lists instead of appending to the last ones.
    inputShape.clear();
    outputShapes.clear();
    extraSections.clear();
    library_ = KernelLibrary::load(context->modulePath);  // its errors pass through

    const EmbeddedModel embedded = EmbeddedModelTable::instance().find(context->modelName);
    std::istringstream container(std::string(reinterpret_cast<const char*>(embedded.data), embedded.size));
    ModelContainer model;
    if (const auto rc = ReadContainer(container, model); rc != kSuccess) return rc;
    // The sections are moved out of model; its graph and parameters are still needed below.
    for (auto& s : model.extraSections) extraSections.push_back(std::move(s));

    if (CheckGraphFunctions(model.graphJson, *library_) != kSuccess) return kUnsupportedModel;
    runtime_ = std::make_unique<GraphExecutor>(model.graphJson, library_, context->deviceType, context->deviceId);

    try {
        const DLTensor& in = runtime_->input(0);
        // Shapes are copied out because the tensors belong to the executor.
        inputShape.assign(in.shape, in.shape + in.ndim);
        for (int32_t i = 0; i < runtime_->num_outputs(); ++i) {
            const DLTensor& out = runtime_->output(i);
            outputShapes.emplace_back(out.shape, out.shape + out.ndim);
        }
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    runtime_->load_params(model.params);

    // The sizes below index dimensions 0 to 3, so this check must come first.
    if (inputShape.size() != 4) return kUnsupportedModel;
    bytesPerElement = context->typeBits / 8;
    try {
        // inputBuffer holds one image without the batch dimension, input_storage_ the whole batch.
        // For a 1 x 1 x 112 x 112 input of 32-bit values both take 50176 bytes.
        inputBuffer.assign(static_cast<size_t>(bytesPerElement * inputShape[1] * inputShape[2] * inputShape[3]), 0);
        input_storage_.assign(static_cast<size_t>(bytesPerElement * inputShape[0] * inputShape[1] * inputShape[2] *
                                                  inputShape[3]),
                              0);
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    // Value initialisation leaves strides null and byte_offset 0, which means densely packed rows.
    inputTensor = std::make_unique<DLTensor>();
    // The tensor borrows this storage and, below, the shape vector, so neither may be resized
    // while it is in use.
    inputTensor->data = input_storage_.data();
    inputTensor->device = {static_cast<DLDeviceType>(context->deviceType), context->deviceId};
    inputTensor->ndim = static_cast<int32_t>(inputShape.size());
    inputTensor->dtype = {static_cast<uint8_t>(context->typeCode), static_cast<uint8_t>(context->typeBits),
                          static_cast<uint16_t>(context->typeLanes)};
    inputTensor->shape = inputShape.data();
    return kSuccess;
}

qLumoResult TVM::FinalizeBackend() {
    // The tensor goes first because it points into input_storage_.
    inputTensor.reset();
    input_storage_.clear();
    input_storage_.shrink_to_fit();
    inputBuffer.clear();
    inputBuffer.shrink_to_fit();
    return kSuccess;
}

// Fills the first image of the batch; with a batch of 1 that is the whole input.
qLumoResult TVM::SetInput(const std::string& name) {
    if (!inputTensor || !runtime_) return kRuntimeError;
    const size_t bytes = static_cast<size_t>(bytesPerElement * inputShape[1] * inputShape[2] * inputShape[3]);
    if (bytes > input_storage_.size() || bytes > inputBuffer.size()) return kRuntimeError;
    std::memcpy(input_storage_.data(), inputBuffer.data(), bytes);
    runtime_->set_input(name, *inputTensor);
    return kSuccess;
}

qLumoResult TVM::Run() {
    if (!runtime_) return kRuntimeError;
    runtime_->run();  // CPU only: the run is complete when it returns
    return kSuccess;
}

// The tensor must hold densely packed 32-bit floats in host memory, as neither type nor strides
// are looked at. A tensor without dimensions counts as one element.
qLumoResult TVM::FetchOutput(const DLTensor& tensor, float* destination, size_t count) {
    size_t elements = 1;
    for (int32_t d = 0; d < tensor.ndim; ++d) elements *= static_cast<size_t>(tensor.shape[d]);
    std::vector<float> host;
    try {
        host.resize(elements);
    } catch (const std::bad_alloc&) {
        return kRuntimeError;
    }
    std::memcpy(host.data(), static_cast<const char*>(tensor.data) + tensor.byte_offset, elements * sizeof(float));
    // Asking for 100 values of a 70-element tensor writes 70 and leaves the rest of destination as
    // it was.
    count = std::min(count, elements);
    const auto* begin = host.data();
    if (destination < begin + elements && begin < destination + count) return kOutOfMemory;
    std::memcpy(destination, host.data(), count * sizeof(float));
    return kSuccess;
}

}  // namespace qLumo
