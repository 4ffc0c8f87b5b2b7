#pragma once
// Discovery of attached MORV-A2 and MORV-B1 displays: the monitors whose identification names
// the model, paired with the desktop monitors they drive. Each kind is discovered once and then
// served from memory for the life of the object.
#include "monitor_entries.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace vaxo::zorq::panelscan {

enum class DisplayKind { MorvA2, MorvB1 };

struct DisplayKindInfo {
    DisplayKind kind;
    std::u16string_view friendlyNameFilter;
    const char* productId;
};

// In the order their records are listed.
inline constexpr std::array<DisplayKindInfo, 2> kDisplayKinds{{
    {DisplayKind::MorvA2, u"Lyr Display HX", "MORV-A2"},
    {DisplayKind::MorvB1, u"Lyr Display JW", "MORV-B1"},
}};

// Results of GetMonitorList.
inline constexpr std::int32_t kListOk = 0;
inline constexpr std::int32_t kListDiscoveryFailed = 1;  // nothing cached; the next call retries
inline constexpr std::int32_t kListNoCountPointer = 4;

class DisplayDiscovery {
public:
    using TreeReader = std::function<platform::DeviceTreeSnapshot()>;
    explicit DisplayDiscovery(TreeReader readTree);

    // With a null `entries`, stores the number of displays of the kind in `count`; otherwise
    // copies at most `*count` of them and stores the number copied.
    std::int32_t GetMonitorList(DisplayKind kind, MonitorEntry* entries, std::uint64_t* count);

private:
    static std::optional<std::vector<MonitorEntry>> discover(const platform::DeviceTreeSnapshot& tree,
                                                             std::u16string_view filter);

    TreeReader readTree_;
    std::mutex mutex_;  // one discovery at a time, so no caller sees a half-built cache
    std::array<std::optional<std::vector<MonitorEntry>>, kDisplayKinds.size()> cache_;
};

// The discovery that the exports share, over the device tree the environment names.
DisplayDiscovery& ProcessDisplayDiscovery();

}  // namespace vaxo::zorq::panelscan
