// Each library exports exactly its kernels, `__tvm_main__` and the four host cells, read from
// the dynamic symbol table of the built file; the cells are zero until a host fills them.
#include "lmknet_fixture.hpp"
#include "platform/os/dynamic_library.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <algorithm>
#include <set>

namespace {

using namespace lmknet_test;
using Names = std::set<std::string>;

// Copies a value out of the file bytes with memcpy, since the offset may not be aligned for T. It
// uses the host's byte order, so file and host must agree. A read refused by the length check
// returns zero.
template <class T>
T read_at(const std::string& file, uint64_t offset) {
    T v{};
    if (offset + sizeof(T) <= file.size()) std::memcpy(&v, file.data() + offset, sizeof(T));
    return v;
}

// Defined global and weak symbols of an ELF64 shared object's dynamic symbol table.
Names dynamic_exports(const std::string& path) {
    // Opening at the end makes tellg the file size. If the file cannot be opened, tellg is -1, the
    // size becomes 0 and the function returns an empty set, which the test reports as a mismatch.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string f(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(f.data(), static_cast<std::streamsize>(f.size()));
    Names names;
    // 64 bytes is the size of the ELF64 header. The literal is split because E is a hex digit and
    // would otherwise be read as part of the \x7f escape.
    if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0) return names;
    // Offset, entry size and number of the section headers, which the loop walks to find the
    // symbol table.
    const auto shoff = read_at<uint64_t>(f, 0x28);
    const auto shentsize = read_at<uint16_t>(f, 0x3A);
    const auto shnum = read_at<uint16_t>(f, 0x3C);
    for (uint16_t s = 0; s < shnum; ++s) {
        const uint64_t sh = shoff + uint64_t{s} * shentsize;
        if (read_at<uint32_t>(f, sh + 4) != 11) continue;  // the dynamic symbol table
        const auto sym_off = read_at<uint64_t>(f, sh + 0x18);
        const auto sym_size = read_at<uint64_t>(f, sh + 0x20);
        // The symbol table's header holds the index of its string table's section; that section's
        // header then gives the file offset where the names start.
        const auto strtab = shoff + uint64_t{read_at<uint32_t>(f, sh + 0x28)} * shentsize;
        const auto str_off = read_at<uint64_t>(f, strtab + 0x18);
        // Each ELF64 symbol takes 24 bytes; the condition leaves out an incomplete entry at the
        // end.
        for (uint64_t e = sym_off; e + 24 <= sym_off + sym_size; e += 24) {
            const auto name = read_at<uint32_t>(f, e);
            const int binding = read_at<uint8_t>(f, e + 4) >> 4;
            // Section index 0 marks a symbol that the library imports, not one it defines. The
            // binding is in the upper four bits: 1 is global and 2 is weak, so local symbols are
            // dropped.
            if (read_at<uint16_t>(f, e + 6) == 0 || (binding != 1 && binding != 2)) continue;
            names.insert(std::string(f.c_str() + str_off + name));
        }
    }
    return names;
}

// Both ends are included, and number 0 stands for the bare name: base "x" from 0 to 2 gives x, x_1
// and x_2.
Names numbered(const std::string& base, int first, int last) {
    Names n;
    for (int i = first; i <= last; ++i) n.insert(i == 0 ? base : base + "_" + std::to_string(i));
    return n;
}
Names operator+(Names a, const Names& b) {
    a.insert(b.begin(), b.end());
    return a;
}
// Removing a name that is not in the set does nothing, so a misspelt name goes unnoticed here and
// shows up only in the size check of the test.
Names operator-(Names a, const Names& b) {
    for (const auto& n : b) a.erase(n);
    return a;
}

// lmknet-a's 39 kernels, by family.
Names kernels_a() {
    // The families add up to 19 + 10 + 5 + 5 = 39.
    return numbered("fused_nn_conv2d_add_clip", 0, 18) + numbered("fused_nn_conv2d_add", 0, 9) +
           numbered("fused_nn_conv2d_add_add", 0, 4) +
           Names{"fused_nn_avg_pool2d", "fused_squeeze_reshape_add", "fused_squeeze_sigmoid", "fused_squeeze",
                 "fused_nn_softmax"};
}
const Names kCells{"__tvm_main__", "__TVMAPISetLastError", "__TVMBackendParallelLaunch", "__TVMBackendAllocWorkspace",
                   "__TVMBackendFreeWorkspace"};

struct ExportFacts {
    LmknetVariant variant;
    Names kernels;
    const char* main_function;
};

// Builds each variant's expected set from A's. A has 39 names, B has 39 - 3 + 1 = 37, C has 39 - 5
// + 3 = 37, and D, E and F share 39 - 8 = 31. The operators run left to right, so names are
// removed before others are added.
std::vector<ExportFacts> export_facts() {
    const Names a = kernels_a();
    const Names two_class{"fused_nn_conv2d_add_8", "fused_nn_conv2d_add_9", "fused_nn_conv2d_add_add_4",
                          "fused_nn_conv2d_add_clip_16", "fused_nn_conv2d_add_clip_17", "fused_nn_conv2d_add_clip_18",
                          "fused_nn_softmax", "fused_squeeze"};
    const Names def = a - two_class;
    const Names b = a - Names{"fused_nn_conv2d_add_add_4", "fused_nn_conv2d_add_clip_17", "fused_nn_conv2d_add_clip_18"} +
                    Names{"fused_nn_avg_pool2d_1"};
    const Names c = a - Names{"fused_nn_conv2d_add_8", "fused_nn_conv2d_add_9", "fused_nn_conv2d_add_add_4",
                              "fused_nn_softmax", "fused_squeeze"} +
                    numbered("fused_nn_conv2d_add_clip", 19, 21);
    return {{LmknetVariant::A, a, "fused_nn_conv2d_add_1"},       {LmknetVariant::B, b, "fused_nn_conv2d_add_clip_3"},
            {LmknetVariant::C, c, "fused_nn_conv2d_add_clip_7"},  {LmknetVariant::D, def, "fused_nn_conv2d_add_1"},
            {LmknetVariant::E, def, "fused_nn_conv2d_add_clip_12"}, {LmknetVariant::F, def, "fused_squeeze_reshape_add"}};
}

TEST(LmknetExports, ExactlyTheKernelsTheMainTextAndTheCells) {
    // In the order of export_facts, A to F; a reordering there must be repeated here.
    const size_t sizes[] = {39, 37, 37, 31, 31, 31};
    size_t i = 0;
    for (const ExportFacts& f : export_facts()) {
        SCOPED_TRACE(library_path(f.variant));
        EXPECT_EQ(f.kernels.size(), sizes[i++]);
        // Comparing whole sets catches a missing export as well as an extra one.
        EXPECT_EQ(dynamic_exports(library_path(f.variant)), f.kernels + kCells);
    }
}

// Loaded without the runtime, so that no host has filled the cells.
TEST(LmknetExports, CellsAreZeroInTheFileAndTheMainTextNamesAnExportedKernel) {
    for (const ExportFacts& f : export_facts()) {
        SCOPED_TRACE(library_path(f.variant));
        std::string error;
        auto lib = vaxo::platform::DynamicLibrary::load(library_path(f.variant), &error);
        ASSERT_TRUE(lib) << error;
        for (const char* cell : {"__TVMAPISetLastError", "__TVMBackendParallelLaunch", "__TVMBackendAllocWorkspace",
                                 "__TVMBackendFreeWorkspace"}) {
            // The symbol's address is that of the cell, a pointer variable inside the library. The
            // first check is that the cell exists, the second that its content is still null.
            auto* p = static_cast<void**>(lib->symbol(cell));
            ASSERT_NE(p, nullptr) << cell;
            EXPECT_EQ(*p, nullptr) << cell;
        }
        // Unlike the cells, this symbol is the text itself and not a pointer to it, so its address
        // is used directly as a C string.
        EXPECT_STREQ(static_cast<const char*>(lib->symbol("__tvm_main__")), f.main_function);
        EXPECT_NE(lib->symbol(f.main_function), nullptr);
    }
}

}  // namespace
