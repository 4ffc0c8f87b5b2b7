#pragma once
// Floating point to integer as the ordinary conversion does (toward zero), but defined for
// every input: a device or a file may send any bits, so NaN becomes 0 and values outside the
// target's range become its nearest end instead of undefined behaviour.
#include <cmath>
#include <concepts>
#include <limits>

namespace vaxo::zorq::numeric {

template <std::integral Out, std::floating_point In>
constexpr Out saturatingCast(In value) {
    if (std::isnan(value)) return 0;
    // The limits as In may round up (2^31 - 1 becomes 2^31 in float), so compare with >=.
    if (value <= static_cast<In>(std::numeric_limits<Out>::min())) return std::numeric_limits<Out>::min();
    if (value >= static_cast<In>(std::numeric_limits<Out>::max())) return std::numeric_limits<Out>::max();
    return static_cast<Out>(value);
}

}  // namespace vaxo::zorq::numeric
