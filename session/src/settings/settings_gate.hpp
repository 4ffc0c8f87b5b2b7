#pragma once
// The product gate of the settings exports: checked before anything else, so a gated export
// answers -4 for another product even without a session.
#include <cstdint>

#include "middleware/runtime/product_identity.hpp"
#include "session/setting_exports_table.hpp"

namespace vaxo::zorq::viewcore::settings {

inline constexpr std::int32_t kWrongProduct = -4;

inline bool PassesGate(Gate gate) {
    switch (gate) {
        case Gate::None: return true;
        case Gate::A2: return GetProductId() == "MORV-A2";
        case Gate::B1: return GetProductId() == "MORV-B1";
    }
    return false;
}

}  // namespace vaxo::zorq::viewcore::settings
