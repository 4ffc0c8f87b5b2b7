#include "platform/devices/edid.hpp"

#include <algorithm>
#include <array>
#include <numeric>

namespace vaxo::platform {
namespace {

constexpr std::size_t kBlockBytes = 128;
constexpr std::array<std::uint8_t, 8> kHeader{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr std::size_t kFirstDescriptor = 54;
constexpr std::size_t kDescriptorBytes = 18;
constexpr std::size_t kDescriptors = 4;
constexpr std::uint8_t kSerialTag = 0xFF;
constexpr std::uint8_t kNameTag = 0xFC;

// A display descriptor's text: up to 13 bytes, ended by a line feed and padded after it. A longer
// text goes on in the next descriptor of the same kind.
void appendDescriptorText(std::span<const std::uint8_t> descriptor, std::string& text) {
    for (std::size_t i = 5; i < kDescriptorBytes; ++i) {
        const std::uint8_t c = descriptor[i];
        if (c == '\n' || c == 0) break;
        text.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
    }
}

void trimSpaces(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace

std::optional<EdidIdentity> parseEdid(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < kBlockBytes) return std::nullopt;
    const auto block = bytes.first(kBlockBytes);
    if (!std::equal(kHeader.begin(), kHeader.end(), block.begin())) return std::nullopt;
    if (std::accumulate(block.begin(), block.end(), 0u) % 256 != 0) return std::nullopt;

    EdidIdentity identity;
    // Three five-bit letters, 1 for "A", big-endian.
    const unsigned packed = (block[8] << 8) | block[9];
    for (const int shift : {10, 5, 0}) {
        const unsigned letter = (packed >> shift) & 0x1F;
        if (letter < 1 || letter > 26) return std::nullopt;
        identity.maker.push_back(static_cast<char>('A' + letter - 1));
    }
    identity.productCode = static_cast<std::uint16_t>(block[10] | (block[11] << 8));
    const std::uint32_t serial = block[12] | (block[13] << 8) | (block[14] << 16) | (static_cast<std::uint32_t>(block[15]) << 24);
    for (std::size_t d = 0; d < kDescriptors; ++d) {
        const auto descriptor = block.subspan(kFirstDescriptor + d * kDescriptorBytes, kDescriptorBytes);
        // A display descriptor starts with three zero bytes; a timing descriptor does not.
        if (descriptor[0] != 0 || descriptor[1] != 0 || descriptor[2] != 0) continue;
        if (descriptor[3] == kSerialTag) appendDescriptorText(descriptor, identity.serialNumber);
        if (descriptor[3] == kNameTag) appendDescriptorText(descriptor, identity.name);
    }
    trimSpaces(identity.serialNumber);
    trimSpaces(identity.name);
    if (identity.serialNumber.empty() && serial != 0) identity.serialNumber = std::to_string(serial);
    return identity;
}

}  // namespace vaxo::platform
