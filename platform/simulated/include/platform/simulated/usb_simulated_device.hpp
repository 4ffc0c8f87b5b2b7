#pragma once
// A USB device for tests: descriptors from bytes, a queue of data per IN endpoint that bulk reads
// take from, the data written to each OUT endpoint, and faults on request: a stall (the endpoint
// stays halted until its pipe is reset), failing abort or reset, a disconnect that ends waiting
// transfers, and control transfers answered from a script.
#include "platform/devices/usb_device.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace vaxo::platform::usb {

class SimulatedUsbDevice final : public UsbDevice {
public:
    SimulatedUsbDevice(std::vector<std::uint8_t> deviceDescriptor, std::vector<std::uint8_t> configurationDescriptor,
                       bool highSpeed = true);

    // Test side.
    void queueIn(std::uint8_t endpoint, std::vector<std::uint8_t> data);
    std::vector<std::vector<std::uint8_t>> takeOut(std::uint8_t endpoint);
    void stallNext(std::uint8_t endpoint);
    void failAbort(std::uint8_t endpoint, bool fail);
    void failReset(std::uint8_t endpoint, bool fail);
    void failPortReset(bool fail);
    void disconnect();
    // Device-to-host control transfers answer these bytes; every setup packet is logged.
    void setControlReply(std::vector<std::uint8_t> reply);
    std::vector<SetupPacket> controlLog();
    bool halted(std::uint8_t endpoint);
    int portResets();
    int portCycles();
    // Transfers currently waiting for data.
    int waitingTransfers();

    // Device side.
    std::vector<std::uint8_t> deviceDescriptor() override;
    std::vector<std::uint8_t> configurationDescriptor() override;
    bool highSpeed() override;
    TransferResult bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                std::chrono::milliseconds timeout) override;
    TransferResult controlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                                   std::chrono::milliseconds timeout) override;
    void cancelTransfers(std::uint8_t endpoint) override;
    TransferStatus abortPipe(std::uint8_t endpoint, std::chrono::milliseconds timeout) override;
    TransferStatus resetPipe(std::uint8_t endpoint, std::chrono::milliseconds timeout) override;
    bool isConnected() override;
    TransferStatus resetPort() override;
    TransferStatus cyclePort() override;

private:
    struct Endpoint {
        std::deque<std::vector<std::uint8_t>> in;
        std::vector<std::vector<std::uint8_t>> out;
        bool stallNext = false;
        bool halted = false;
        bool failAbort = false;
        bool failReset = false;
        std::uint64_t cancelGeneration = 0;
    };

    const std::vector<std::uint8_t> deviceDescriptor_;
    const std::vector<std::uint8_t> configurationDescriptor_;
    const bool highSpeed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::uint8_t, Endpoint> endpoints_;
    bool connected_ = true;
    bool failPortReset_ = false;
    int portResets_ = 0;
    int portCycles_ = 0;
    int waiting_ = 0;
    std::vector<std::uint8_t> controlReply_;
    std::vector<SetupPacket> controlLog_;
};

}  // namespace vaxo::platform::usb
