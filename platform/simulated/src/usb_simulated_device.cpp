/*
 * Simulates a USB device in memory under one mutex and one condition variable. Test calls change
 * an endpoint's queue or faults and wake the waiting transfers, which check again whether they can
 * end. A stall leaves the endpoint halted until its pipe or the port is reset or the port is
 * cycled, while a disconnect is final.
 */
#include "platform/simulated/usb_simulated_device.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vaxo::platform::usb {

SimulatedUsbDevice::SimulatedUsbDevice(std::vector<std::uint8_t> deviceDescriptor,
                                       std::vector<std::uint8_t> configurationDescriptor, bool highSpeed)
    : deviceDescriptor_(std::move(deviceDescriptor)),
      configurationDescriptor_(std::move(configurationDescriptor)),
      highSpeed_(highSpeed) {}

void SimulatedUsbDevice::queueIn(std::uint8_t endpoint, std::vector<std::uint8_t> data) {
    std::lock_guard lock(mutex_);
    endpoints_[endpoint].in.push_back(std::move(data));
    changed_.notify_all();
}

std::vector<std::vector<std::uint8_t>> SimulatedUsbDevice::takeOut(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    // Hands over the writes and empties the list, so the next call returns only newer ones. One
    // bulk write is one entry.
    return std::exchange(endpoints_[endpoint].out, {});
}

void SimulatedUsbDevice::stallNext(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    // Arms the fault only. halted() turns true once a transfer, waiting or new, has met it.
    endpoints_[endpoint].stallNext = true;
    changed_.notify_all();
}

void SimulatedUsbDevice::failAbort(std::uint8_t endpoint, bool fail) {
    std::lock_guard lock(mutex_);
    endpoints_[endpoint].failAbort = fail;
}

void SimulatedUsbDevice::failReset(std::uint8_t endpoint, bool fail) {
    std::lock_guard lock(mutex_);
    endpoints_[endpoint].failReset = fail;
}

void SimulatedUsbDevice::failPortReset(bool fail) {
    std::lock_guard lock(mutex_);
    failPortReset_ = fail;
}

void SimulatedUsbDevice::disconnect() {
    std::lock_guard lock(mutex_);
    connected_ = false;
    changed_.notify_all();
}

void SimulatedUsbDevice::setControlReply(std::vector<std::uint8_t> reply) {
    std::lock_guard lock(mutex_);
    controlReply_ = std::move(reply);
}

std::vector<SetupPacket> SimulatedUsbDevice::controlLog() {
    std::lock_guard lock(mutex_);
    return controlLog_;
}

bool SimulatedUsbDevice::halted(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    return endpoints_[endpoint].halted;
}

int SimulatedUsbDevice::portResets() {
    std::lock_guard lock(mutex_);
    return portResets_;
}

int SimulatedUsbDevice::portCycles() {
    std::lock_guard lock(mutex_);
    return portCycles_;
}

int SimulatedUsbDevice::waitingTransfers() {
    std::lock_guard lock(mutex_);
    // A transfer that can end at once raises and lowers the count without releasing the mutex, so
    // only blocked transfers are seen here.
    return waiting_;
}

std::vector<std::uint8_t> SimulatedUsbDevice::deviceDescriptor() { return deviceDescriptor_; }
std::vector<std::uint8_t> SimulatedUsbDevice::configurationDescriptor() { return configurationDescriptor_; }
bool SimulatedUsbDevice::highSpeed() { return highSpeed_; }

TransferResult SimulatedUsbDevice::bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data,
                                                std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // The reference stays valid during the wait, as inserting other endpoints into a std::map does
    // not move this one.
    Endpoint& e = endpoints_[endpoint];
    // A cancel ends just the transfers that began before it. If a waiting read noted 2 and a
    // cancel makes it 3, that read ends, while a new read notes 3 and waits.
    const std::uint64_t generation = e.cancelGeneration;
    ++waiting_;
    // Ready when the transfer can end: data to read, a write, or a fault.
    auto ready = [&] {
        return !connected_ || e.cancelGeneration != generation || e.halted || e.stallNext ||
               (endpoint & kEndpointDirectionIn) == 0 || !e.in.empty();
    };
    bool done = true;
    if (timeout == kNoTimeout) {
        changed_.wait(lock, ready);
    } else {
        done = changed_.wait_for(lock, timeout, ready);
    }
    --waiting_;
    // Disconnect and cancel are checked before the stall and the data, so a cancelled transfer
    // uses up neither; they remain for the next one.
    if (!connected_) return {TransferStatus::NoDevice, 0};
    if (e.cancelGeneration != generation) return {TransferStatus::Cancelled, 0};
    if (!done) return {TransferStatus::Timeout, 0};
    if (e.stallNext || e.halted) {
        // The one-time request becomes a lasting halt. Queued data is kept and can be read after a
        // reset.
        e.stallNext = false;
        e.halted = true;
        return {TransferStatus::Stall, 0};
    }
    if ((endpoint & kEndpointDirectionIn) == 0) {
        e.out.emplace_back(data.begin(), data.end());
        return {TransferStatus::Completed, data.size()};
    }
    std::vector<std::uint8_t> packet = std::move(e.in.front());
    e.in.pop_front();
    // One read takes one whole packet. With 64 bytes queued and room for 16, 16 are copied, the
    // status is Overflow and the other 48 are dropped. An empty packet completes with 0 bytes.
    const std::size_t moved = std::min(packet.size(), data.size());
    std::memcpy(data.data(), packet.data(), moved);
    return {packet.size() > data.size() ? TransferStatus::Overflow : TransferStatus::Completed, moved};
}

TransferResult SimulatedUsbDevice::controlTransfer(const SetupPacket& setup, std::span<std::uint8_t> data,
                                                   std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    if (!connected_) return {TransferStatus::NoDevice, 0};
    // Logged before the direction is looked at, so writes appear too. Data sent to the device is
    // reported as taken but not kept, and the reply remains in place for further reads.
    controlLog_.push_back(setup);
    if ((setup.requestType & kEndpointDirectionIn) == 0) return {TransferStatus::Completed, data.size()};
    const std::size_t moved = std::min(controlReply_.size(), data.size());
    std::memcpy(data.data(), controlReply_.data(), moved);
    return {TransferStatus::Completed, moved};
}

void SimulatedUsbDevice::cancelTransfers(std::uint8_t endpoint) {
    std::lock_guard lock(mutex_);
    // Unlike abortPipe, this also works after a disconnect and ignores failAbort.
    ++endpoints_[endpoint].cancelGeneration;
    changed_.notify_all();
}

TransferStatus SimulatedUsbDevice::abortPipe(std::uint8_t endpoint, std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    if (!connected_) return TransferStatus::NoDevice;
    Endpoint& e = endpoints_[endpoint];
    // A failed abort leaves the waiting transfers waiting.
    if (e.failAbort) return TransferStatus::Error;
    ++e.cancelGeneration;
    changed_.notify_all();
    return TransferStatus::Completed;
}

TransferStatus SimulatedUsbDevice::resetPipe(std::uint8_t endpoint, std::chrono::milliseconds) {
    std::lock_guard lock(mutex_);
    if (!connected_) return TransferStatus::NoDevice;
    Endpoint& e = endpoints_[endpoint];
    if (e.failReset) return TransferStatus::Error;
    e.halted = false;
    // An armed stall is dropped as well. Nobody is notified, since clearing faults gives no
    // transfer a reason to end.
    e.stallNext = false;
    return TransferStatus::Completed;
}

bool SimulatedUsbDevice::isConnected() {
    std::lock_guard lock(mutex_);
    return connected_;
}

TransferStatus SimulatedUsbDevice::resetPort() {
    std::lock_guard lock(mutex_);
    if (!connected_) return TransferStatus::NoDevice;
    // Failed attempts count too, but they leave halted endpoints as they are.
    ++portResets_;
    if (failPortReset_) return TransferStatus::Error;
    // Only the halt is cleared; a stall still armed by stallNext hits the next transfer.
    for (auto& [number, e] : endpoints_) e.halted = false;
    return TransferStatus::Completed;
}

TransferStatus SimulatedUsbDevice::cyclePort() {
    std::lock_guard lock(mutex_);
    if (!connected_) return TransferStatus::NoDevice;
    // failPortReset does not affect a cycle.
    ++portCycles_;
    for (auto& [number, e] : endpoints_) e.halted = false;
    return TransferStatus::Completed;
}

}  // namespace vaxo::platform::usb
