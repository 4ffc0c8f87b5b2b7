#pragma once
// Binding the runtime library of a product's installation.
#include <cstdint>

#include "runtime_api_table.hpp"

namespace vaxo::cfgbridge {

inline constexpr std::int32_t kLinked = 0;
inline constexpr std::int32_t kNotLinked = -1;
inline constexpr std::int32_t kOtherFailure = -3;
inline constexpr std::int32_t kEmptySlot = -4;

std::int32_t LinkXrLibrary(const char* productKey) noexcept;
// Null until a link has succeeded.
const RuntimeApiTable* LinkedTable();

}  // namespace vaxo::cfgbridge
