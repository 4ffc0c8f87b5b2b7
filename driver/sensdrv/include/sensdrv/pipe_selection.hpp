#pragma once
// Which bulk pipes a handle gets: the pipe number from the name it was opened with, and the
// lookup of its read and write pipes in the configured interfaces.
#include "sensdrv/usb_configuration.hpp"

#include <optional>
#include <string_view>

namespace sensdrv {

inline constexpr std::uint32_t kStreamPipeNumber = 2;

// The last run of decimal digits of the name; 2 for an empty name or one without digits.
std::uint32_t SensdrvPipeNumberFromName(std::u16string_view name);

enum class PipeDirection : std::uint8_t { Read, Write };

struct PipeRef {
    std::size_t interfaceIndex = 0;
    EndpointInfo endpoint;
};

// Uses the low 8 bits of the pipe number.
std::optional<PipeRef> SensdrvFindPipe(const std::vector<InterfaceInfo>& interfaces, std::uint32_t pipeNumber,
                                       PipeDirection direction);

}  // namespace sensdrv
