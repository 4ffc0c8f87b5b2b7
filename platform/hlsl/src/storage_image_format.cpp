/*
 * Edits SPIR-V words in place before they are parsed, setting the format of storage image types to
 * unknown.
 */
#include "storage_image_format.hpp"

#include <cstddef>
#include <cstdint>

namespace vaxo::platform::hlsl {

void ForgetStorageImageFormats(std::vector<SpvId>& words) {
    constexpr std::uint32_t kTypeImage = 25, kSampledIsStorage = 2;
    constexpr std::size_t kHeaderWords = 5, kSampledOperand = 7, kFormatOperand = 8;
    for (std::size_t i = kHeaderWords; i < words.size();) {
        const std::uint32_t opcode = words[i] & 0xFFFFu, length = words[i] >> 16;
        if (length == 0 || i + length > words.size()) return;  // malformed; the parser reports it
        // The length test makes sure the format word belongs to this instruction; sampled images
        // keep their format.
        if (opcode == kTypeImage && length > kFormatOperand && words[i + kSampledOperand] == kSampledIsStorage)
            words[i + kFormatOperand] = SpvImageFormatUnknown;
        i += length;
    }
}

}  // namespace vaxo::platform::hlsl
