#pragma once
// The packed entry shared by every kernel: check the arguments, then hand their data pointers
// (inputs in call order, then the output) and the reference device id to the family's routine.
//
// A family is a type with
//   static constexpr std::array<TensorShape, n> kShapes;            // argument ranks and extents
//   static int32_t run(float* const* data, int32_t device_id);      // compute routine
// and ORVANE_KERNEL(name, Family) defines the exported C symbol `name` for it.
#include "models_common/argument_check.hpp"

namespace vaxo::models::kernels {

template <KernelName Name, class Family>
int32_t packed_entry(PackedValue* args, int32_t* type_codes, int32_t num_args) {
    using Texts = KernelTexts<Name, Family::kShapes>;
    int32_t device_id = 0;
    if (check_arguments(Texts::kCheck, args, type_codes, num_args, &device_id) != 0) return -1;
    float* data[Texts::kArgs];
    for (size_t i = 0; i < Texts::kArgs; ++i) {
        data[i] = static_cast<float*>(static_cast<DLTensor*>(args[i].v_handle)->data);
    }
    return Family::run(data, device_id);
}

}  // namespace vaxo::models::kernels

#define ORVANE_KERNEL(name, ...)                                                                              \
    extern "C" __attribute__((visibility("default"))) int32_t name(PackedValue* args, int32_t* type_codes,  \
                                                                   int32_t num_args, PackedValue*, int32_t*, \
                                                                   void*) {                                  \
        return ::vaxo::models::kernels::packed_entry<#name, __VA_ARGS__>(args, type_codes, num_args);         \
    }
