/*
 * Stores an integer, float or double as raw bytes at the start of one slot. The accessors copy
 * bytes back without converting, so the reader must ask for the type that was stored: 1.0f read
 * with asInt gives 1065353216, not 1.
 */
#include <cstring>

#include "middleware/settings_store/zkt_settings_parameters.hpp"

namespace zkt::xr::qxz {

SettingsValue::SettingsValue(std::int32_t id_, std::int32_t value) : id(id_) {
    // Sign-widened like a 4-byte value read from a file.
    const std::int64_t wide = value;
    std::memcpy(slot, &wide, sizeof wide);
}

// Fills just the first four bytes of the slot, the same ones asFloat reads.
SettingsValue::SettingsValue(std::int32_t id_, float value) : id(id_) {
    std::memcpy(slot, &value, sizeof value);
}

SettingsValue::SettingsValue(std::int32_t id_, double value) : id(id_) {
    std::memcpy(slot, &value, sizeof value);
}

std::int32_t SettingsValue::asInt() const {
    std::int32_t v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

float SettingsValue::asFloat() const {
    float v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

double SettingsValue::asDouble() const {
    double v;
    std::memcpy(&v, slot, sizeof v);
    return v;
}

}  // namespace zkt::xr::qxz
