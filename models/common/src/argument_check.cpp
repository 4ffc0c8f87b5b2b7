#include "models_common/argument_check.hpp"

#include "models_common/host_cells.hpp"

namespace vaxo::models::kernels {
namespace {

bool accepted_type_code(int32_t code) {
    return code == kPackedOpaqueHandle || code == kPackedNDArrayHandle || code == kPackedTensorHandle ||
           code == kPackedNull;
}

// The record behind an argument, or null when its code is refused or its value is null.
const DLTensor* tensor_of(const PackedValue* args, const int32_t* type_codes, int32_t i) {
    if (!accepted_type_code(type_codes[i])) return nullptr;
    return static_cast<const DLTensor*>(args[i].v_handle);
}

int32_t fail(const char* text) {
    __TVMAPISetLastError(text);
    return -1;
}

// Only the low 32 bits of each stride take part, as the message's int32(...) says.
bool compact_strides(const DLTensor& t, const TensorShape& shape) {
    if (t.strides == nullptr) return true;
    if (t.ndim < shape.rank) return false;  // never read past the entries the record has
    for (int32_t d = 0; d < shape.rank; ++d) {
        if (static_cast<int32_t>(t.strides[d]) != static_cast<int32_t>(shape.compact_stride(d))) return false;
    }
    return true;
}

}  // namespace

int32_t check_arguments(const KernelCheck& check, const PackedValue* args, const int32_t* type_codes,
                        int32_t num_args, int32_t* device_id) {
    if (num_args != check.num_args) return fail(check.num_args_text);
    const int32_t n = check.num_args;

    int32_t dev_type = 0;
    int32_t dev_id = 0;
    for (int32_t i = 0; i < n; ++i) {
        const DLTensor* t = tensor_of(args, type_codes, i);
        if (t == nullptr) continue;  // reported by the type-code step
        if (i == 0) {
            dev_type = t->device.device_type;
            dev_id = t->device.device_id;
        }
        if (check.shapes[i].rank > 0 && !compact_strides(*t, check.shapes[i])) return fail(check.texts[i].strides);
    }
    // A null argument value is reported with that argument's type-code message.
    for (int32_t i = 0; i < n; ++i) {
        if (tensor_of(args, type_codes, i) == nullptr) return fail(check.texts[i].type_code);
    }
    if (dev_type != kDLCPU) return fail(kDeviceTypeText);

    for (int32_t i = 0; i < n; ++i) {
        const DLTensor& t = *tensor_of(args, type_codes, i);
        const TensorShape& shape = check.shapes[i];
        const ArgumentTexts& text = check.texts[i];
        if (t.ndim != shape.rank) return fail(text.ndim);
        if (t.dtype.code != kDLFloat || t.dtype.bits != 32 || t.dtype.lanes != 1) return fail(text.dtype);
        for (int32_t d = 0; d < shape.rank; ++d) {
            if (static_cast<int32_t>(t.shape[d]) != static_cast<int32_t>(shape.extent[d])) return fail(text.shape[d]);
        }
        if (t.byte_offset != 0) return fail(text.byte_offset);
        if (i >= 1) {
            if (t.device.device_type != kDLCPU) return fail(text.device_type);
            if (t.device.device_id != dev_id) return fail(text.device_id);
        }
    }
    *device_id = dev_id;
    return 0;
}

}  // namespace vaxo::models::kernels
