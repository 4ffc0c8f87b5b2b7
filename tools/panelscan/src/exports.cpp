// The C exports: each binds the process's display sources and keeps every exception inside.
#include "panelscan/panelscan_exports.hpp"

#include "a1/list_morv_a1_displays.hpp"
#include "device_enumeration.hpp"
#include "multi_display_mode.hpp"

#include <platform/os/user_folders.hpp>

namespace {

using namespace vaxo::zorq::panelscan;

vaxo::platform::MonitorRect monitorRectOf(const xrd_xr_dev::Rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// MORV-A1 displays as the camera display's device library finds them.
std::vector<MorvA1Display> listMorvA1Displays() {
    std::vector<MorvA1Display> displays;
    for (const xrd_xr_dev::DeviceListEntry& entry : xrd_xr_dev::ListMorvA1Displays()) {
        displays.push_back({entry.index, monitorRectOf(entry.monitorRect), monitorRectOf(entry.primaryRect)});
    }
    return displays;
}

const DisplaySources& processSources() {
    static const DisplaySources sources{
        listMorvA1Displays, ProcessDisplayDiscovery(),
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
