#pragma once
// The monitor friendly names by which each display model is recognised, in the order they
// are tried.
#include <array>
#include <cstddef>
#include <string_view>

namespace vaxo::zorq::builtin_tables {

struct DisplayNames {
    std::string_view model;
    std::array<std::u16string_view, 2> names;
    std::size_t accepted;  // how many of the names, from the first, identify the model
};

inline constexpr DisplayNames kDisplayNames[] = {
    {"MORV-A1", {u"Lyr Display", u"VAXO MORVD"}, 2},
    {"MORV-A2", {u"Lyr Display HX", u"Lyr Display"}, 1},
    {"MORV-B1", {u"Lyr Display JW", u"Lyr Display"}, 1},
};

// The key under which the system lists device instances.
inline constexpr std::u16string_view kDeviceEnumKey = u"SYSTEM\\CurrentControlSet\\Enum\\";

// True when a monitor of `friendlyName` is a display of `model` by the table above.
constexpr bool isDisplayOf(std::string_view model, std::u16string_view friendlyName) {
    for (const DisplayNames& entry : kDisplayNames) {
        if (entry.model != model) {
            continue;
        }
        for (std::size_t i = 0; i < entry.accepted; ++i) {
            if (entry.names[i] == friendlyName) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace vaxo::zorq::builtin_tables
