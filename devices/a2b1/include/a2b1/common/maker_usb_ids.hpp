#pragma once
// USB ids of the displays. The maker's ids are configuration values; the chip maker's ids of
// the display's USB bridge are fixed.
#include <cstdint>

namespace qxz::ga_dev {

inline constexpr std::uint16_t makerVendorId = 0x3A7D;
inline constexpr std::uint16_t gaProductId = 0x00A2;
inline constexpr std::uint16_t wnProductId = 0x00B1;
inline constexpr std::uint16_t wnAltProductId = 0x01B1;

inline constexpr std::uint16_t kChipVendorId = 0x05C6;
inline constexpr std::uint16_t kChipProductId = 0x90CB;

}  // namespace qxz::ga_dev
