#pragma once
// The byte layout of a numbered settings file: uint32 payload length L, int32 format version,
// then L bytes of entries {int32 id, value of 4 or 8 bytes}. Little-endian.
#include <cstdint>
#include <span>
#include <vector>

#include "middleware/settings_store/zkt_settings_parameters.hpp"

namespace zkt::xr::qxz {

inline constexpr std::size_t kSettingsFileHeaderSize = 8;

// The one reader of a settings file. Checks the header against the file size and the version
// against `storeVersion`, then walks the entries without reading past the payload. Entries read
// before a damaged one are still appended to `entries`. Returns a SettingsResult code.
std::int32_t parseSettingsFile(std::span<const std::uint8_t> file, std::uint32_t storeVersion,
                               std::vector<SettingsValue>& entries);

// The whole file for `entries`, which must be in ascending id order.
std::vector<std::uint8_t> serializeSettingsFile(std::span<const SettingsValue> entries);

}  // namespace zkt::xr::qxz
