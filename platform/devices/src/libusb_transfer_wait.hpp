#pragma once
// The wait of a submitted libusb transfer: libusb's event handling runs until the transfer's
// callback has run, since libusb owns a submitted transfer (and writes into its buffer) until
// then. A failed wait (an interrupted poll, say) cancels the transfer and goes on handling events,
// so the transfer is never freed while it is still submitted.
namespace vaxo::platform::usb {

class TransferEvents {
public:
    virtual ~TransferEvents() = default;
    // libusb_handle_events_timeout_completed: 0, or a negative libusb error.
    virtual int handleEvents(int* completed) = 0;
    // libusb_cancel_transfer: 0, or a negative libusb error (not found once it has ended).
    virtual int cancel() = 0;
};

// Returns once `*completed` is set by the transfer's callback; true when the transfer had to be
// cancelled because the wait failed.
bool waitUntilTransferEnds(TransferEvents& events, int* completed);

}  // namespace vaxo::platform::usb
