#pragma once
// A stored OpenGL pixel program in its two colour forms (colour_constants.hpp), put together and
// scrambled at compile time from the same pieces.
#include <array>
#include <cstdint>
#include <string_view>

#include "colour_constants.hpp"
#include "scrambled_source.hpp"

namespace vaxo::zorq::renderer_parts {

template <class PassThrough, class Converting>
struct StoredColourPrograms {
    PassThrough passThrough;
    Converting converting;

    constexpr std::string_view For(bool convertsColour) const {
        return convertsColour ? converting.View() : passThrough.View();
    }
};

// The colour constants come first, then `pieces` in order.
template <std::size_t... N>
consteval auto StoreColourPrograms(std::array<std::uint8_t, 4> key, const char (&... pieces)[N]) {
    const auto passThrough = Scramble(JoinSource(kColourPassThroughDefine, kColourConstantsHlsl, pieces...), key);
    const auto converting = Scramble(JoinSource(kColourConstantsHlsl, pieces...), key);
    return StoredColourPrograms<decltype(passThrough), decltype(converting)>{passThrough, converting};
}

}  // namespace vaxo::zorq::renderer_parts
