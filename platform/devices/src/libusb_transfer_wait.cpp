#include "libusb_transfer_wait.hpp"

namespace vaxo::platform::usb {

bool waitUntilTransferEnds(TransferEvents& events, int* completed) {
    bool cancelled = false;
    while (*completed == 0) {
        if (events.handleEvents(completed) == 0 || cancelled) continue;
        // The transfer ends with Cancelled; its callback still has to be reaped.
        events.cancel();
        cancelled = true;
    }
    return cancelled;
}

}  // namespace vaxo::platform::usb
