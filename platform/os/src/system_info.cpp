// The PC's description from the host name, /etc/os-release, /proc and the DRM devices.
#include "platform/os/system_info.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace vaxo::platform {
namespace {

// Strips one pair of matching quotes, so "Linux X" in quotes becomes Linux X. The length check
// keeps a lone quote from counting as both ends; escapes inside are left as they are.
std::string unquoted(std::string value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::string operatingSystemName() {
    std::ifstream file("/etc/os-release");
    std::string line;
    while (std::getline(file, line)) {
        if (line.starts_with("PRETTY_NAME=")) return unquoted(line.substr(12));
    }
    // Reached when the file cannot be read or has no such line.
    return "Linux";
}

// The value of the last "key : value" line of a /proc file whose key is `key`.
std::string lastProcValue(const char* path, std::string_view key) {
    std::ifstream file(path);
    std::string line;
    std::string value;
    while (std::getline(file, line)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        if (name != key) continue;
        value = line.substr(colon + 1);
        // For a value of blanks only the search gives npos, and erasing that many characters
        // leaves it empty.
        value.erase(0, value.find_first_not_of(" \t"));
    }
    return value;
}

// The value reads like "2048 kB": extraction stops at the blank, and 2048 * 1024 gives 2097152
// bytes. A missing line leaves kib at 0, which describeSystem treats as failure.
std::uint64_t totalMemoryBytes() {
    std::istringstream in(lastProcValue("/proc/meminfo", "MemTotal"));
    std::uint64_t kib = 0;
    in >> kib;
    return kib * 1024;
}

// The driver of the last DRM card, which is what the kernel can say about the adapter.
std::string graphicsAdapterName() {
    std::string name;
    std::error_code error;
    // With the error code a missing folder gives an empty range instead of an exception, and the
    // name stays empty.
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/drm", error)) {
        const std::string card = entry.path().filename().string();
        // Entries such as "card0-HDMI-A-1" are connectors of a card, not cards, so names with a
        // dash are passed over.
        if (!card.starts_with("card") || card.find('-') != std::string::npos) continue;
        std::ifstream uevent(entry.path() / "device" / "uevent");
        std::string line;
        while (std::getline(uevent, line)) {
            if (line.starts_with("DRIVER=")) name = line.substr(7);
        }
    }
    return name;
}

}  // namespace

std::optional<SystemDescription> describeSystem() {
    char host[256] = {};
    // The last byte is held back so that the name ends in a NUL even if it was cut to fit.
    if (::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    SystemDescription d;
    d.computerName = host;
    d.operatingSystem = operatingSystemName();
    d.processorName = lastProcValue("/proc/cpuinfo", "model name");
    d.totalPhysicalMemoryBytes = totalMemoryBytes();
    // Only the host name and the memory size are required; the processor and adapter names may
    // stay empty.
    if (d.totalPhysicalMemoryBytes == 0) return std::nullopt;
    d.graphicsAdapterName = graphicsAdapterName();
    return d;
}

}  // namespace vaxo::platform
