#pragma once
// The OpenXR bridge value: one raw int32 0..3 in <local app data>/Vaxo/Orvane/config/openxr/
// settings.bin, shared by every process of the user.
#include <cstdint>
#include <filesystem>

namespace vaxo::zorq::viewcore::settings {

inline constexpr std::int32_t kBridgeBadValue = -2;
inline constexpr std::int32_t kBridgeFileUnusable = -18;
inline constexpr std::uint32_t kBridgeMaxValue = 3;

std::filesystem::path OpenxrBridgeFile();  // empty without a local app data folder
std::int32_t ReadOpenxrBridgeValue(std::int32_t* value);
std::int32_t WriteOpenxrBridgeValue(std::uint32_t value);

}  // namespace vaxo::zorq::viewcore::settings
