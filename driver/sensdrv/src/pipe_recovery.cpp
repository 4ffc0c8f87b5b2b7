// Pipe recovery, device reset and the port operations: synchronous steps, in a fixed order.
#include "sensdrv/sensdrv_device.hpp"

#include "transfer_status.hpp"

#include <algorithm>

namespace sensdrv {
namespace {

using vaxo::platform::usb::TransferStatus;

NTSTATUS statusOf(TransferStatus status) { return StatusWordsOf(status).status; }

}  // namespace

// Runs the steps whose flags are set, in the order stop, abort, reset, restart, whatever way the
// flags were combined. The result comes from the last of abort, reset and restart that ran; a stop
// alone leaves the initial status, which its callers ignore.
NTSTATUS SensdrvDevice::SensdrvPipeRecovery(const PipeRef& pipe, std::uint32_t flags) {
    auto& usb = *context_.usbDevice;
    const std::uint8_t address = pipe.endpoint.address;
    NTSTATUS result = STATUS_INVALID_DEVICE_REQUEST;
    if ((flags & kPipeStop) != 0) {
        {
            std::lock_guard lock(stateMutex_);
            // Each address is listed once. It includes the direction bit, so 0x82 and 0x02 are
            // stopped and restarted separately.
            if (std::find(stoppedPipes_.begin(), stoppedPipes_.end(), address) == stoppedPipes_.end()) {
                stoppedPipes_.push_back(address);
            }
        }
        // Done after the lock is released, because the completion of a cancelled transfer takes
        // stateMutex_ to store its status block.
        usb.cancelTransfers(address);
    }
    // A failed abort or reset ends the sequence: the pipe stays stopped.
    if ((flags & kPipeAbort) != 0) {
        result = statusOf(usb.abortPipe(address, timings_.pipeRequest));
        if (!NT_SUCCESS(result)) return result;
    }
    if ((flags & kPipeReset) != 0) {
        result = statusOf(usb.resetPipe(address, timings_.pipeRequest));
        if (!NT_SUCCESS(result)) return result;
    }
    if ((flags & kPipeRestart) != 0) {
        std::lock_guard lock(stateMutex_);
        std::erase(stoppedPipes_, address);
        result = STATUS_SUCCESS;
    }
    return result;
}

// Results are dropped: a pipe whose abort fails is still marked stopped, and the loop goes on to
// the next one.
void SensdrvDevice::SensdrvStopAllPipes() {
    for (std::size_t i = 0; i < context_.interfaces.size(); ++i) {
        for (const auto& e : context_.interfaces[i].endpoints) SensdrvPipeRecovery({i, e}, kPipeStop | kPipeAbort);
    }
}

void SensdrvDevice::SensdrvStartAllPipes() {
    for (std::size_t i = 0; i < context_.interfaces.size(); ++i) {
        for (const auto& e : context_.interfaces[i].endpoints) SensdrvPipeRecovery({i, e}, kPipeRestart);
    }
}

NTSTATUS SensdrvDevice::SensdrvResetDevice() {
    auto& usb = *context_.usbDevice;
    SensdrvStopAllPipes();
    NTSTATUS status = usb.isConnected() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED;
    if (NT_SUCCESS(status)) {
        status = statusOf(usb.resetPort());
        // The cycle is a fallback for a failed reset, tried while the device is still attached;
        // its status then replaces that of the reset.
        if (!NT_SUCCESS(status) && usb.isConnected()) status = statusOf(usb.cyclePort());
    }
    // Reached on failure too, so that no pipe stays marked stopped because of the device reset.
    SensdrvStartAllPipes();
    return status;
}

NTSTATUS SensdrvDevice::SensdrvPortOperation(bool cycle) {
    auto& usb = *context_.usbDevice;
    SensdrvStopAllPipes();
    NTSTATUS status = usb.isConnected() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED;
    // One operation without a fallback: a failed port reset is reported as it is.
    if (NT_SUCCESS(status)) status = statusOf(cycle ? usb.cyclePort() : usb.resetPort());
    SensdrvStartAllPipes();
    return status;
}

// The recovery work after a failed transfer, serialised with the sequential queue.
void SensdrvDevice::SensdrvRecoverPipe(const PipeRef& pipe, std::uint32_t level) {
    std::lock_guard queue(sequentialQueue_);
    // Checked after the wait for the queue, since the device may have gone in the meantime.
    if (!context_.connected.load()) return;
    SensdrvPipeRecovery(pipe, kPipeStop);
    bool restart = true;
    // Level 1 just stops and restarts the pipe. Level 2 also resets it, and if that fails the pipe
    // stays stopped. From level 3 a failed pipe reset leads to a reset of the whole device.
    if (level >= 2 && !NT_SUCCESS(SensdrvPipeRecovery(pipe, kPipeStop | kPipeReset | kPipeRestart))) {
        restart = level >= 3 && NT_SUCCESS(SensdrvResetDevice());
    }
    if (restart) SensdrvPipeRecovery(pipe, kPipeRestart);
}

}  // namespace sensdrv
