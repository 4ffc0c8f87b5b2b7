#include "udev_rules.hpp"

#include <cstdint>
#include <cstdio>
#include <filesystem>

#include <display_usb/display_usb_devices.hpp>

#include "platform/os/whole_file.hpp"

namespace vaxo::hwprep {
namespace {

std::string hex4(std::uint16_t id) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

}  // namespace

std::string DisplayRulesText() {
    std::string text = "# Orvane displays: the logged-in user may open them. Written by hwprep.\n";
    for (const auto& id : zorq::display_usb::kUsbDevices) {
        text += "# " + std::string(id.what) + "\n";
        // SUBSYSTEMS/ATTRS match the USB device and every device below it (hidraw, tty, video).
        text += "SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" + hex4(id.vendorId) + "\", ATTRS{idProduct}==\"" +
                hex4(id.productId) + "\", TAG+=\"uaccess\"\n";
    }
    return text;
}

bool WriteDisplayRules(const std::string& folder) {
    namespace fs = std::filesystem;
    if (folder.empty() || !fs::path(folder).is_absolute()) return false;
    // Whole or not at all: udev never reads half a file, and a failed write keeps the old rules.
    return platform::replaceFile(fs::path(folder) / kRulesFileName, DisplayRulesText(), platform::FileReaders::Everyone);
}

}  // namespace vaxo::hwprep
