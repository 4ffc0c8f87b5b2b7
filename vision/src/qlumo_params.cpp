/*
 * Keeps named values whose type is fixed by the first value stored: merging and the typed setters
 * compare the stored type with the new one and return kInvalidParameter on a mismatch, while an
 * unknown key is simply added.
 */
#include "vision/qlumo_params.hpp"

#include <typeinfo>

namespace qLumo {

qLumoResult QLumoParams::Update(const QLumoParams& other) {
    // Merging into a copy keeps the update whole: a type mismatch on a later key leaves the stored
    // values as they were.
    auto merged = values;
    for (const auto& [key, value] : other.values) {
        auto it = merged.find(key);
        if (it != merged.end() && it->second.type() != value.type()) return kInvalidParameter;
        merged[key] = value;
    }
    values = std::move(merged);
    return kSuccess;
}

std::string QLumoParams::GetKeyTypesSummary() const {
    std::string out;
    for (const auto& [key, value] : values) out += key + ": " + value.type().name() + "\n";
    return out;
}

qLumoResult GetFloatParam(const QLumoParams& params, const std::string& key, float* out) {
    if (out == nullptr) return kNullArgument;
    auto it = params.values.find(key);
    // The type must match exactly; an int under this key is refused, not converted, and *out stays
    // unwritten.
    if (it == params.values.end() || it->second.type() != typeid(float)) return kInvalidParameter;
    *out = std::any_cast<float>(it->second);
    return kSuccess;
}

namespace {

template <typename T>
qLumoResult set_param(QLumoParams& params, const std::string& key, T value) {
    auto it = params.values.find(key);
    if (it != params.values.end() && it->second.type() != typeid(T)) return kInvalidParameter;
    params.values[key] = value;
    return kSuccess;
}

}  // namespace

qLumoResult SetFloatParam(QLumoParams& params, const std::string& key, float value) {
    return set_param(params, key, value);
}

qLumoResult SetIntParam(QLumoParams& params, const std::string& key, int value) { return set_param(params, key, value); }

}  // namespace qLumo
