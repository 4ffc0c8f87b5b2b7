#pragma once
// The serialised parameter list that "load_params" takes: a list magic, the names, then one
// array record per name (array magic, device, rank, element type, shape, byte count, bytes).
// All integers little-endian.
#include <dlpack/dlpack.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::models::runtime {

inline constexpr uint64_t kParamListMagic = 0xF7E58D4F05049CB7ull;
inline constexpr uint64_t kParamArrayMagic = 0xDD5E40F096B4A13Full;

struct NamedArray {
    std::string name;
    std::vector<int64_t> shape;
    DLDataType dtype{kDLFloat, 32, 1};
    std::string bytes;  // the array's data, dense row-major
};

// Checks every count and size against the bytes that remain before reading; throws RuntimeError.
std::vector<NamedArray> parse_param_blob(std::string_view blob);
std::string write_param_blob(const std::vector<NamedArray>& arrays);

}  // namespace vaxo::models::runtime
