#pragma once
// What a transfer's end means as a request status and as the USB status of a status block.
#include "sensdrv/ntstatus.hpp"

#include <platform/devices/usb_device.hpp>

namespace sensdrv {

struct TransferStatusWords {
    NTSTATUS status;
    std::uint32_t usbStatus;
};

TransferStatusWords StatusWordsOf(vaxo::platform::usb::TransferStatus status);

}  // namespace sensdrv
