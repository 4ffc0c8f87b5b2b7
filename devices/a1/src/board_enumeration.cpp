// Candidate control boards: the second channel (" B") of each FTDI dual-channel converter.
#include "a1/board_port.hpp"

#include <display_usb/display_usb_devices.hpp>
#include <platform/devices/ftdi_devices.hpp>

#include <algorithm>
#include <cstring>

namespace xrd_xr_dev {
namespace {

namespace display_usb = vaxo::zorq::display_usb;
constexpr const display_usb::UsbDevice& kBoard = display_usb::usbDevice(display_usb::Role::MorvA1ControlBoard);

}  // namespace

// Returns the number of entries, or -1 when the listing fails, a matching device has an
// unterminated description, or its COM port is not found. A failed listing leaves boards
// untouched; the later failures leave the entries gathered so far.
std::int32_t EnumerateBoards(std::vector<BoardInfo>& boards) {
    std::vector<vaxo::platform::FtdiDeviceInfo> devices;
    if (!vaxo::platform::listFtdiDevices(devices)) return -1;
    boards.clear();
    for (const auto& device : devices) {
        // Tested before the ids, so an opened converter of another kind also adds a placeholder,
        // with zero ids and COM port -1, and counts in the result.
        if (device.flags & vaxo::platform::kFtdiFlagOpened) {
            boards.push_back(BoardInfo{0, 0, {}, {}, -1, 0});
            continue;
        }
        // The vendor is the high half: 0x04036010 splits into 0x0403 and 0x6010.
        const auto vendor = static_cast<std::uint16_t>(device.id >> 16);
        const auto product = static_cast<std::uint16_t>(device.id & 0xFFFF);
        if (vendor != kBoard.vendorId || product != kBoard.productId) continue;
        const auto nul = std::find(device.description.begin(), device.description.end(), '\0');
        if (nul == device.description.end()) return -1;
        const std::string text(device.description.begin(), nul);
        // The length test comes first because size() - 2 would wrap on a shorter text.
        if (text.size() < 2 || text.compare(text.size() - 2, 2, " B") != 0) continue;
        const auto com = vaxo::platform::ftdiComPortByLocation(device.locationId);
        if (!com) return -1;
        boards.push_back(BoardInfo{vendor, product, std::string(device.description.begin(), device.description.end()),
                                   std::string(device.serial.begin(), device.serial.end()), *com,
                                   static_cast<std::int32_t>(device.locationId)});
    }
    return static_cast<std::int32_t>(boards.size());
}

}  // namespace xrd_xr_dev
