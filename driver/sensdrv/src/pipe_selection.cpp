/*
 * Turns the name a handle is opened with into a pipe number, and that number into a bulk endpoint
 * for reading or writing. The lookup depends on the configuration: with a single interface the
 * number is matched against endpoint numbers, with several it is matched against the interfaces'
 * protocol codes. No state is kept, and an empty result means that the handle has no pipe in that
 * direction.
 */
#include "sensdrv/pipe_selection.hpp"

namespace sensdrv {
namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

// Takes the last run of digits, wherever it stands: "\pipe02" gives 2 and "a1b23c" gives 23. A
// name without digits selects the stream pipe.
std::uint32_t SensdrvPipeNumberFromName(std::u16string_view name) {
    std::size_t end = name.size();
    while (end > 0 && !isDigit(name[end - 1])) --end;
    if (end == 0) return kStreamPipeNumber;
    std::size_t begin = end;
    while (begin > 0 && isDigit(name[begin - 1])) --begin;
    std::uint32_t number = 0;
    // Unsigned arithmetic, so a very long run of digits wraps around instead of failing.
    for (std::size_t i = begin; i < end; ++i) number = number * 10 + static_cast<std::uint32_t>(name[i] - u'0');
    return number;
}

std::optional<PipeRef> SensdrvFindPipe(const std::vector<InterfaceInfo>& interfaces, std::uint32_t pipeNumber,
                                       PipeDirection direction) {
    // Just the low byte counts: 258 selects the same pipe as 2.
    const auto number = static_cast<std::uint8_t>(pipeNumber & 0xFF);
    const bool wantIn = direction == PipeDirection::Read;
    if (interfaces.size() < 2) {
        if (interfaces.empty()) return std::nullopt;
        for (const auto& e : interfaces[0].endpoints) {
            if (e.type() == PipeType::Bulk && e.number() == number && e.in() == wantIn) return PipeRef{0, e};
        }
        return std::nullopt;
    }
    if (number > 2) return std::nullopt;
    // Interfaces chosen by their protocol code; their bulk IN pipe serves both directions,
    // except that pipe number 0 writes on its bulk OUT pipe.
    const bool wantOut = direction == PipeDirection::Write && number == 0;
    for (std::size_t i = 0; i < interfaces.size(); ++i) {
        // An interface with the right protocol but no fitting bulk pipe does not end the search; a
        // later one with the same code may still match.
        if (interfaces[i].protocol != number) continue;
        for (const auto& e : interfaces[i].endpoints) {
            if (e.type() == PipeType::Bulk && e.in() != wantOut) return PipeRef{i, e};
        }
    }
    return std::nullopt;
}

}  // namespace sensdrv
