// Real USB devices through libusb-1.0. Bulk transfers are submitted asynchronously so that a
// stop of the pipe can cancel them; the submitting thread runs libusb's event handling until its
// transfer has ended.
#include "platform/devices/usb_device.hpp"

#include "libusb_transfer_wait.hpp"

#include <libusb-1.0/libusb.h>

#include <map>
#include <mutex>
#include <set>

namespace vaxo::platform::usb {
namespace {

// The fixed length of a USB device descriptor.
constexpr std::size_t kDeviceDescriptorSize = 18;
// The leading part of a configuration descriptor, long enough to hold the total length in bytes 2
// and 3.
constexpr std::size_t kConfigurationHeaderSize = 9;

// Used for calls that fail before or without a transfer of their own; statusOfTransfer covers
// submitted ones. Codes not listed, such as LIBUSB_ERROR_BUSY, become Error.
TransferStatus statusOfError(int error) {
    switch (error) {
        case LIBUSB_SUCCESS: return TransferStatus::Completed;
        case LIBUSB_ERROR_PIPE: return TransferStatus::Stall;
        case LIBUSB_ERROR_TIMEOUT: return TransferStatus::Timeout;
        case LIBUSB_ERROR_NO_DEVICE: return TransferStatus::NoDevice;
        case LIBUSB_ERROR_OVERFLOW: return TransferStatus::Overflow;
        case LIBUSB_ERROR_INTERRUPTED: return TransferStatus::Cancelled;
        default: return TransferStatus::Error;
    }
}

TransferStatus statusOfTransfer(libusb_transfer_status status) {
    switch (status) {
        case LIBUSB_TRANSFER_COMPLETED: return TransferStatus::Completed;
        case LIBUSB_TRANSFER_STALL: return TransferStatus::Stall;
        case LIBUSB_TRANSFER_TIMED_OUT: return TransferStatus::Timeout;
        case LIBUSB_TRANSFER_CANCELLED: return TransferStatus::Cancelled;
        case LIBUSB_TRANSFER_NO_DEVICE: return TransferStatus::NoDevice;
        case LIBUSB_TRANSFER_OVERFLOW: return TransferStatus::Overflow;
        default: return TransferStatus::Error;
    }
}

// libusb takes 0 as no limit, so a zero timeout waits until the transfer ends or is cancelled.
unsigned timeoutMs(std::chrono::milliseconds timeout) { return static_cast<unsigned>(timeout.count()); }

class LibusbTransferEvents final : public TransferEvents {
public:
    LibusbTransferEvents(libusb_context* context, libusb_transfer* transfer) : context_(context), transfer_(transfer) {}
    // Passing the flag lets libusb return at once when another thread's event handling has already
    // finished this transfer; without it the call could sleep on an event that has passed.
    int handleEvents(int* completed) override { return libusb_handle_events_completed(context_, completed); }
    // This only asks for cancellation. The transfer ends later, when its callback runs, and must
    // not be freed before that.
    int cancel() override { return libusb_cancel_transfer(transfer_); }

private:
    libusb_context* context_;
    libusb_transfer* transfer_;
};

class LibusbDevice final : public UsbDevice {
public:
    LibusbDevice(libusb_context* context, libusb_device_handle* handle, std::vector<int> claimed)
        : context_(context), handle_(handle), claimed_(std::move(claimed)) {}
    // The interfaces need the open handle and the handle needs the context, so they are given up
    // in this order. No call on the device may still be running.
    ~LibusbDevice() override {
        for (const int interface : claimed_) libusb_release_interface(handle_, interface);
        libusb_close(handle_);
        libusb_exit(context_);
    }

    std::vector<std::uint8_t> deviceDescriptor() override {
        std::vector<std::uint8_t> bytes(kDeviceDescriptorSize);
        const int n = libusb_get_descriptor(handle_, LIBUSB_DT_DEVICE, 0, bytes.data(), static_cast<int>(bytes.size()));
        // A failed request gives an empty vector, and a short answer gives just the bytes
        // received.
        bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return bytes;
    }

    std::vector<std::uint8_t> configurationDescriptor() override {
        std::vector<std::uint8_t> header(kConfigurationHeaderSize);
        if (libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, 0, header.data(), static_cast<int>(header.size())) !=
            static_cast<int>(header.size())) {
            return {};
        }
        // The total length is little-endian: bytes 0x20 and 0x01 give 0x0120, or 288 bytes
        // including this header. A total below 9 could not even cover the header and is refused.
        const std::size_t total = header[2] | (header[3] << 8);
        if (total < kConfigurationHeaderSize) return {};
        std::vector<std::uint8_t> whole(total);
        const int n = libusb_get_descriptor(handle_, LIBUSB_DT_CONFIG, 0, whole.data(), static_cast<int>(whole.size()));
        // A partial descriptor is dropped, so a caller gets the whole configuration or nothing.
        return n == static_cast<int>(total) ? whole : std::vector<std::uint8_t>{};
    }

    // libusb orders its speeds from unknown upwards, so SuperSpeed also passes and an unknown
    // speed counts as not high.
    bool highSpeed() override { return libusb_get_device_speed(libusb_get_device(handle_)) >= LIBUSB_SPEED_HIGH; }

    TransferResult bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                std::chrono::milliseconds timeout) override {
        libusb_transfer* transfer = libusb_alloc_transfer(0);
        if (transfer == nullptr) return {TransferStatus::Error, 0};
        // The callback writes to this local through user_data, and the transfer uses the caller's
        // buffer, so the method must not return between a successful submit and the callback.
        int completed = 0;
        libusb_fill_bulk_transfer(transfer, handle_, endpoint, data.data(), static_cast<int>(data.size()),
                                  [](libusb_transfer* t) { *static_cast<int*>(t->user_data) = 1; }, &completed,
                                  timeoutMs(timeout));
        {
            // Submitting and registering under one lock leaves no moment when a transfer is
            // running but cancelTransfers cannot find it.
            std::lock_guard lock(mutex_);
            if (const int r = libusb_submit_transfer(transfer); r != LIBUSB_SUCCESS) {
                libusb_free_transfer(transfer);
                return {statusOfError(r), 0};
            }
            inFlight_[endpoint].insert(transfer);
        }
        LibusbTransferEvents events(context_, transfer);
        waitUntilTransferEnds(events, &completed);
        {
            // The transfer leaves the set before it is freed, so cancelTransfers, which holds the
            // same lock while it walks the set, cannot reach a freed transfer.
            std::lock_guard lock(mutex_);
            inFlight_[endpoint].erase(transfer);
        }
        // Read before the transfer is freed. The length is reported whatever the status, so a
        // timed-out or cancelled transfer can still carry bytes.
        const TransferResult result{statusOfTransfer(transfer->status), static_cast<std::size_t>(transfer->actual_length)};
        libusb_free_transfer(transfer);
        return result;
    }

    TransferResult controlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                                   std::chrono::milliseconds timeout) override {
        // The length comes from the setup packet, not from the span, so data must have room for
        // setup.length bytes. This call blocks and is not in inFlight_, so cancelTransfers does
        // not end it.
        const int n = libusb_control_transfer(handle_, setup.requestType, setup.request, setup.value, setup.index,
                                              data.empty() ? nullptr : data.data(), setup.length, timeoutMs(timeout));
        if (n < 0) return {statusOfError(n), 0};
        return {TransferStatus::Completed, static_cast<std::size_t>(n)};
    }

    void cancelTransfers(std::uint8_t endpoint) override {
        std::lock_guard lock(mutex_);
        for (libusb_transfer* transfer : inFlight_[endpoint]) libusb_cancel_transfer(transfer);
    }

    // Returns once the cancellations are requested; the bulkTransfer calls concerned come back on
    // their own threads afterwards.
    TransferStatus abortPipe(std::uint8_t endpoint, std::chrono::milliseconds) override {
        cancelTransfers(endpoint);
        return isConnected() ? TransferStatus::Completed : TransferStatus::NoDevice;
    }

    TransferStatus resetPipe(std::uint8_t endpoint, std::chrono::milliseconds) override {
        return statusOfError(libusb_clear_halt(handle_, endpoint));
    }

    bool isConnected() override {
        int configuration = 0;
        // The configuration value is dropped: the request serves as a probe, and any error counts
        // as not connected.
        return libusb_get_configuration(handle_, &configuration) == LIBUSB_SUCCESS;
    }

    TransferStatus resetPort() override { return statusOfError(libusb_reset_device(handle_)); }
    // Linux offers no separate power cycle of a port to a user-space driver: a port reset is
    // the nearest, and the device re-enumerates after it when its descriptors changed.
    TransferStatus cyclePort() override { return resetPort(); }

private:
    libusb_context* context_;
    libusb_device_handle* handle_;
    std::vector<int> claimed_;
    std::mutex mutex_;
    // Guarded by mutex_. A set for each endpoint allows several threads to have transfers on one
    // pipe; the transfers belong to the bulkTransfer calls that made them.
    std::map<std::uint8_t, std::set<libusb_transfer*>> inFlight_;
};

}  // namespace

// Gives null when libusb does not start or no matching device can be opened. On success the
// context, handle and claims pass to the LibusbDevice, whose destructor releases them.
std::unique_ptr<UsbDevice> openLibusbDevice(std::uint16_t vendorId, std::uint16_t productId) {
    libusb_context* context = nullptr;
    if (libusb_init(&context) != LIBUSB_SUCCESS) return nullptr;
    libusb_device_handle* handle = libusb_open_device_with_vid_pid(context, vendorId, productId);
    if (handle == nullptr) {
        libusb_exit(context);
        return nullptr;
    }
    // Must be set before the claims below, since libusb detaches a kernel driver while claiming
    // and attaches it again on release.
    libusb_set_auto_detach_kernel_driver(handle, 1);
    std::vector<int> claimed;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(libusb_get_device(handle), &config) == LIBUSB_SUCCESS) {
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            const int number = config->interface[i].altsetting[0].bInterfaceNumber;
            // An interface that cannot be claimed is passed over and the device is still returned,
            // so claimed lists just what the destructor has to release.
            if (libusb_claim_interface(handle, number) == LIBUSB_SUCCESS) claimed.push_back(number);
        }
        libusb_free_config_descriptor(config);
    }
    return std::make_unique<LibusbDevice>(context, handle, std::move(claimed));
}

}  // namespace vaxo::platform::usb
