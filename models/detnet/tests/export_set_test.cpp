// The library exports exactly the kernels of its families, the main-function text and the four
// host cells; the cells are zero until a host fills them.
#include "detnet_fixture.hpp"
#include "platform/os/dynamic_library.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

template <class T>
T read_at(const std::string& file, uint64_t offset) {
    // Offsets into the file need not be aligned for T, so the value goes through memcpy. A read
    // that would pass the end leaves v at zero.
    T v{};
    if (offset + sizeof(T) <= file.size()) std::memcpy(&v, file.data() + offset, sizeof(T));
    return v;
}

// Defined global symbols of an ELF64 shared object's dynamic symbol table.
std::set<std::string> dynamic_exports(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // A file shorter than the 64-byte ELF64 header, or without the magic bytes, gives an empty
    // set, which fails the comparison below instead of throwing.
    if (f.size() < 64 || f.compare(0, 4, "\x7f" "ELF") != 0) return names;
    const auto shoff = read_at<uint64_t>(f, 0x28);
    const auto shentsize = read_at<uint16_t>(f, 0x3A);
    const auto shnum = read_at<uint16_t>(f, 0x3C);
    for (uint16_t s = 0; s < shnum; ++s) {
        const uint64_t sh = shoff + uint64_t{s} * shentsize;
        if (read_at<uint32_t>(f, sh + 4) != 11) continue;  // SHT_DYNSYM
        const auto sym_off = read_at<uint64_t>(f, sh + 0x18);
        const auto sym_size = read_at<uint64_t>(f, sh + 0x20);
        // The link field of the symbol table's header holds the section index of its string table.
        // Index 5 with 64-byte headers puts that header at shoff + 320.
        const auto strtab = shoff + uint64_t{read_at<uint32_t>(f, sh + 0x28)} * shentsize;
        const auto str_off = read_at<uint64_t>(f, strtab + 0x18);
        // An ELF64 symbol takes 24 bytes; the bound stops before a partial last entry.
        for (uint64_t e = sym_off; e + 24 <= sym_off + sym_size; e += 24) {
            const auto name = read_at<uint32_t>(f, e);
            const auto info = read_at<uint8_t>(f, e + 4);
            const auto shndx = read_at<uint16_t>(f, e + 6);
            const int binding = info >> 4;
            // Section index 0 marks an import, not a definition. The upper four bits of info hold
            // the binding, 1 for global and 2 for weak: info 0x12 gives 1 and is kept, while a
            // local symbol gives 0.
            if (shndx == 0 || (binding != 1 && binding != 2)) continue;
            names.insert(std::string(f.c_str() + str_off + name));
        }
    }
    return names;
}

TEST(DetnetExports, ExactlyTheKernelFamiliesTheMainTextAndTheCells) {
    struct Family {
        const char* base;
        int last;
    };
    // The number is the highest suffix in use, and the base name itself carries none. So 2 for
    // fused_nn_pad stands for fused_nn_pad, fused_nn_pad_1 and fused_nn_pad_2, and 0 means the
    // base name alone.
    const Family families[] = {
        {"fused_reshape", 29}, {"fused_transpose", 7}, {"fused_concatenate", 1}, {"fused_nn_conv2d", 21},
        {"fused_nn_pad", 2},   {"fused_nn_max_pool2d", 4}, {"fused_nn_relu", 10}, {"fused_add", 38},
        {"fused_multiply", 28}, {"fused_expand_dims", 9}, {"fused_divide", 10}, {"fused_sqrt", 9},
        {"fused_negative", 9}, {"fused_max", 0}, {"fused_subtract", 0}, {"fused_exp", 0}, {"fused_sum", 0},
    };
    std::set<std::string> expected{"__tvm_main__", "__TVMAPISetLastError", "__TVMBackendParallelLaunch",
                                   "__TVMBackendAllocWorkspace", "__TVMBackendFreeWorkspace"};
    for (const Family& f : families) {
        expected.insert(f.base);
        for (int i = 1; i <= f.last; ++i) expected.insert(std::string(f.base) + "_" + std::to_string(i));
    }
    // Comparing whole sets catches an extra export as well as a missing one.
    EXPECT_EQ(dynamic_exports(DETNET_LIBRARY_PATH), expected);
}

TEST(DetnetExports, CellsStartZeroAndTheMainTextNamesAKernel) {
    std::string error;
    auto lib = vaxo::platform::DynamicLibrary::load(DETNET_LIBRARY_PATH, &error);
    ASSERT_TRUE(lib) << error;
    for (const char* cell : {"__TVMAPISetLastError", "__TVMBackendParallelLaunch", "__TVMBackendAllocWorkspace",
                             "__TVMBackendFreeWorkspace"}) {
        // The symbol is the address of the cell, so one dereference reads the pointer stored in
        // it.
        auto* p = static_cast<void**>(lib->symbol(cell));
        ASSERT_NE(p, nullptr) << cell;
        EXPECT_EQ(*p, nullptr) << cell;
    }
    // Unlike the cells, this symbol is the address of the characters themselves, so it is read
    // without a dereference.
    EXPECT_STREQ(static_cast<const char*>(lib->symbol("__tvm_main__")), "fused_nn_conv2d_2");
}

TEST(DetnetExports, EveryKernelTheGraphNamesIsFound) {
    auto lib = detnet_test::detnet_library();
    for (const auto& [name, sig] : detnet_test::kernel_signatures()) EXPECT_NE(lib->function(name), nullptr) << name;
    EXPECT_NE(lib->function(lib->main_function()), nullptr);
}

}  // namespace
