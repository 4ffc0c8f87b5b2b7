#pragma once
// What several qmien readers know alike of the model's records and of the angle sampler.
#include <cstdint>
#include <cstring>

namespace qmien {

// One raw detection window node of a scan.
inline constexpr int64_t kRawNodeBytes = 40;

// The sampler's angles repeat after 804 / 256 radians.
inline constexpr int32_t kHalfTurn = 804;

// A record field that holds an address in the loaded model, read without alignment.
inline const uint8_t* pointer(const uint8_t* field) {
    uint64_t v;
    std::memcpy(&v, field, 8);
    return reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(v));
}

}  // namespace qmien
