/*
 * Walks the descriptors of a USB configuration in one pass and collects the interfaces with
 * alternate setting 0 and their endpoints. Each step moves on by the length a descriptor states,
 * after checking it against the total. The first malformed descriptor ends the parse without a
 * partial result.
 */
#include "sensdrv/usb_configuration.hpp"

namespace sensdrv {
namespace {

constexpr std::uint8_t kConfigurationType = 2;
constexpr std::uint8_t kInterfaceType = 4;
constexpr std::uint8_t kEndpointType = 5;
constexpr std::size_t kConfigurationLength = 9;
constexpr std::size_t kInterfaceLength = 9;
constexpr std::size_t kEndpointLength = 7;

std::optional<std::vector<InterfaceInfo>> fail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<InterfaceInfo>> ParseConfiguration(std::span<const std::uint8_t> bytes, std::string* error) {
    if (bytes.size() < kConfigurationLength || bytes[0] < kConfigurationLength || bytes[1] != kConfigurationType) {
        return fail(error, "not a configuration descriptor");
    }
    // Little-endian: the bytes 0x20 0x00 mean 32. Bytes after this total are ignored.
    const std::size_t total = bytes[2] | (bytes[3] << 8);
    if (total > bytes.size() || total < kConfigurationLength) return fail(error, "total length beyond the bytes read");
    std::vector<InterfaceInfo> interfaces;
    bool inSettingZero = false;
    for (std::size_t at = bytes[0]; at < total;) {
        const std::size_t length = bytes[at];
        // A length of 0 would keep the loop at the same place forever, and a length of 1 leaves no
        // room for the type byte.
        if (length < 2 || at + length > total) return fail(error, "descriptor at " + std::to_string(at) + " runs past the end");
        const std::uint8_t type = bytes[at + 1];
        if (type == kInterfaceType) {
            if (length < kInterfaceLength) return fail(error, "short interface descriptor");
            // Any other alternate setting switches collecting off, so its endpoints are skipped
            // until the next interface with setting 0.
            inSettingZero = bytes[at + 3] == 0;
            if (inSettingZero) interfaces.push_back({bytes[at + 2], bytes[at + 7], {}});
        } else if (type == kEndpointType && inSettingZero) {
            if (length < kEndpointLength) return fail(error, "short endpoint descriptor");
            // back() is valid because inSettingZero is true only after an interface has been
            // added.
            interfaces.back().endpoints.push_back(
                {bytes[at + 2], bytes[at + 3], static_cast<std::uint16_t>(bytes[at + 4] | (bytes[at + 5] << 8)), bytes[at + 6]});
        }
        at += length;
    }
    return interfaces;
}

}  // namespace sensdrv
