/*
 * Maps a setting id to its value type through a table of inclusive ranges, and the type to the
 * number of bytes its value takes. A file entry stores only the id and the value, so this mapping
 * is what tells where the next entry starts. Changing the type of an id changes how existing files
 * are read.
 */
#pragma once
// Which ids the numbered settings files know, and the type (and so the file size) of each.
#include <cstddef>
#include <cstdint>

namespace zkt::xr::qxz {

enum class SettingsValueType : std::int32_t {
    Unknown = 0,
    Int32 = 1,   // 4 bytes in the file
    Float = 2,   // 4 bytes
    Double = 3,  // 8 bytes
};

struct SettingsIdRange {
    std::int32_t first;
    std::int32_t last;  // inclusive
    SettingsValueType type;
};

// Ranges ascend without overlap, so an id matches at most one; the gaps, such as 60 to 1000, are
// unknown ids.
inline constexpr SettingsIdRange kSettingsValueTypeRanges[] = {
    {0, 1, SettingsValueType::Int32},       {2, 2, SettingsValueType::Float},
    {3, 9, SettingsValueType::Int32},       {10, 11, SettingsValueType::Float},
    {12, 12, SettingsValueType::Int32},     {13, 13, SettingsValueType::Double},
    {14, 15, SettingsValueType::Int32},     {16, 21, SettingsValueType::Float},
    {22, 26, SettingsValueType::Int32},     {27, 32, SettingsValueType::Float},
    {33, 36, SettingsValueType::Int32},     {37, 44, SettingsValueType::Float},
    {45, 45, SettingsValueType::Int32},     {46, 47, SettingsValueType::Float},
    {48, 52, SettingsValueType::Int32},     {53, 54, SettingsValueType::Float},
    {55, 55, SettingsValueType::Int32},     {56, 57, SettingsValueType::Float},
    {58, 59, SettingsValueType::Int32},     {1001, 1001, SettingsValueType::Int32},
    {1002, 1005, SettingsValueType::Float}, {1006, 1009, SettingsValueType::Int32},
    {2001, 2001, SettingsValueType::Int32}, {2002, 2002, SettingsValueType::Float},
    {2003, 2006, SettingsValueType::Int32}, {2007, 2015, SettingsValueType::Float},
    {2016, 2017, SettingsValueType::Int32}, {3001, 3004, SettingsValueType::Double},
    {3005, 3042, SettingsValueType::Int32}, {3043, 3053, SettingsValueType::Float},
    {3054, 3055, SettingsValueType::Int32}, {3056, 3069, SettingsValueType::Float},
    {3070, 3070, SettingsValueType::Int32},
};

// Scans the ranges in order and takes the first match: 1003 falls in 1002 to 1005 and gives Float,
// while 60 matches nothing and gives Unknown.
constexpr SettingsValueType settingsValueType(std::int32_t id) {
    for (const SettingsIdRange& range : kSettingsValueTypeRanges) {
        if (id >= range.first && id <= range.last) return range.type;
    }
    return SettingsValueType::Unknown;
}

// Unknown also yields 4, so the size alone does not show that an id is valid; test the type first.
// Id 13 is a Double, so its entry takes 4 + 8 = 12 bytes.
constexpr std::size_t settingsValueFileSize(SettingsValueType type) {
    return type == SettingsValueType::Double ? 8 : 4;
}

}  // namespace zkt::xr::qxz
