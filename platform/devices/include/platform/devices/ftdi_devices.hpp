#pragma once
// The FTDI USB serial converters of the computer as the converter library lists them: flags
// (bit 0: held open by another process), the combined vendor/product id, the location id, the
// raw 16 serial and 64 description bytes, and the COM port number of a channel.
//
// Backend: the device tree. A converter channel is a node whose instance id has the form
// "FTDIBUS\VID_0403+PID_6010+<serial>\..." and whose serial interface carries "\\.\COM<n>";
// its description is the node's description and its location id the node's address. A channel
// whose port another user holds open (exclusive open refused) gets the open flag.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace vaxo::platform {

inline constexpr std::uint32_t kFtdiFlagOpened = 0x1;

struct FtdiDeviceInfo {
    std::uint32_t flags = 0;
    std::uint32_t id = 0;  // vendor id << 16 | product id
    std::uint32_t locationId = 0;
    std::array<char, 16> serial{};
    std::array<char, 64> description{};
};

// False when the converter library cannot list (a device tree that does not parse).
bool listFtdiDevices(std::vector<FtdiDeviceInfo>& devices);
// The COM port number of the channel at that location; nullopt when it cannot be opened or
// has no port.
std::optional<std::int32_t> ftdiComPortByLocation(std::uint32_t locationId);

}  // namespace vaxo::platform
