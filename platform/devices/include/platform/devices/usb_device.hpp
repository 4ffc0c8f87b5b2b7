#pragma once
// A USB device as a driver sees it: its descriptors as bytes, synchronous bulk and control
// transfers, cancellation of the transfers in flight on an endpoint, pipe abort and halt
// clearing, and port reset and cycle. Backends: libusb-1.0 for real devices, and a simulated
// device for tests (usb_simulated_device.hpp).
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace vaxo::platform::usb {

enum class TransferStatus : std::uint8_t { Completed, Stall, Timeout, Cancelled, NoDevice, Overflow, Error };

struct TransferResult {
    TransferStatus status = TransferStatus::Error;
    std::size_t bytes = 0;  // moved before the transfer ended, whatever its status
};

// The 8-byte setup packet of a control transfer.
struct SetupPacket {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
};
static_assert(sizeof(SetupPacket) == 8);

inline constexpr std::uint8_t kEndpointDirectionIn = 0x80;
// Zero: wait without a time limit.
inline constexpr std::chrono::milliseconds kNoTimeout{0};

class UsbDevice {
public:
    virtual ~UsbDevice() = default;
    virtual std::vector<std::uint8_t> deviceDescriptor() = 0;
    // The whole configuration descriptor (its total length); empty when it cannot be read.
    virtual std::vector<std::uint8_t> configurationDescriptor() = 0;
    virtual bool highSpeed() = 0;
    // One transfer on a bulk or interrupt endpoint (the direction bit of `endpoint` decides).
    virtual TransferResult bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                        std::chrono::milliseconds timeout) = 0;
    // `data` is the data stage: setup.length bytes, read into for device-to-host transfers.
    virtual TransferResult controlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                                           std::chrono::milliseconds timeout) = 0;
    // Ends every transfer in flight on the endpoint with Cancelled.
    virtual void cancelTransfers(std::uint8_t endpoint) = 0;
    virtual TransferStatus abortPipe(std::uint8_t endpoint, std::chrono::milliseconds timeout) = 0;
    // Clears a halted endpoint (its data toggle restarts).
    virtual TransferStatus resetPipe(std::uint8_t endpoint, std::chrono::milliseconds timeout) = 0;
    virtual bool isConnected() = 0;
    virtual TransferStatus resetPort() = 0;
    virtual TransferStatus cyclePort() = 0;
};

// The first attached device with these ids, claimed for this process; null when there is none
// or it cannot be opened.
std::unique_ptr<UsbDevice> openLibusbDevice(std::uint16_t vendorId, std::uint16_t productId);

}  // namespace vaxo::platform::usb
