// The C exports: each binds the process's display sources and keeps every exception inside.
#include "panelscan/panelscan_exports.hpp"

#include "device_enumeration.hpp"
#include "multi_display_mode.hpp"

#include <platform/user_folders.hpp>

namespace {

using namespace vaxo::zorq::panelscan;

// MORV-A1 displays are found by the camera display's device library, which this build does not
// contain; until it does, none are listed.
std::vector<MorvA1Display> noMorvA1Displays() { return {}; }

const DisplaySources& processSources() {
    static const DisplaySources sources{
        noMorvA1Displays, ProcessDisplayDiscovery(),
        [] { return ReadMultiDisplayMode(vaxo::platform::localAppData()); }};
    return sources;
}

// Failures inside (allocation, file system) must not cross the C boundary.
constexpr std::int32_t kInternalFailure = -3;

template <class Call>
std::int32_t guarded(Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return kInternalFailure;
    }
}

}  // namespace

extern "C" {

std::int32_t GetDeviceNum(std::uint64_t* count) {
    return guarded([&] { return CountDevices(processSources(), count); });
}

std::int32_t EnumerateDevices(std::uint64_t capacity, DeviceEnumerationRecord* records) {
    return guarded([&] { return FillDevices(processSources(), capacity, records); });
}

std::int32_t GetMultiDisplayDeviceNum(std::uint64_t* count) {
    return guarded([&] { return CountMultiDisplayDevices(processSources(), count); });
}

std::int32_t EnumerateMultiDisplayDevices(std::uint64_t capacity, MultiDisplayEnumerationRecord* records) {
    return guarded([&] { return FillMultiDisplayDevices(processSources(), capacity, records); });
}

}  // extern "C"
