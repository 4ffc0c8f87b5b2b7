#pragma once
// What a monitor's EDID says of it: maker, product code, serial number and name.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace vaxo::platform {

struct EdidIdentity {
    std::string maker;         // three letters, "LYR"
    std::uint16_t productCode = 0;
    std::string serialNumber;  // the serial text, else the serial number in decimal; may be empty
    std::string name;          // the monitor name text; may be empty
};

// The base block (128 bytes) with its header and checksum checked; nullopt for anything else.
std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes);

}  // namespace vaxo::platform
