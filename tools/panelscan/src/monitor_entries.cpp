#include "monitor_entries.hpp"

#include <string>

namespace vaxo::zorq::panelscan {
namespace {

constexpr std::u16string_view kLabelPrefix = u": Display ";

// Identification texts end at the first NUL or after kMaxIdentificationChars characters.
std::u16string identificationText(const std::string& utf8) {
    std::u16string text = Utf8ToWide(utf8);
    text = text.substr(0, text.find(u'\0'));
    if (text.size() > kMaxIdentificationChars) text.resize(kMaxIdentificationChars);
    return text;
}

void appendUtf16(std::u16string& out, char32_t c) {
    if (c < 0x10000) {
        out.push_back(static_cast<char16_t>(c));
    } else {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    }
}

}  // namespace

std::u16string Utf8ToWide(std::string_view text) {
    constexpr char32_t kReplacement = 0xFFFD;
    std::u16string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                 : (lead >> 3) == 0x1E ? 4 : 0;
        if (length == 0 || i + length > text.size()) {
            appendUtf16(out, kReplacement);
            ++i;
            continue;
        }
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = true;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = valid && (next >> 6) == 0x2;
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && c >= kSmallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
        appendUtf16(out, valid ? c : kReplacement);
        i += valid ? length : 1;
    }
    return out;
}

std::vector<MonitorIdEntry> QueryFilteredMonitorIds(const platform::DeviceTreeSnapshot& tree,
                                                    std::u16string_view filter) {
    std::vector<MonitorIdEntry> entries;
    for (const auto& monitor : tree.monitors) {
        if (!monitor.active) continue;
        std::u16string friendlyName = identificationText(monitor.friendlyName);
        if (friendlyName.size() < filter.size()) continue;
        if (!filter.empty() && friendlyName.find(filter) == std::u16string::npos) continue;
        entries.push_back({Utf8ToWide(monitor.instanceName), identificationText(monitor.productCode),
                           identificationText(monitor.serialNumber), std::move(friendlyName)});
    }
    return entries;
}

std::vector<MonitorEntry> EnumerateDesktopMonitors(const platform::DeviceTreeSnapshot& tree) {
    std::vector<MonitorEntry> monitors;
    monitors.reserve(tree.monitors.size());
    for (const auto& monitor : tree.monitors) {
        // The tree lists monitors in desktop order and carries no adapter device name, so the
        // display number is the monitor's position from 1, as the desktop numbers them.
        const std::string number = std::to_string(monitors.size() + 1);
        MonitorEntry entry;
        entry.rect = monitor.rect;
        entry.devicePath = Utf8ToWide(monitor.devicePath);
        entry.label = std::u16string(kLabelPrefix) + std::u16string(number.begin(), number.end());
        monitors.push_back(std::move(entry));
    }
    return monitors;
}

}  // namespace vaxo::zorq::panelscan
