/*
 * Translates the way a USB transfer ended into two words, one for the request and one for the
 * handle's status block. A stall and a general error share the request status and differ in the
 * USB word alone. A value without a case of its own gets the same pair as Error.
 */
#include "transfer_status.hpp"

namespace sensdrv {

using vaxo::platform::usb::TransferStatus;

TransferStatusWords StatusWordsOf(TransferStatus status) {
    switch (status) {
        case TransferStatus::Completed: return {STATUS_SUCCESS, USBD_STATUS_SUCCESS};
        case TransferStatus::Stall: return {STATUS_UNSUCCESSFUL, USBD_STATUS_STALL_PID};
        case TransferStatus::Timeout: return {STATUS_IO_TIMEOUT, USBD_STATUS_TIMEOUT};
        case TransferStatus::Cancelled: return {STATUS_CANCELLED, USBD_STATUS_CANCELED};
        case TransferStatus::NoDevice: return {STATUS_DEVICE_NOT_CONNECTED, USBD_STATUS_DEVICE_GONE};
        // STATUS_BUFFER_OVERFLOW is a warning code, for which NT_SUCCESS is false, so an overflow
        // counts as a failed transfer.
        case TransferStatus::Overflow: return {STATUS_BUFFER_OVERFLOW, USBD_STATUS_BABBLE_DETECTED};
        case TransferStatus::Error: break;
    }
    return {STATUS_UNSUCCESSFUL, USBD_STATUS_DEV_NOT_RESPONDING};
}

}  // namespace sensdrv
