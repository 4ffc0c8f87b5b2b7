// Every field of every argument of every kernel, mutated alone, is refused with the exact text
// of its check, -1, and an untouched output.
#include "detnet_fixture.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using vaxo::models::runtime::last_error;
using Shape = std::vector<int64_t>;

// Damages valid kernel arguments one field at a time and checks how each kernel refuses them. Call
// owns the buffers and the tensors that point into them; mutations pairs each edit with the text
// expected for it, which the text helpers assemble from kernel name, argument index and shape. The
// first test resets the Call before each edit; the second pins which check answers first when two
// fields are wrong and which bits are compared. Strides count elements, so the compact strides of
// {1, 128, 9, 9} are {10368, 81, 9, 1}.
std::vector<int64_t> compact_strides(const Shape& s) {
    std::vector<int64_t> st(s.size(), 1);
    // The condition reads d before lowering it, so the body sees d from size - 1 down to 1. Shapes
    // of rank 0 or 1 never enter it.
    for (size_t d = s.size(); d-- > 1;) st[d - 1] = st[d] * s[d];
    return st;
}

// The texts, written from their published forms.
std::string arg(size_t i) { return "arg" + std::to_string(i); }
// n is the count the kernel requires, not the one passed, so one argument too many and one too few
// share a text.
std::string num_args_text(const std::string& k, size_t n) {
    return "Assert fail: (num_args == " + std::to_string(n) + "), " + k + ": num_args should be " + std::to_string(n);
}
// Nests the condition from the innermost dimension outwards: for {1, 128, 9, 9} it starts with
// strides[3] against 1, then wraps 9, 81 and 10368 around it. The text is the same whichever
// stride is wrong. The rank must be at least 1, because r - 1 would wrap around for a scalar.
std::string strides_text(size_t i, const Shape& s) {
    const auto c = compact_strides(s);
    const size_t r = s.size();
    std::string cond = "(1 == int32(" + arg(i) + ".strides[" + std::to_string(r - 1) + "]))";
    for (size_t k = r - 1; k-- > 0;) {
        cond = "(" + cond + " && (" + std::to_string(c[k]) + " == int32(" + arg(i) + ".strides[" + std::to_string(k) + "])))";
    }
    return "Assert fail: " + cond + ", " + arg(i) + ".strides: expected to be compact array";
}
// Covers the null handle as well as a wrong code: both are refused with this text.
std::string type_code_text(const std::string& k, size_t i) {
    const std::string a = arg(i);
    return "Assert fail: ((((" + a + ".code == 3) || (" + a + ".code == 13)) || (" + a + ".code == 7)) || (" + a +
           ".code == 4)), " + k + ": Expect arg[" + std::to_string(i) + "] to be pointer";
}
// Used for argument 0 only, whose device type is checked under its own wording; later arguments
// get device_type_text.
const std::string kDevType = "Assert fail: (dev_type == 1), device_type need to be 1";
std::string ndim_text(size_t i, size_t r) {
    return "Assert fail: (" + std::to_string(r) + " == tvm_struct_get(" + arg(i) + ", 0, 4)), " + arg(i) +
           ".ndim is expected to equal " + std::to_string(r);
}
// Code, bits and lanes sit in one condition, so the int32, float16 and four-lane mutations all
// expect the same text.
std::string dtype_text(size_t i) {
    const std::string a = arg(i);
    return "Assert fail: (((tvm_struct_get(" + a + ", 0, 5) == (uint8)2) && (tvm_struct_get(" + a +
           ", 0, 6) == (uint8)32)) && (tvm_struct_get(" + a + ", 0, 7) == (uint16)1)), " + a +
           ".dtype is expected to be float32";
}
// v is the extent the kernel was built for, not the one passed in.
std::string shape_text(size_t i, size_t d, int64_t v) {
    return "Assert fail: (" + std::to_string(v) + " == int32(" + arg(i) + ".shape[" + std::to_string(d) +
           "])), Argument " + arg(i) + ".shape[" + std::to_string(d) + "] has an unsatisfied constraint";
}
std::string offset_text(size_t i) {
    return "Assert fail: ((uint64)0 == tvm_struct_get(" + arg(i) + ", 0, 8)), Argument " + arg(i) +
           ".byte_offset has an unsatisfied constraint";
}
std::string device_type_text(size_t i) {
    return "Assert fail: (1 == tvm_struct_get(" + arg(i) + ", 0, 10)), Argument " + arg(i) +
           ".device_type has an unsatisfied constraint";
}
std::string device_id_text(size_t i) {
    return "Assert fail: (dev_id == tvm_struct_get(" + arg(i) + ", 0, 9)), Argument " + arg(i) +
           ".device_id has an unsatisfied constraint";
}

// Valid arguments for one kernel; tests mutate one field and call.
struct Call {
    // Each tensor points into shapes, strides and data, and each value points at a tensor.
    // Resizing these vectors after reset, or copying a Call, would leave pointers to the wrong
    // storage.
    std::vector<Shape> shapes, strides;
    std::vector<std::vector<float>> data;
    std::vector<DLTensor> tensors;
    std::vector<PackedValue> values;
    std::vector<int32_t> codes;
    // Kept apart from the vector sizes so that a test can make the count disagree with them.
    int32_t num_args;

    // Pristine copy from which reset restores shapes, since mutations edit the extents in place.
    std::vector<Shape> signature;

    explicit Call(const std::vector<Shape>& sig) : signature(sig) {
        data.resize(sig.size());
        for (size_t i = 0; i < sig.size(); ++i) {
            // A scalar has an empty shape, so the product stays 1 and it gets one float.
            size_t count = 1;
            for (int64_t d : sig[i]) count *= static_cast<size_t>(d);
            data[i].assign(count, 0.5f);
        }
        reset();
    }
    // Valid arguments again, over the same data; the output holds a sentinel pattern.
    void reset() {
        const size_t n = signature.size();
        shapes = signature;
        num_args = static_cast<int32_t>(n);
        strides.assign(n, {});
        tensors.assign(n, {});
        values.assign(n + 1, {});  // one spare slot for the too-many-arguments case
        codes.assign(n + 1, kPackedTensorHandle);
        for (size_t i = 0; i < n; ++i) {
            strides[i] = compact_strides(shapes[i]);
            // The strides pointer starts null although compact strides are ready; a stride test
            // has to attach them itself. Device id 3 is nonzero so that setting an id to 0 is a
            // real change.
            tensors[i] = DLTensor{data[i].data(), {kDLCPU, 3}, static_cast<int32_t>(shapes[i].size()), {kDLFloat, 32, 1},
                                  shapes[i].data(), nullptr, 0};
            values[i].v_handle = &tensors[i];
        }
        // The spare slot holds a valid tensor, so with one argument too many the count is the only
        // thing wrong.
        values[n].v_handle = &tensors[0];
        // The last argument is the output. It is refilled only after a call has written to it,
        // which spares the many refused calls a fill.
        if (!output_untouched()) std::memset(data.back().data(), 0x5a, data.back().size() * sizeof(float));
    }
    DLTensor& t(size_t i) { return tensors[i]; }
    // Compares bit patterns through memcpy, so no float comparison or aliasing rule is involved.
    bool output_untouched() const {
        for (float f : data.back()) {
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            if (bits != 0x5a5a5a5au) return false;
        }
        return true;
    }
    int32_t invoke(PackedKernel k) { return k(values.data(), codes.data(), num_args, nullptr, nullptr, nullptr); }
};

// The edit is stored rather than applied, because it must run after reset. The lambdas capture
// their indices by value and so outlive the loops that made them.
struct Mutation {
    std::string what;
    std::function<void(Call&)> apply;
    std::string expected;
};

// Two edits concern the count; each argument adds eleven, plus one for strides if it has a rank
// and one per dimension. Two rank 4 arguments, as in fused_reshape_15, give 2 + 2 * 16 = 34.
std::vector<Mutation> mutations(const std::string& kernel, const std::vector<Shape>& sig) {
    const size_t n = sig.size();
    std::vector<Mutation> m;
    m.push_back({"one argument too many", [](Call& c) { c.num_args += 1; }, num_args_text(kernel, n)});
    m.push_back({"one argument too few", [](Call& c) { c.num_args -= 1; }, num_args_text(kernel, n)});
    for (size_t i = 0; i < n; ++i) {
        const Shape& s = sig[i];
        const size_t r = s.size();
        const std::string a = arg(i) + " ";
        // A scalar has no stride to spoil, and strides_text cannot take rank 0.
        if (r > 0) {
            m.push_back({a + "strides", [i, r](Call& c) { c.t(i).strides = c.strides[i].data(); c.strides[i][r - 1] = 2; },
                         strides_text(i, s)});
        }
        // 5 and 14 lie directly above the accepted codes 4 and 13.
        m.push_back({a + "type code 5", [i](Call& c) { c.codes[i] = 5; }, type_code_text(kernel, i)});
        m.push_back({a + "type code 14", [i](Call& c) { c.codes[i] = 14; }, type_code_text(kernel, i)});
        m.push_back({a + "null value", [i](Call& c) { c.values[i].v_handle = nullptr; }, type_code_text(kernel, i)});
        m.push_back({a + "device type", [i](Call& c) { c.t(i).device.device_type = kDLCUDA; },
                     i == 0 ? kDevType : device_type_text(i)});
        m.push_back({a + "ndim", [i](Call& c) { c.t(i).ndim += 1; }, ndim_text(i, r)});
        m.push_back({a + "dtype int32", [i](Call& c) { c.t(i).dtype.code = kDLInt; }, dtype_text(i)});
        m.push_back({a + "dtype float16", [i](Call& c) { c.t(i).dtype.bits = 16; }, dtype_text(i)});
        m.push_back({a + "dtype lanes 4", [i](Call& c) { c.t(i).dtype.lanes = 4; }, dtype_text(i)});
        for (size_t d = 0; d < r; ++d) {
            // The tensor's shape pointer refers to this vector, so the edit is visible to the
            // kernel at once. The buffer does not grow with it.
            m.push_back({a + "shape " + std::to_string(d), [i, d](Call& c) { c.shapes[i][d] += 1; },
                         shape_text(i, d, s[d])});
        }
        m.push_back({a + "byte offset 4", [i](Call& c) { c.t(i).byte_offset = 4; }, offset_text(i)});
        // The low 32 bits of 2^40 are zero, so this is refused only if the offset is compared at
        // its full width.
        m.push_back({a + "byte offset 2^40", [i](Call& c) { c.t(i).byte_offset = uint64_t{1} << 40; }, offset_text(i)});
        // Argument 0's device id is the reference: changing it makes argument 1 the mismatch.
        m.push_back({a + "device id", [i](Call& c) { c.t(i).device.device_id = 0; }, device_id_text(i == 0 ? 1 : i)});
    }
    return m;
}

TEST(DetnetArgumentChecks, EveryFieldOfEveryArgumentOfEveryKernel) {
    auto lib = detnet_test::detnet_library();
    const auto signatures = detnet_test::kernel_signatures();
    ASSERT_FALSE(signatures.empty());
    for (const auto& [name, sig] : signatures) {
        SCOPED_TRACE(name);
        PackedKernel k = lib->function(name);
        ASSERT_NE(k, nullptr);
        Call c(sig);
        // The unedited call must pass first, otherwise a later refusal would not prove that the
        // mutation caused it.
        EXPECT_EQ(c.invoke(k), 0) << last_error();
        for (const Mutation& m : mutations(name, sig)) {
            SCOPED_TRACE(m.what);
            c.reset();
            m.apply(c);
            EXPECT_EQ(c.invoke(k), -1);
            EXPECT_EQ(last_error(), m.expected);
            EXPECT_TRUE(c.output_untouched());
        }
    }
}

// Order and bit-width details of the sequence, on single kernels.
TEST(DetnetArgumentChecks, OrderAndLowBitComparisons) {
    auto lib = detnet_test::detnet_library();
    const auto signatures = detnet_test::kernel_signatures();
    struct Case {
        const char* kernel;
        const char* what;
        std::function<void(Call&)> apply;
        std::string expected;  // empty: the call passes
    };
    // Shape of both arguments of fused_reshape_15, from which the expected stride texts are built.
    const Shape fm{1, 128, 9, 9};
    // Where two fields are wrong, the expected text belongs to the check that runs first: strides
    // of all arguments, then type codes, then argument 0's device type. Adding 2^32 leaves the low
    // 32 bits alone, so a stride of 81 + 2^32 still equals 81 after the int32 cast and passes.
    const std::vector<Case> cases = {
        {"fused_reshape_15", "compact strides given", [](Call& c) { for (size_t i = 0; i < 2; ++i) c.t(i).strides = c.strides[i].data(); }, ""},
        {"fused_reshape_15", "strides differing above bit 31",
         [](Call& c) { c.t(0).strides = c.strides[0].data(); c.strides[0][1] += int64_t{1} << 32; }, ""},
        {"fused_reshape_15", "shape differing above bit 31", [](Call& c) { c.shapes[1][1] += int64_t{1} << 32; }, ""},
        {"fused_reshape_15", "output strides before argument 0 type code",
         [](Call& c) { c.codes[0] = 0; c.t(1).strides = c.strides[1].data(); c.strides[1][0] = 7; }, strides_text(1, fm)},
        {"fused_reshape_15", "argument 1 strides before argument 0 device type",
         [](Call& c) { c.t(0).device.device_type = kDLCUDA; c.t(1).strides = c.strides[1].data(); c.strides[1][3] = 0; },
         strides_text(1, fm)},
        {"fused_reshape_15", "device type after every type code",
         [](Call& c) { c.t(0).device.device_type = kDLCUDA; c.codes[1] = 1; }, type_code_text("fused_reshape_15", 1)},
        {"fused_reshape_15", "type codes 3, 4 and 13 pass", [](Call& c) { c.codes[0] = 3; c.codes[1] = 13; }, ""},
        {"fused_reshape_15", "type code 4 passes", [](Call& c) { c.codes[1] = 4; }, ""},
        {"fused_reshape_15", "negative type code", [](Call& c) { c.codes[1] = -7; }, type_code_text("fused_reshape_15", 1)},
        {"fused_add_6", "scalar with a strides pointer", [](Call& c) { static int64_t junk[4] = {9, 9, 9, 9}; c.t(1).strides = junk; }, ""},
        {"fused_add_6", "scalar with null shape", [](Call& c) { c.t(1).shape = nullptr; }, ""},
        {"fused_add_6", "scalar as rank 1", [](Call& c) { c.t(1).ndim = 1; }, "Assert fail: (0 == tvm_struct_get(arg1, 0, 4)), arg1.ndim is expected to equal 0"},
        {"fused_divide", "numerator with another device type", [](Call& c) { c.t(0).device.device_type = kDLCUDA; }, kDevType},
        {"fused_multiply_3", "feature map shape before the scale's rank",
         [](Call& c) { c.shapes[0][1] = 32; c.t(1).ndim = 1; }, "Assert fail: (64 == int32(arg0.shape[1])), Argument arg0.shape[1] has an unsatisfied constraint"},
        {"fused_reshape_15", "short record with strides never read beyond its rank",
         [](Call& c) { static int64_t one = 1; c.t(0).ndim = 1; c.t(0).strides = &one; }, strides_text(0, fm)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(std::string(tc.kernel) + ": " + tc.what);
        Call c(signatures.at(tc.kernel));
        tc.apply(c);
        const int32_t rc = c.invoke(lib->function(tc.kernel));
        // A passing call writes its output, so the sentinel is checked only for refusals.
        if (tc.expected.empty()) {
            EXPECT_EQ(rc, 0) << last_error();
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(last_error(), tc.expected);
            EXPECT_TRUE(c.output_untouched());
        }
    }
}

}  // namespace
