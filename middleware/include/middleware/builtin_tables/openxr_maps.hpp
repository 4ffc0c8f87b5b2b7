#pragma once
// The OpenXR runtime layer's maps: internal result code -> OpenXR result code, and session
// state bit -> OpenXR session state.
#include <cstdint>
#include <optional>
#include <utility>

namespace vaxo::zorq::builtin_tables {

inline constexpr std::pair<std::int32_t, std::int32_t> kResultCodeMap[] = {
    {0, 0},     {-1, -51},  {-2, -1},   {-3, -2},   {-4, -7},   {-5, -12},  {-6, -10},
    {-7, -2},   {-8, -2},   {-9, -2},   {-10, -2},  {-11, -28}, {-12, -28}, {-13, -16},
    {-14, -14}, {-15, -39}, {-16, -1},  {-17, -1},  {-18, -32}, {-19, -2},
};

inline constexpr std::pair<std::int32_t, std::int32_t> kSessionStateMap[] = {
    {0, 0}, {1, 1}, {2, 2}, {4, 5}, {8, 3}, {16, 6},
};

template <std::size_t N>
constexpr std::optional<std::int32_t> lookUp(const std::pair<std::int32_t, std::int32_t> (&map)[N],
                                             std::int32_t key) {
    for (const auto& [from, to] : map) {
        if (from == key) {
            return to;
        }
    }
    return std::nullopt;
}

}  // namespace vaxo::zorq::builtin_tables
