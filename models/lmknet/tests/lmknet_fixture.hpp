#pragma once
// Shared pieces of the landmark kernel tests: the loaded libraries, their generated plans, owned
// tensors with DLTensor records, direct kernel calls and whole-plan runs.
#include "models_runtime/graph_executor.hpp"
#include "models_runtime/kernel_library.hpp"
#include "models_tools/lmknet_plan.hpp"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lmknet_test {

using vaxo::models::tools::LmknetModel;
using vaxo::models::tools::LmknetVariant;
using Shape = std::vector<int64_t>;
using Values = std::vector<float>;

std::string library_path(LmknetVariant v);
std::shared_ptr<vaxo::models::runtime::KernelLibrary> library(LmknetVariant v);
const LmknetModel& model(LmknetVariant v);

// A dense float32 CPU tensor on a 64-byte boundary.
struct Tensor {
    explicit Tensor(Shape shape, float fill = 0.0f);
    Tensor(Shape shape, const Values& values);
    Tensor(const Tensor&) = delete;
    Tensor& operator=(const Tensor&) = delete;
    float* data() { return storage.get(); }
    const float* data() const { return storage.get(); }
    size_t size() const;
    Values values() const { return Values(data(), data() + size()); }

    Shape shape;
    std::unique_ptr<float, decltype(&std::free)> storage{nullptr, &std::free};
    DLTensor dl{};
};

// Argument shapes (inputs, then output) of the first node that calls each kernel of a plan.
std::map<std::string, std::vector<Shape>> kernel_signatures(const LmknetModel& m);

// Calls a kernel with the tensors' records (type code 7 each); returns its result.
int32_t call(LmknetVariant v, const std::string& kernel, std::vector<Tensor*> args);

Values seeded_floats(size_t n, uint64_t seed, float lo = -1.0f, float hi = 1.0f);

// The parameters of a plan by name, as float vectors, and back as a blob.
std::map<std::string, Values> params_by_name(const std::vector<vaxo::models::runtime::NamedArray>& arrays);
std::vector<vaxo::models::runtime::NamedArray> as_arrays(const LmknetModel& m, const std::map<std::string, Values>& p);

// Runs a plan through the graph runtime; returns the head values in head order.
std::vector<Values> run_plan(LmknetVariant v, const std::vector<vaxo::models::runtime::NamedArray>& params,
                             const Values& image, int32_t threads);

}  // namespace lmknet_test
