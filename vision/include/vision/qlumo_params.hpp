#pragma once
// The parameter map of the detectors: string keys to an int or a float. A key never changes the
// type of its value once it has one.
#include "vision/qlumo_types.hpp"

#include <any>
#include <string>
#include <unordered_map>

namespace qLumo {

class QLumoParams {
public:
    // Merges `other` all or nothing: 8 (and no change) when a key of `other` already holds a value
    // of another type here; new keys are added.
    qLumoResult Update(const QLumoParams& other);
    // "key: type\n" per entry in iteration order, the type as run-time type information names it.
    std::string GetKeyTypesSummary() const;

    std::unordered_map<std::string, std::any> values;
};

// 4 for a null destination; 8 when the key is absent or not a float.
qLumoResult GetFloatParam(const QLumoParams& params, const std::string& key, float* out);
// 8 when the key already holds a value of another type (nothing changes).
qLumoResult SetFloatParam(QLumoParams& params, const std::string& key, float value);
qLumoResult SetIntParam(QLumoParams& params, const std::string& key, int value);

}  // namespace qLumo
