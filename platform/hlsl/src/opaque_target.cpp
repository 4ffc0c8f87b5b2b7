/*
 * Decides from raw SPIR-V whether render target 0 is written only with an alpha of 1. A first pass
 * collects float types, output variables, ids at location 0 and the values built from constants or
 * parts; a second pass checks each mention of the target against them. Anything that cannot be
 * proven gives false, and so does a malformed module, since its instruction list is empty and no
 * store is counted.
 */
#include "opaque_target.hpp"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace vaxo::platform::hlsl {
namespace {

constexpr std::uint32_t kOpName = 5, kOpEntryPoint = 15, kOpTypeFloat = 22, kOpConstant = 43,
                        kOpConstantComposite = 44, kOpVariable = 59, kOpStore = 62, kOpDecorate = 71,
                        kOpCompositeConstruct = 80, kOpDecorateId = 332, kOpDecorateString = 5632;
constexpr std::uint32_t kStorageOutput = 3, kDecorationLocation = 30;
constexpr std::size_t kHeaderWords = 5;

// The operands view the module's words without the leading opcode word, so the words have to
// outlive the instruction.
struct Instruction {
    std::uint32_t opcode;
    std::span<const SpvId> operands;
};

// The instructions in order; empty when the module is malformed.
std::vector<Instruction> InstructionsOf(std::span<const SpvId> words) {
    std::vector<Instruction> out;
    for (std::size_t i = kHeaderWords; i < words.size();) {
        // The low half of the first word is the opcode and the high half the length in words,
        // itself included: 0x0003003E is a store (62) of 3 words, so it has 2 operands. A length
        // of 0 would keep the loop in place forever.
        const std::uint32_t opcode = words[i] & 0xFFFFu, length = words[i] >> 16;
        if (length == 0 || i + length > words.size()) return {};
        out.push_back({opcode, words.subspan(i + 1, length - 1)});
        i += length;
    }
    return out;
}

}  // namespace

bool WritesOpaqueTarget(std::span<const SpvId> words) {
    const auto instructions = InstructionsOf(words);
    std::set<SpvId> floats32, outputs, locationZero;
    std::map<SpvId, Instruction> definitions;
    for (const Instruction& in : instructions) {
        const auto& o = in.operands;
        if (in.opcode == kOpTypeFloat && o.size() >= 2 && o[1] == 32) floats32.insert(o[0]);
        if (in.opcode == kOpDecorate && o.size() >= 3 && o[1] == kDecorationLocation && o[2] == 0)
            locationZero.insert(o[0]);
        // The operands here are type, result id and storage class, so the variable's id is the
        // second one.
        if (in.opcode == kOpVariable && o.size() >= 3 && o[2] == kStorageOutput) outputs.insert(o[1]);
        if ((in.opcode == kOpConstant || in.opcode == kOpConstantComposite || in.opcode == kOpCompositeConstruct) &&
            o.size() >= 2)
            definitions.emplace(o[1], in);
    }
    const auto isOne = [&](SpvId id) {
        const auto found = definitions.find(id);
        if (found == definitions.end() || found->second.opcode != kOpConstant) return false;
        const auto& o = found->second.operands;
        // Three operands are type, id and one literal word. The type has to be checked as well,
        // because an integer constant can hold the same bits as 1.0f.
        return o.size() == 3 && floats32.count(o[0]) != 0 && o[2] == std::bit_cast<std::uint32_t>(1.0f);
    };
    // A four-component value built from parts whose last part is the scalar constant 1.
    const auto endsInOne = [&](SpvId id) {
        const auto found = definitions.find(id);
        if (found == definitions.end() || found->second.opcode == kOpConstant) return false;
        const auto& o = found->second.operands;
        // Type and result id come first, so more than two operands means there is at least one
        // part. A last part that is itself a vector gives false, even if it ends in 1.
        return o.size() > 2 && isOne(o.back());
    };
    std::size_t stores = 0;
    for (const Instruction& in : instructions) {
        // Literal operands are compared as if they were ids. A chance match can only turn the
        // answer to false, which costs speed but not correctness.
        for (std::size_t k = 0; k < in.operands.size(); ++k) {
            const SpvId id = in.operands[k];
            if (outputs.count(id) == 0 || locationZero.count(id) == 0) continue;
            // Its declaration, names, decorations and the entry point's interface list mention
            // the target without writing it.
            if (in.opcode == kOpVariable || in.opcode == kOpName || in.opcode == kOpEntryPoint ||
                in.opcode == kOpDecorate || in.opcode == kOpDecorateId || in.opcode == kOpDecorateString)
                continue;
            // Any other use (a partial write through an access chain, a copy, a call) may set
            // another alpha.
            if (in.opcode != kOpStore || k != 0 || in.operands.size() < 2 || !endsInOne(in.operands[1])) return false;
            ++stores;
        }
    }
    // A target that is declared but not written has no known alpha, so at least one store is
    // required.
    return stores > 0;
}

}  // namespace vaxo::platform::hlsl
