/*
 * Runs monitor discovery and returns the entries, or an empty vector when the list cannot be
 * built.
 */
#include "a1/list_morv_a1_displays.hpp"

#include "a1/display_discovery.hpp"

namespace xrd_xr_dev {

std::vector<DeviceListEntry> ListMorvA1Displays() {
    DeviceList list;
    std::vector<DeviceListEntry> entries;
    if (BuildMonitorList(list) == 0) AppendDeviceListEntries(list, entries);
    return entries;
}

}  // namespace xrd_xr_dev
