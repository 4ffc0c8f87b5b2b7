#pragma once
// The table of resolved runtime functions; it exists only once every slot is filled.
#include <array>
#include <cstddef>
#include <string_view>

#include "runtime_functions.hpp"

namespace vaxo::cfgbridge {

enum class Slot : std::size_t {
#define CFGBRIDGE_SLOT(name) name,
    CFGBRIDGE_RUNTIME_FUNCTIONS(CFGBRIDGE_SLOT)
#undef CFGBRIDGE_SLOT
        Count
};

inline constexpr std::size_t kSlotCount = static_cast<std::size_t>(Slot::Count);

inline constexpr std::array<std::string_view, kSlotCount> kExportNames{
#define CFGBRIDGE_EXPORT_NAME(name) "vaxo_zorq" #name,
    CFGBRIDGE_RUNTIME_FUNCTIONS(CFGBRIDGE_EXPORT_NAME)
#undef CFGBRIDGE_EXPORT_NAME
};

struct RuntimeApiTable {
    std::array<void*, kSlotCount> slots{};
    void* operator[](Slot slot) const { return slots[static_cast<std::size_t>(slot)]; }
};

}  // namespace vaxo::cfgbridge
