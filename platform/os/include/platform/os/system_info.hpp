#pragma once
// A description of the PC for reports: its name, operating system, processor, memory and
// graphics adapter, read from the system on every call.
#include <cstdint>
#include <optional>
#include <string>

namespace vaxo::platform {

struct SystemDescription {
    std::string computerName;
    std::string operatingSystem;  // e.g. "Debian GNU/Linux 12 (bookworm)"
    std::string processorName;    // the last processor listed
    std::uint64_t totalPhysicalMemoryBytes = 0;
    std::string graphicsAdapterName;  // the last adapter listed; empty when none is known
};

// Nullopt when the system cannot be read (no host name, no memory figure).
std::optional<SystemDescription> describeSystem();

}  // namespace vaxo::platform
