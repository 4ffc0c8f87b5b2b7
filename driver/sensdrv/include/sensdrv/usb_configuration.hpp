#pragma once
// The interfaces (alternate setting 0) and endpoints of a configuration descriptor, parsed with
// every descriptor's length checked against what the device sent.
#include "sensdrv/records.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sensdrv {

struct EndpointInfo {
    std::uint8_t address = 0;
    std::uint8_t attributes = 0;
    std::uint16_t maximumPacketSize = 0;
    std::uint8_t interval = 0;

    PipeType type() const { return static_cast<PipeType>((attributes & 0x03) + 1); }
    bool in() const { return (address & 0x80) != 0; }
    std::uint8_t number() const { return address & 0x0F; }
};

struct InterfaceInfo {
    std::uint8_t number = 0;
    std::uint8_t protocol = 0;
    std::vector<EndpointInfo> endpoints;
};

inline constexpr std::size_t kMaxInterfaces = 10;

// Nullopt with `error` set when the bytes are not a whole configuration descriptor.
std::optional<std::vector<InterfaceInfo>> ParseConfiguration(std::span<const std::uint8_t> bytes, std::string* error);

}  // namespace sensdrv
