#pragma once
// Argument validation of the landmark kernel libraries. The message texts are those of
// argument_check.hpp (built at compile time per kernel); the order differs from the detector's:
// count, every type code, the device type of argument 0, then per argument rank, element type,
// extents, strides, byte offset and (from argument 1 on) device type and id.
#include "models_common/argument_check.hpp"
#include "models_common/host_cells.hpp"

#include <cstdint>

namespace vaxo::models::kernels::lmk {

inline int32_t refuse(const char* text) {
    __TVMAPISetLastError(text);
    return -1;
}

// The codes compare as unsigned numbers, so negative codes fail like codes above 13. A null
// tensor cell cannot be read: it is refused with its argument's type-code text.
inline bool tensor_argument(const PackedValue* args, const int32_t* type_codes, int32_t i) {
    const auto code = static_cast<uint32_t>(type_codes[i]);
    const bool accepted = code == kPackedOpaqueHandle || code == kPackedNDArrayHandle ||
                          code == kPackedTensorHandle || code == kPackedNull;
    return accepted && args[i].v_handle != nullptr;
}

inline int32_t check_landmark_arguments(const KernelCheck& check, const PackedValue* args, const int32_t* type_codes,
                               int32_t num_args, int32_t* device_id) {
    if (num_args != check.num_args) return refuse(check.num_args_text);
    const int32_t n = check.num_args;
    for (int32_t i = 0; i < n; ++i) {
        if (!tensor_argument(args, type_codes, i)) return refuse(check.texts[i].type_code);
    }
    const auto* first = static_cast<const DLTensor*>(args[0].v_handle);
    if (first->device.device_type != kDLCPU) return refuse(kDeviceTypeText);
    const int32_t dev_id = first->device.device_id;

    for (int32_t i = 0; i < n; ++i) {
        const auto& t = *static_cast<const DLTensor*>(args[i].v_handle);
        const TensorShape& shape = check.shapes[i];
        const ArgumentTexts& text = check.texts[i];
        if (t.ndim != shape.rank) return refuse(text.ndim);
        if (t.dtype.code != kDLFloat || t.dtype.bits != 32 || t.dtype.lanes != 1) return refuse(text.dtype);
        for (int32_t d = 0; d < shape.rank; ++d) {
            if (static_cast<int32_t>(t.shape[d]) != static_cast<int32_t>(shape.extent[d])) return refuse(text.shape[d]);
        }
        if (t.strides != nullptr) {
            for (int32_t d = 0; d < shape.rank; ++d) {
                if (static_cast<int32_t>(t.strides[d]) != static_cast<int32_t>(shape.compact_stride(d))) {
                    return refuse(text.strides);
                }
            }
        }
        if (t.byte_offset != 0) return refuse(text.byte_offset);
        if (i >= 1) {
            if (t.device.device_type != kDLCPU) return refuse(text.device_type);
            if (t.device.device_id != dev_id) return refuse(text.device_id);
        }
    }
    *device_id = dev_id;
    return 0;
}

template <KernelName Name, class Family>
int32_t packed_entry(PackedValue* args, int32_t* type_codes, int32_t num_args) {
    using Texts = KernelTexts<Name, Family::kShapes>;
    int32_t device_id = 0;
    if (check_landmark_arguments(Texts::kCheck, args, type_codes, num_args, &device_id) != 0) return -1;
    float* data[Texts::kArgs];
    for (size_t i = 0; i < Texts::kArgs; ++i) {
        data[i] = static_cast<float*>(static_cast<DLTensor*>(args[i].v_handle)->data);
    }
    return Family::run(data, device_id);
}

}  // namespace vaxo::models::kernels::lmk

// Defines the exported landmark kernel `name` for a family of lmk_kernels.hpp.
#define LMK_KERNEL(name, ...)                                                                                 \
    extern "C" __attribute__((visibility("default"))) int32_t name(PackedValue* args, int32_t* type_codes,  \
                                                                   int32_t num_args, PackedValue*, int32_t*, \
                                                                   void*) {                                  \
        return ::vaxo::models::kernels::lmk::packed_entry<#name, __VA_ARGS__>(args, type_codes, num_args);    \
    }
