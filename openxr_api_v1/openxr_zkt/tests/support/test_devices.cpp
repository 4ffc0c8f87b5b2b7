// Stands in for the device-enumeration library in the OpenXR tests: lists the displays named
// by ORVANE_XR_TEST_DEVICES ("productId:index" entries separated by ';'), so that every test
// process gets its own graph id.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "middleware/records/device_enumeration_record.hpp"

namespace {

using vaxo::zorq::device_enumeration::DeviceEnumerationRecord;
using vaxo::zorq::device_enumeration::MultiDisplayEnumerationRecord;

// Parses the variable afresh on each call, so the count and the enumeration below agree as long as
// the environment does not change between them. An unset variable gives an empty list. For
// example, "A:3;B:3;" yields records A and B, both with index 3, and the last ';' adds nothing
// because start then equals the list's size.
std::vector<DeviceEnumerationRecord> Listed() {
    std::vector<DeviceEnumerationRecord> records;
    const char* text = std::getenv("ORVANE_XR_TEST_DEVICES");
    std::string list = text ? text : "";
    std::size_t start = 0;
    while (start < list.size()) {
        // Without a further ';', find returns npos and min cuts it down to the list's size, so the
        // last entry needs no separator.
        const std::size_t end = std::min(list.find(';', start), list.size());
        const std::string entry = list.substr(start, end - start);
        const std::size_t colon = entry.find(':');
        // An entry without a colon, an empty one included, is skipped.
        if (colon != std::string::npos) {
            DeviceEnumerationRecord record{};
            std::snprintf(record.productId, sizeof record.productId, "%s", entry.substr(0, colon).c_str());
            // The number runs from behind the colon to the entry's end; atoi turns text that is no
            // number into 0.
            record.index = std::atoi(entry.c_str() + colon + 1);
            const std::int32_t rect[4] = {0, 0, 1920, 1080};
            std::memcpy(record.rectA, rect, sizeof rect);
            std::memcpy(record.rectB, rect, sizeof rect);
            records.push_back(record);
        }
        start = end + 1;
    }
    return records;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int32_t GetDeviceNum(std::uint64_t* count) {
    *count = Listed().size();
    return 0;
}

__attribute__((visibility("default"))) std::int32_t EnumerateDevices(std::uint64_t capacity,
                                                                     DeviceEnumerationRecord* records) {
    const auto listed = Listed();
    // Stops at the smaller of the two sizes, so the caller's array is never written past its
    // capacity.
    for (std::size_t i = 0; i < listed.size() && i < capacity; ++i) records[i] = listed[i];
    return 0;
}

__attribute__((visibility("default"))) std::int32_t GetMultiDisplayDeviceNum(std::uint64_t* count) {
    *count = 0;
    return 0;
}

__attribute__((visibility("default"))) std::int32_t EnumerateMultiDisplayDevices(std::uint64_t,
                                                                                 MultiDisplayEnumerationRecord*) {
    return 0;
}

}  // extern "C"
