#pragma once
// Program texts are kept scrambled in the binary and unscrambled by DecodeShaderSource when a
// renderer builds its program: each byte as two hexadecimal digits, in groups of four bytes,
// each group exclusive-or'ed with the previous stored group (the first with the key).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vaxo::zorq::renderer_parts {

// A program text put together at compile time from shared pieces, without the final zero.
template <std::size_t N>
struct SourceText {
    std::array<char, N> chars{};
};

template <std::size_t... N>
consteval SourceText<((N - 1) + ... + 0)> JoinSource(const char (&... pieces)[N]) {
    SourceText<((N - 1) + ... + 0)> out;
    std::size_t at = 0;
    auto append = [&](const auto& piece, std::size_t size) {
        for (std::size_t i = 0; i + 1 < size; ++i) out.chars[at++] = piece[i];
    };
    (append(pieces, N), ...);
    return out;
}

template <std::size_t N>
struct ScrambledSource {
    std::array<char, 2 * N> digits{};
    constexpr std::string_view View() const { return {digits.data(), digits.size()}; }
};

template <std::size_t N>
consteval ScrambledSource<N> Scramble(const SourceText<N>& plain, std::array<std::uint8_t, 4> key) {
    constexpr char kHex[] = "0123456789abcdef";
    ScrambledSource<N> out;
    std::array<std::uint8_t, 4> running = key;
    std::array<std::uint8_t, 4> group{};
    for (std::size_t i = 0; i < N; ++i) {
        const auto stored = static_cast<std::uint8_t>(static_cast<std::uint8_t>(plain.chars[i]) ^ running[i % 4]);
        group[i % 4] = stored;
        out.digits[2 * i] = kHex[stored >> 4];
        out.digits[2 * i + 1] = kHex[stored & 0xf];
        if (i % 4 == 3) running = group;
    }
    return out;
}

template <std::size_t N>
consteval ScrambledSource<N - 1> Scramble(const char (&plain)[N], std::array<std::uint8_t, 4> key) {
    return Scramble(JoinSource(plain), key);
}

}  // namespace vaxo::zorq::renderer_parts
