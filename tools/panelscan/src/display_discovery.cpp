#include "display_discovery.hpp"

#include <algorithm>

namespace vaxo::zorq::panelscan {
namespace {

constexpr std::size_t slotOf(DisplayKind kind) { return static_cast<std::size_t>(kind); }
static_assert(kDisplayKinds[slotOf(DisplayKind::MorvA2)].kind == DisplayKind::MorvA2);
static_assert(kDisplayKinds[slotOf(DisplayKind::MorvB1)].kind == DisplayKind::MorvB1);

// The first monitor at the desktop origin; without one, the last monitor.
platform::MonitorRect primaryRectOf(const std::vector<MonitorEntry>& monitors) {
    auto it = std::find_if(monitors.begin(), monitors.end(),
                           [](const MonitorEntry& m) { return m.rect.left == 0 && m.rect.top == 0; });
    return it != monitors.end() ? it->rect : monitors.back().rect;
}

}  // namespace

DisplayDiscovery::DisplayDiscovery(TreeReader readTree) : readTree_(std::move(readTree)) {}

std::optional<std::vector<MonitorEntry>> DisplayDiscovery::discover(
    const platform::DeviceTreeSnapshot& tree, std::u16string_view filter) {
    const std::vector<MonitorIdEntry> ids = QueryFilteredMonitorIds(tree, filter);
    const std::vector<MonitorEntry> monitors = EnumerateDesktopMonitors(tree);
    if (monitors.empty()) return std::nullopt;
    const platform::MonitorRect primary = primaryRectOf(monitors);

    // Room for one display per identification instance; every match fills one entry until full.
    std::vector<MonitorEntry> found;
    found.reserve(ids.size());
    for (const auto& monitor : monitors) {
        // The compare length only shrinks over the instances of one monitor: a shorter instance
        // name shortens the prefix compared for the instances after it.
        std::size_t compareLength = monitor.devicePath.size();
        for (const auto& id : ids) {
            compareLength = std::min(compareLength, id.instanceName.size());
            if (found.size() == ids.size()) break;
            if (monitor.devicePath.compare(0, compareLength, id.instanceName, 0, compareLength) != 0) {
                continue;
            }
            MonitorEntry entry;
            entry.index = static_cast<std::int32_t>(found.size());
            entry.rect = monitor.rect;
            entry.primaryRect = primary;
            entry.label = monitor.label;
            found.push_back(std::move(entry));
        }
    }
    return found;
}

std::int32_t DisplayDiscovery::GetMonitorList(DisplayKind kind, MonitorEntry* entries,
                                              std::uint64_t* count) {
    std::lock_guard lock(mutex_);
    if (count == nullptr) return kListNoCountPointer;
    auto& cached = cache_[slotOf(kind)];
    if (!cached) {
        const auto& info = kDisplayKinds[slotOf(kind)];
        cached = discover(readTree_(), info.friendlyNameFilter);
        if (!cached) return kListDiscoveryFailed;
    }
    if (entries == nullptr) {
        *count = cached->size();
        return kListOk;
    }
    const std::uint64_t copied = std::min<std::uint64_t>(*count, cached->size());
    std::copy_n(cached->begin(), copied, entries);
    *count = copied;
    return kListOk;
}

DisplayDiscovery& ProcessDisplayDiscovery() {
    // The environment is read at each discovery attempt, so a tree named before the first
    // successful discovery is the one used.
    static DisplayDiscovery discovery([] { return platform::currentDeviceTree(); });
    return discovery;
}

}  // namespace vaxo::zorq::panelscan
