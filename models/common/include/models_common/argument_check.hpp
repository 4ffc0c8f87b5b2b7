/*
 * Turns a kernel's name and argument shapes into a table of ready error texts that check_arguments
 * uses at run time. KernelTexts runs write_texts twice during compilation, once to count
 * characters and once to fill an array of exactly that length. All texts lie in that one array as
 * separate terminated strings, and their recorded offsets become the pointers in ArgumentTexts.
 * KernelCheck then ties the argument count, shapes and texts together for the call.
 */
#pragma once
// Argument validation of packed kernel entries. A kernel's argument count, ranks and extents are
// compile-time constants; every message text is built at compile time from them and the kernel's
// name, so a failing check only hands a ready constant to the host.
#include "models_common/kernel_abi.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vaxo::models::kernels {

inline constexpr int32_t kMaxRank = 4;
// Sizes the offset arrays in TextOffsets, so a kernel with more arguments needs this raised first.
inline constexpr int32_t kMaxArguments = 5;

// Rank and extents of one tensor argument; rank 0 is a scalar.
struct TensorShape {
    int32_t rank = 0;
    int64_t extent[kMaxRank] = {};

    constexpr int64_t elements() const {
        // The empty product makes a scalar, with rank 0, count as one element.
        int64_t n = 1;
        for (int32_t d = 0; d < rank; ++d) n *= extent[d];
        return n;
    }
    // Compact row-major stride of dimension d, in elements.
    constexpr int64_t compact_stride(int32_t d) const {
        // Multiplies the extents to the right of d. For shape {1, 3, 8, 8} the strides are 192,
        // 64, 8 and 1; the last dimension has nothing to its right and keeps 1.
        int64_t s = 1;
        for (int32_t k = d + 1; k < rank; ++k) s *= extent[k];
        return s;
    }
};

// The number of extents sets the rank; unused entries of extent stay zero and are not meant to be
// read.
constexpr TensorShape shape_of(int64_t a) { return {1, {a}}; }
constexpr TensorShape shape_of(int64_t a, int64_t b) { return {2, {a, b}}; }
constexpr TensorShape shape_of(int64_t a, int64_t b, int64_t c) { return {3, {a, b, c}}; }
constexpr TensorShape shape_of(int64_t a, int64_t b, int64_t c, int64_t d) { return {4, {a, b, c, d}}; }
inline constexpr TensorShape kScalarShape{};

// A kernel name usable as a template argument.
template <size_t N>
struct KernelName {
    // Has to be public for the type to be allowed as a template argument. N includes the literal's
    // terminating zero, so text can be passed on as a C string.
    char text[N] = {};
    constexpr KernelName(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i) text[i] = s[i];
    }
};

// The messages of one argument, in the order of the checks that use them.
struct ArgumentTexts {
    const char* strides = nullptr;
    const char* type_code = nullptr;
    const char* ndim = nullptr;
    const char* dtype = nullptr;
    // Entries at or beyond the argument's rank stay null.
    const char* shape[kMaxRank] = {};
    const char* byte_offset = nullptr;
    const char* device_type = nullptr;
    const char* device_id = nullptr;
};

// Owns nothing: shapes and texts point to arrays of num_args entries, which must outlive every use
// of the check.
struct KernelCheck {
    int32_t num_args;
    const char* num_args_text;
    const TensorShape* shapes;
    const ArgumentTexts* texts;
};

// Names no argument and no kernel, so one constant serves every kernel.
inline constexpr const char kDeviceTypeText[] = "Assert fail: (dev_type == 1), device_type need to be 1";

// Runs the checks in their fixed order. Returns 0 and the reference device id, or hands the
// first failing check's text to the host's error cell and returns -1.
int32_t check_arguments(const KernelCheck& check, const PackedValue* args, const int32_t* type_codes,
                        int32_t num_args, int32_t* device_id);

namespace detail {

// Counts (out == nullptr) or writes text; the two passes share one description of the texts.
struct TextSink {
    char* out = nullptr;
    // Advances in both modes, so an offset taken while counting equals the one taken while
    // writing.
    size_t size = 0;
    constexpr void put(char c) {
        if (out) out[size] = c;
        ++size;
    }
    constexpr void put(const char* s) {
        while (*s) put(*s++);
    }
    // An int argument would be ambiguous between the char and int64_t overloads, which is why
    // callers convert to int64_t first.
    constexpr void put(int64_t v) {
        if (v < 0) {
            put('-');
            v = -v;
        }
        char digits[24] = {};
        int n = 0;
        // Digits come out lowest first and are then emitted in reverse. The do loop runs at least
        // once, so 0 prints as "0".
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        while (n) put(digits[--n]);
    }
    // The terminator counts towards the size, so the next text starts right behind it.
    constexpr void end() { put('\0'); }
};

// Holds positions instead of pointers because the counting pass has no buffer to point into. The
// first index is the argument, the second, for shape, the dimension.
struct TextOffsets {
    size_t num_args = 0;
    size_t strides[kMaxArguments] = {};
    size_t type_code[kMaxArguments] = {};
    size_t ndim[kMaxArguments] = {};
    size_t dtype[kMaxArguments] = {};
    size_t shape[kMaxArguments][kMaxRank] = {};
    size_t byte_offset[kMaxArguments] = {};
    size_t device_type[kMaxArguments] = {};
    size_t device_id[kMaxArguments] = {};
};

// Recurses to the last dimension first and adds the outer ones on the way back. For arg0 of shape
// {2, 3} it gives ((1 == int32(arg0.strides[1])) && (3 == int32(arg0.strides[0]))). The rank must
// be at least 1, or the recursion never meets its end condition.
constexpr void write_strides_condition(TextSink& s, int64_t i, const TensorShape& shape, int32_t upto) {
    // ((... ((1 == int32(argI.strides[r-1])) && (c == int32(argI.strides[r-2]))) ...)
    if (upto == shape.rank - 1) {
        s.put("(1 == int32(arg"), s.put(i), s.put(".strides["), s.put(int64_t{upto}), s.put("]))");
        return;
    }
    s.put('(');
    write_strides_condition(s, i, shape, upto + 1);
    s.put(" && (");
    s.put(shape.compact_stride(upto)), s.put(" == int32(arg"), s.put(i), s.put(".strides["), s.put(int64_t{upto});
    s.put("])))");
}

template <size_t N>
constexpr void write_texts(TextSink& s, const char* name, const std::array<TensorShape, N>& shapes, TextOffsets& at) {
    const int64_t n = static_cast<int64_t>(N);
    // Each offset is taken just before its text is written, and each text is closed by end();
    // breaking either rule would make messages run together.
    at.num_args = s.size;
    s.put("Assert fail: (num_args == "), s.put(n), s.put("), "), s.put(name), s.put(": num_args should be "),
        s.put(n), s.end();
    for (size_t a = 0; a < N; ++a) {
        const int64_t i = static_cast<int64_t>(a);
        const TensorShape& shape = shapes[a];
        at.strides[a] = s.size;
        // A scalar has no strides to describe, and the recursion must not be entered with rank 0.
        // Its text is then only the terminator, but the offset stays valid.
        if (shape.rank > 0) {
            s.put("Assert fail: ");
            write_strides_condition(s, i, shape, 0);
            s.put(", arg"), s.put(i), s.put(".strides: expected to be compact array");
        }
        s.end();
        at.type_code[a] = s.size;
        s.put("Assert fail: ((((arg"), s.put(i), s.put(".code == 3) || (arg"), s.put(i), s.put(".code == 13)) || (arg"),
            s.put(i), s.put(".code == 7)) || (arg"), s.put(i), s.put(".code == 4)), "), s.put(name),
            s.put(": Expect arg["), s.put(i), s.put("] to be pointer"), s.end();
        at.ndim[a] = s.size;
        s.put("Assert fail: ("), s.put(int64_t{shape.rank}), s.put(" == tvm_struct_get(arg"), s.put(i),
            s.put(", 0, 4)), arg"), s.put(i), s.put(".ndim is expected to equal "), s.put(int64_t{shape.rank}), s.end();
        at.dtype[a] = s.size;
        s.put("Assert fail: (((tvm_struct_get(arg"), s.put(i), s.put(", 0, 5) == (uint8)2) && (tvm_struct_get(arg"),
            s.put(i), s.put(", 0, 6) == (uint8)32)) && (tvm_struct_get(arg"), s.put(i),
            s.put(", 0, 7) == (uint16)1)), arg"), s.put(i), s.put(".dtype is expected to be float32"), s.end();
        // Only real dimensions get a text; the offsets of the others stay 0, which is the position
        // of the argument count message.
        for (int32_t d = 0; d < shape.rank; ++d) {
            at.shape[a][d] = s.size;
            s.put("Assert fail: ("), s.put(shape.extent[d]), s.put(" == int32(arg"), s.put(i), s.put(".shape["),
                s.put(int64_t{d}), s.put("])), Argument arg"), s.put(i), s.put(".shape["), s.put(int64_t{d}),
                s.put("] has an unsatisfied constraint"), s.end();
        }
        at.byte_offset[a] = s.size;
        s.put("Assert fail: ((uint64)0 == tvm_struct_get(arg"), s.put(i), s.put(", 0, 8)), Argument arg"), s.put(i),
            s.put(".byte_offset has an unsatisfied constraint"), s.end();
        at.device_type[a] = s.size;
        s.put("Assert fail: (1 == tvm_struct_get(arg"), s.put(i), s.put(", 0, 10)), Argument arg"), s.put(i),
            s.put(".device_type has an unsatisfied constraint"), s.end();
        at.device_id[a] = s.size;
        s.put("Assert fail: (dev_id == tvm_struct_get(arg"), s.put(i), s.put(", 0, 9)), Argument arg"), s.put(i),
            s.put(".device_id has an unsatisfied constraint"), s.end();
    }
}

}  // namespace detail

// All texts and the check table of one kernel, built at compile time from its name and shapes.
template <KernelName Name, const auto& Shapes>
struct KernelTexts {
    static constexpr size_t kArgs = std::size(Shapes);
    // Guards the fixed arrays in TextOffsets, which write_texts indexes by argument.
    static_assert(kArgs >= 1 && kArgs <= kMaxArguments);

    // Counting pass: the sink has no buffer, and the offsets gathered here are thrown away.
    static constexpr size_t kLength = [] {
        detail::TextSink sink;
        detail::TextOffsets offsets;
        detail::write_texts(sink, Name.text, Shapes, offsets);
        return sink.size;
    }();

    struct Built {
        std::array<char, kLength> text{};
        detail::TextOffsets offsets{};
    };
    // Writing pass: it must receive the same name and shapes as the counting pass, since the array
    // has exactly kLength characters.
    static constexpr Built kBuilt = [] {
        Built b;
        detail::TextSink sink{b.text.data()};
        detail::write_texts(sink, Name.text, Shapes, b.offsets);
        return b;
    }();

    // Turns offsets into pointers. This works in a constant because kBuilt has static storage, so
    // the addresses hold for the whole run.
    static constexpr std::array<ArgumentTexts, kArgs> kTexts = [] {
        std::array<ArgumentTexts, kArgs> t{};
        const char* base = kBuilt.text.data();
        const auto& o = kBuilt.offsets;
        for (size_t a = 0; a < kArgs; ++a) {
            t[a].strides = base + o.strides[a];
            t[a].type_code = base + o.type_code[a];
            t[a].ndim = base + o.ndim[a];
            t[a].dtype = base + o.dtype[a];
            // Stops at the rank so that unused entries remain null instead of pointing to the text
            // at offset 0.
            for (int32_t d = 0; d < Shapes[a].rank; ++d) t[a].shape[d] = base + o.shape[a][d];
            t[a].byte_offset = base + o.byte_offset[a];
            t[a].device_type = base + o.device_type[a];
            t[a].device_id = base + o.device_id[a];
        }
        return t;
    }();

    // Keeps the address of the shape array itself, not a copy; Shapes is a reference template
    // argument and therefore names an object with static storage.
    static constexpr KernelCheck kCheck{static_cast<int32_t>(kArgs), kBuilt.text.data() + kBuilt.offsets.num_args,
                                        Shapes.data(), kTexts.data()};
};

}  // namespace vaxo::models::kernels
