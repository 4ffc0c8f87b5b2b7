#include "udev_rules.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "a2b1/common/maker_usb_ids.hpp"
#include "platform/os/whole_file.hpp"

namespace vaxo::hwprep {
namespace {

struct UsbId {
    std::uint16_t vendor;
    std::uint16_t product;
    const char* what;
};

// The MORV-A1 control board is the second channel of an FTDI dual-channel converter.
constexpr std::uint16_t kFtdiVendorId = 0x0403;
constexpr std::uint16_t kFtdiDualChannelProductId = 0x6010;

constexpr std::array<UsbId, 5> kDisplays{{
    {qxz::ga_dev::makerVendorId, qxz::ga_dev::gaProductId, "MORV-A2"},
    {qxz::ga_dev::kChipVendorId, qxz::ga_dev::kChipProductId, "MORV-A2 USB bridge"},
    {qxz::ga_dev::makerVendorId, qxz::ga_dev::wnProductId, "MORV-B1"},
    {qxz::ga_dev::makerVendorId, qxz::ga_dev::wnAltProductId, "MORV-B1"},
    {kFtdiVendorId, kFtdiDualChannelProductId, "MORV-A1 control board"},
}};

std::string hex4(std::uint16_t id) {
    char text[5];
    std::snprintf(text, sizeof text, "%04x", id);
    return text;
}

}  // namespace

std::string DisplayRulesText() {
    std::string text = "# Orvane displays: the logged-in user may open them. Written by hwprep.\n";
    for (const UsbId& id : kDisplays) {
        text += "# " + std::string(id.what) + "\n";
        // SUBSYSTEMS/ATTRS match the USB device and every device below it (hidraw, tty, video).
        text += "SUBSYSTEMS==\"usb\", ATTRS{idVendor}==\"" + hex4(id.vendor) + "\", ATTRS{idProduct}==\"" +
                hex4(id.product) + "\", TAG+=\"uaccess\"\n";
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
