// A settings file as the store loads it; the first byte picks the store's version.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "middleware/settings_store/settings_file_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::vector<zkt::xr::qxz::SettingsValue> entries;
    zkt::xr::qxz::parseSettingsFile(std::span(data + 1, size - 1), data[0], entries);
    return 0;
}
