// The argument checks of every kernel of every library, over the shapes its plan gives it: each
// field of each argument, spoiled alone, is refused with that check's exact text and -1 and the
// output stays untouched; several faults at once report the first in the checking order.
#include "lmknet_fixture.hpp"
#include "models_runtime/host_functions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using namespace lmknet_test;
using vaxo::models::runtime::last_error;
using vaxo::models::tools::kLmknetVariants;
using vaxo::models::tools::lmknet_letter;

// The texts, written from their published forms.
std::string arg(size_t i) { return "arg" + std::to_string(i); }
// The text quotes the expected count n and not the count that was passed, so a call with one
// argument too many and one with one too few give the same text.
std::string num_args_text(const std::string& k, size_t n) {
    return "Assert fail: (num_args == " + std::to_string(n) + "), " + k + ": num_args should be " + std::to_string(n);
}
std::string type_code_text(const std::string& k, size_t i) {
    const std::string a = arg(i);
    return "Assert fail: ((((" + a + ".code == 3) || (" + a + ".code == 13)) || (" + a + ".code == 7)) || (" + a +
           ".code == 4)), " + k + ": Expect arg[" + std::to_string(i) + "] to be pointer";
}
// Names neither the kernel nor an argument. It is expected only when argument 0 has the wrong
// device type; later arguments get device_type_text.
const std::string kDevType = "Assert fail: (dev_type == 1), device_type need to be 1";
std::string ndim_text(size_t i, size_t r) {
    return "Assert fail: (" + std::to_string(r) + " == tvm_struct_get(" + arg(i) + ", 0, 4)), " + arg(i) +
           ".ndim is expected to equal " + std::to_string(r);
}
// One text covers type code, bits and lanes, so spoiling any of the three must give the same
// message.
std::string dtype_text(size_t i) {
    const std::string a = arg(i);
    return "Assert fail: (((tvm_struct_get(" + a + ", 0, 5) == (uint8)2) && (tvm_struct_get(" + a +
           ", 0, 6) == (uint8)32)) && (tvm_struct_get(" + a + ", 0, 7) == (uint16)1)), " + a +
           ".dtype is expected to be float32";
}
// v is the extent the kernel expects, not the one it was given. The int32() in the text matters:
// only the low 32 bits of the extent count.
std::string shape_text(size_t i, size_t d, int64_t v) {
    return "Assert fail: (" + std::to_string(v) + " == int32(" + arg(i) + ".shape[" + std::to_string(d) +
           "])), Argument " + arg(i) + ".shape[" + std::to_string(d) + "] has an unsatisfied constraint";
}
// Row-major strides in elements, filled from the last dimension backwards: {1, 70, 2} gives 1,
// then 1 * 2 = 2, then 2 * 70 = 140, so {140, 2, 1}. The leading extent never enters the result.
Shape compact(const Shape& s) {
    Shape st(s.size(), 1);
    for (size_t d = s.size(); d-- > 1;) st[d - 1] = st[d] * s[d];
    return st;
}
// The condition starts with the last dimension and wraps one more pair of parentheses around
// itself for each earlier one, so {70, 2} gives ((1 == strides[1]) && (2 == strides[0])). The rank
// must be at least 1, as r - 1 is used as an index.
std::string strides_text(size_t i, const Shape& s) {
    const Shape c = compact(s);
    const size_t r = s.size();
    std::string cond = "(1 == int32(" + arg(i) + ".strides[" + std::to_string(r - 1) + "]))";
    for (size_t k = r - 1; k-- > 0;) {
        cond = "(" + cond + " && (" + std::to_string(c[k]) + " == int32(" + arg(i) + ".strides[" + std::to_string(k) +
               "])))";
    }
    return "Assert fail: " + cond + ", " + arg(i) + ".strides: expected to be compact array";
}
std::string offset_text(size_t i) {
    return "Assert fail: ((uint64)0 == tvm_struct_get(" + arg(i) + ", 0, 8)), Argument " + arg(i) +
           ".byte_offset has an unsatisfied constraint";
}
std::string device_type_text(size_t i) {
    return "Assert fail: (1 == tvm_struct_get(" + arg(i) + ", 0, 10)), Argument " + arg(i) +
           ".device_type has an unsatisfied constraint";
}
// dev_id stays a name in the text, so the message is the same whatever id argument 0 carries.
std::string device_id_text(size_t i) {
    return "Assert fail: (dev_id == tvm_struct_get(" + arg(i) + ", 0, 9)), Argument " + arg(i) +
           ".device_id has an unsatisfied constraint";
}

// A whole number that a float holds exactly, so the == in output_untouched needs no tolerance.
constexpr float kSentinel = -12345.0f;

// The tensors of one kernel, the output filled with a sentinel.
struct Tensors {
    // The last shape is taken as the output and gets the sentinel; the shapes before it are inputs
    // filled with 0.5.
    explicit Tensors(const std::vector<Shape>& shapes) {
        for (size_t i = 0; i < shapes.size(); ++i) {
            all.push_back(std::make_unique<Tensor>(shapes[i], i + 1 == shapes.size() ? kSentinel : 0.5f));
        }
    }
    // A single changed element makes this false, and nothing restores the sentinel. After a
    // successful run the same Tensors can no longer serve a check that expects a refusal.
    bool output_untouched() const {
        const Tensor& out = *all.back();
        const float* f = out.data();
        return std::all_of(f, f + out.size(), [](float x) { return x == kSentinel; });
    }
    std::vector<std::unique_ptr<Tensor>> all;
};

// One call of a kernel on shared tensors, with records, extents and type codes of its own.
struct Call {
    // The records share the tensors' data, but their extents and type codes are private, so
    // spoiling one Call leaves the next one unaffected. A copy of a Call would still point at the
    // extents of its source, so each is built in place.
    Call(LmknetVariant v, std::string kernel, Tensors& t) : variant(v), name(std::move(kernel)), tensors(t) {
        for (auto& x : t.all) {
            records.push_back(x->dl);
            shape_copies.push_back(x->shape);
        }
        // The addresses are taken only after shape_copies has its final size, so growth of the
        // vector cannot move an element that a record already points to.
        for (size_t i = 0; i < records.size(); ++i) records[i].shape = shape_copies[i].data();
        codes.assign(records.size(), kPackedTensorHandle);
    }
    // A negative count stands for the true number of arguments. Any other value changes only the
    // number reported to the kernel; the value and code arrays keep their full length.
    int32_t run(int32_t count = -1) {
        std::vector<PackedValue> values(records.size());
        for (size_t i = 0; i < records.size(); ++i) values[i].v_handle = &records[i];
        // Clears the text of an earlier refusal, which could otherwise pass for the message of
        // this call.
        vaxo::models::runtime::clear_last_error();
        // The lookup goes through the variant's library because one name can have different
        // shapes: fused_nn_conv2d_add_clip_13 has 32 channels in lmknet-a and 16 in lmknet-c.
        const PackedKernel fn = library(variant)->function(name);
        return fn(values.data(), codes.data(), count < 0 ? static_cast<int32_t>(records.size()) : count, nullptr,
                  nullptr, nullptr);
    }
    bool output_untouched() const { return tensors.output_untouched(); }
    LmknetVariant variant;
    std::string name;
    Tensors& tensors;
    std::vector<DLTensor> records;
    std::vector<Shape> shape_copies;
    std::vector<int32_t> codes;
};

// Needs tensors on which no call has succeeded yet, since the output must still hold the sentinel
// throughout.
void expect_refused(Call& c, const std::string& text, int32_t count = -1) {
    EXPECT_EQ(c.run(count), -1) << text;
    EXPECT_EQ(last_error(), text);
    EXPECT_TRUE(c.output_untouched()) << text;
}

TEST(LmknetArgumentChecks, EveryFieldOfEveryArgumentOfEveryKernelAlone) {
    for (LmknetVariant v : kLmknetVariants) {
        for (const auto& [name, shapes] : kernel_signatures(model(v))) {
            SCOPED_TRACE(std::string(1, lmknet_letter(v)) + " " + name);
            const size_t n = shapes.size();
            Tensors tensors(shapes);
            Call count(v, name, tensors);
            expect_refused(count, num_args_text(name, n), static_cast<int32_t>(n) + 1);
            expect_refused(count, num_args_text(name, n), static_cast<int32_t>(n) - 1);
            for (size_t i = 0; i < n; ++i) {
                const Shape& s = shapes[i];
                using Spoil = std::function<void(DLTensor&, Call&)>;
                // The first lambda refers to the loop's i, which is sound because the cases are
                // run within the same iteration. The raised rank leaves the extents array at its
                // old length, so the rank has to be refused before the extents are read.
                std::vector<std::pair<Spoil, std::string>> cases = {
                    {[&](DLTensor&, Call& c) { c.codes[i] = 0; }, type_code_text(name, i)},
                    {[](DLTensor& t, Call&) { t.ndim += 1; }, ndim_text(i, s.size())},
                    {[](DLTensor& t, Call&) { t.dtype.bits = 16; }, dtype_text(i)},
                    {[](DLTensor& t, Call&) { t.dtype.code = kDLInt; }, dtype_text(i)},
                    {[](DLTensor& t, Call&) { t.dtype.lanes = 4; }, dtype_text(i)},
                    {[](DLTensor& t, Call&) { t.byte_offset = 16; }, offset_text(i)},
                };
                for (size_t d = 0; d < s.size(); ++d) {
                    // d is captured by value because the lambda runs after this inner loop has
                    // ended. The argument's index is recovered from the position of t in
                    // c.records, so the change lands in that Call's own extents.
                    cases.push_back({[d](DLTensor& t, Call& c) { c.shape_copies[&t - c.records.data()][d] += 1; },
                                     shape_text(i, d, s[d])});
                }
                cases.push_back({[&](DLTensor& t, Call&) {
                                     // The record keeps a pointer to these strides until the
                                     // kernel has run, so they must outlive the lambda. They are
                                     // rebuilt at each use: for {1, 70, 2} the strides {140, 2, 1}
                                     // become {141, 2, 1}.
                                     static thread_local Shape bad;
                                     bad = compact(s);
                                     bad[0] += 1;
                                     t.strides = bad.data();
                                 },
                                 strides_text(i, s)});
                // Argument 0 has no device id case: its id is the one the other arguments are
                // compared with, so changing it alone is not a fault of argument 0.
                if (i == 0) {
                    cases.push_back({[](DLTensor& t, Call&) { t.device.device_type = kDLCUDA; }, kDevType});
                } else {
                    cases.push_back({[](DLTensor& t, Call&) { t.device.device_type = kDLCUDA; }, device_type_text(i)});
                    cases.push_back({[](DLTensor& t, Call&) { t.device.device_id = 1; }, device_id_text(i)});
                }
                for (auto& [spoil, text] : cases) {
                    // A new Call for each case keeps the faults from adding up.
                    Call c(v, name, tensors);
                    spoil(c.records[i], c);
                    expect_refused(c, text);
                }
            }
            // The unspoiled call shows that the refusals came from the spoiled fields alone. It
            // has to come last, as it overwrites the sentinel that the cases above rely on.
            Call ok(v, name, tensors);
            EXPECT_EQ(ok.run(), 0) << last_error();
            EXPECT_FALSE(ok.output_untouched());
        }
    }
}

// Several faults at once: only the first in the checking order is reported.
TEST(LmknetArgumentChecks, TheFirstFaultInTheOrderIsReported) {
    const LmknetVariant v = LmknetVariant::A;
    const std::string k = "fused_nn_conv2d_add_add_2";  // residual, input, weights, bias, output
    const auto shapes = kernel_signatures(model(v)).at(k);
    // Compact except for a last stride of 2 instead of 1. Static storage lets the lambdas without
    // captures name it and keeps it alive while records point to it.
    static Shape bad_strides = [&] {
        Shape s = compact(shapes[0]);
        s[3] = 2;
        return s;
    }();
    struct Case {
        const char* what;
        std::function<void(Call&)> spoil;
        std::string text;
        int32_t count = -1;
    };
    // Apart from the last, each case plants two faults and expects the text of the one checked
    // first, so swapping those two checks would show up as the other text. The last case puts 114
    // channels where 19 belong; the 14 x 14 extents agree, so dimension 3 is the first to differ.
    const Case cases[] = {
        {"count before shapes", [](Call& c) { c.shape_copies[0][1] = 3; }, num_args_text(k, 5), 4},
        {"type codes before the device", [](Call& c) { c.codes[3] = 5; c.records[0].device.device_type = kDLCUDA; },
         type_code_text(k, 3)},
        {"a later type code before an earlier rank", [](Call& c) { c.codes[4] = 1; c.records[0].ndim = 3; },
         type_code_text(k, 4)},
        {"device before the first rank", [](Call& c) { c.records[0].device.device_type = kDLCUDA; c.records[0].ndim = 2; },
         kDevType},
        {"argument 0 whole before argument 1", [](Call& c) { c.shape_copies[1][3] = 7; c.records[0].strides = bad_strides.data(); },
         strides_text(0, shapes[0])},
        {"shape before strides", [](Call& c) { c.shape_copies[0][3] = 114; c.records[0].strides = bad_strides.data(); },
         shape_text(0, 3, 19)},
        {"strides before byte offset", [](Call& c) { c.records[0].strides = bad_strides.data(); c.records[0].byte_offset = 4; },
         strides_text(0, shapes[0])},
        {"byte offset before device id", [](Call& c) { c.records[2].byte_offset = 8; c.records[2].device.device_id = 3; },
         offset_text(2)},
        {"device type before device id", [](Call& c) { c.records[4].device = {kDLCUDA, 9}; }, device_type_text(4)},
        // The residual in the input's place: the channel check of argument 0.
        {"input as residual", [&](Call& c) { c.shape_copies[0] = shapes[1]; }, shape_text(0, 3, 19)},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.what);
        // Each case gets its own tensors, so an unexpected success in one cannot spoil the output
        // check of the next.
        Tensors t(shapes);
        Call c(v, k, t);
        tc.spoil(c);
        expect_refused(c, tc.text, tc.count);
    }
}

TEST(LmknetArgumentChecks, TypeCodesTakenAsUnsignedNumbers) {
    const auto shapes = kernel_signatures(model(LmknetVariant::C)).at("fused_squeeze_sigmoid");
    Tensors t(shapes);
    // The refused codes include the neighbours of the accepted 3, 4, 7 and 13, and negative
    // values. They go first because the accepted codes below let the kernel write the shared
    // output.
    for (int32_t code : {0, 1, 2, 5, 6, 8, 9, 10, 11, 12, 14, 100, -1, -3, INT32_MIN}) {
        Call c(LmknetVariant::C, "fused_squeeze_sigmoid", t);
        c.codes[1] = code;
        SCOPED_TRACE(code);
        expect_refused(c, type_code_text("fused_squeeze_sigmoid", 1));
    }
    for (int32_t code : {3, 4, 7, 13}) {
        Call c(LmknetVariant::C, "fused_squeeze_sigmoid", t);
        c.codes[1] = code;
        EXPECT_EQ(c.run(), 0) << code;
    }
}

TEST(LmknetArgumentChecks, StridesAndExtentsCompareOnTheirLow32Bits) {
    const std::string k = "fused_squeeze_reshape_add";
    const auto shapes = kernel_signatures(model(LmknetVariant::F)).at(k);  // [1,1,1,140], [70,2], [1,70,2]
    // Equal to compact() of each shape, so strides that are spelled out must be accepted when they
    // describe a dense array.
    Shape explicit_strides[3] = {{140, 140, 140, 1}, {2, 1}, {140, 2, 1}};
    // The low 32 bits are still 140, 140, 140 and 1; the added multiples of 2^32 vanish in the
    // comparison. The extent 70 + 3 * 2^32 below is likewise read as 70.
    Shape high_bits = {140 + (int64_t{5} << 32), 140, 140, 1 + (int64_t{1} << 40)};
    Tensors t(shapes);
    {
        Call c(LmknetVariant::F, k, t);
        for (size_t i = 0; i < 3; ++i) c.records[i].strides = explicit_strides[i].data();
        EXPECT_EQ(c.run(), 0) << last_error();
    }
    {
        Call c(LmknetVariant::F, k, t);
        c.records[0].strides = high_bits.data();
        c.shape_copies[1][0] = 70 + (int64_t{3} << 32);
        EXPECT_EQ(c.run(), 0) << last_error();
    }
    // The two accepted calls have written to t, so the refusals below need an output that still
    // holds the sentinel.
    Tensors fresh(shapes);
    {
        Call c(LmknetVariant::F, k, fresh);
        Shape wrong{2, 2};
        c.records[1].strides = wrong.data();
        // Written out in full instead of built by strides_text, which ties the order and nesting
        // of the conditions to a literal for rank 2; the next block does so for rank 3.
        expect_refused(c, "Assert fail: ((1 == int32(arg1.strides[1])) && (2 == int32(arg1.strides[0]))), "
                          "arg1.strides: expected to be compact array");
    }
    {
        Call c(LmknetVariant::F, k, fresh);
        Shape wrong{140, 2, 2};
        c.records[2].strides = wrong.data();
        expect_refused(c, "Assert fail: (((1 == int32(arg2.strides[2])) && (2 == int32(arg2.strides[1]))) && "
                          "(140 == int32(arg2.strides[0]))), arg2.strides: expected to be compact array");
    }
}

TEST(LmknetArgumentChecks, ArgumentZeroSetsTheDeviceIdTheOthersMustMatch) {
    const std::string k = "fused_nn_conv2d_add_clip_13";
    const auto shapes = kernel_signatures(model(LmknetVariant::C)).at(k);
    Tensors t(shapes);
    Call c(LmknetVariant::C, k, t);
    // With id 5 on all arguments the call must pass, which shows that the ids are compared with
    // each other and not with a fixed 0.
    for (auto& r : c.records) r.device.device_id = 5;
    EXPECT_EQ(c.run(), 0) << last_error();
    // lmknet-c's stem takes 16 channels: 32-channel weights fail at argument 1.
    Tensors wide_tensors({shapes[0], {3, 3, 1, 32}, shapes[2], shapes[3]});
    Call wide(LmknetVariant::C, k, wide_tensors);
    expect_refused(wide, "Assert fail: (16 == int32(arg1.shape[3])), Argument arg1.shape[3] has an unsatisfied constraint");
}

}  // namespace
