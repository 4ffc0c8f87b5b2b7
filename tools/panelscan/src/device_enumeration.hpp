#pragma once
// Counting and listing of the attached displays into the callers' record arrays: MORV-A1,
// MORV-A2 and MORV-B1 displays in that order, then the Deviceless record when there is room.
#include "display_discovery.hpp"
#include "panelscan/device_enumeration_record.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace vaxo::zorq::panelscan {

struct MorvA1Display {
    std::int32_t index = 0;  // as the camera display's device library numbers it
    platform::MonitorRect displayRect;
    platform::MonitorRect primaryRect;
};

// Where the displays come from; the exports bind the process's own, tests their fixtures.
struct DisplaySources {
    std::function<std::vector<MorvA1Display>()> listMorvA1;  // asked afresh on every call
    DisplayDiscovery& discovery;
    std::function<std::int32_t()> readMultiDisplayMode;
};

inline constexpr std::int32_t kEnumerationOk = 0;
inline constexpr std::int32_t kEnumerationInvalidArgument = -3;
inline constexpr const char* kDevicelessProductId = "Deviceless";
inline constexpr platform::MonitorRect kDevicelessRect{0, 0, 1920, 1080};

// Every kind counts, plus one for the Deviceless record; a kind whose discovery fails counts 0.
std::int32_t CountDevices(const DisplaySources& sources, std::uint64_t* count);
std::int32_t FillDevices(const DisplaySources& sources, std::uint64_t capacity,
                         DeviceEnumerationRecord* records);

// The MORV-A2 displays plus one for the Deviceless record.
std::int32_t CountMultiDisplayDevices(const DisplaySources& sources, std::uint64_t* count);
std::int32_t FillMultiDisplayDevices(const DisplaySources& sources, std::uint64_t capacity,
                                     MultiDisplayEnumerationRecord* records);

}  // namespace vaxo::zorq::panelscan
