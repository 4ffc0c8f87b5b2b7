// The device object, its hardware, its handles and the bulk data path.
#include "sensdrv/sensdrv_device.hpp"

#include "transfer_status.hpp"

#include <algorithm>

namespace sensdrv {
namespace {

using vaxo::platform::usb::kNoTimeout;
using vaxo::platform::usb::TransferResult;

// Control and isochronous endpoints are kept off the data path, which sends everything through
// bulkTransfer.
bool bulkOrInterrupt(const PipeRef& pipe) {
    return pipe.endpoint.type() == PipeType::Bulk || pipe.endpoint.type() == PipeType::Interrupt;
}

}  // namespace

SensdrvDevice::SensdrvDevice(std::unique_ptr<vaxo::platform::usb::UsbDevice> usb, SensdrvTimings timings,
                             std::uint32_t recoveryLevel)
    : timings_(timings) {
    context_.usbDevice = std::move(usb);
    context_.recoveryLevel = recoveryLevel;
}

std::unique_ptr<SensdrvDevice> SensdrvDevice::SensdrvDeviceAdd(std::unique_ptr<vaxo::platform::usb::UsbDevice> usb,
                                                               SensdrvTimings timings, std::uint32_t recoveryLevel) {
    // The other methods use the USB device without a null check, so an object is not created
    // without one.
    if (!usb) return nullptr;
    return std::unique_ptr<SensdrvDevice>(new SensdrvDevice(std::move(usb), timings, recoveryLevel));
}

// Has to succeed before handles are opened: SensdrvFileCreate looks its pipes up in the interfaces
// stored here, and with none it returns a handle without pipes. A configuration that does not
// parse leaves the stored configuration and interfaces unchanged.
NTSTATUS SensdrvDevice::SensdrvPrepareHardware() {
    auto& usb = *context_.usbDevice;
    const auto device = usb.deviceDescriptor();
    if (device.size() < context_.deviceDescriptor.size()) return STATUS_UNSUCCESSFUL;
    std::copy_n(device.begin(), context_.deviceDescriptor.size(), context_.deviceDescriptor.begin());
    auto configuration = usb.configurationDescriptor();
    auto interfaces = ParseConfiguration(configuration, nullptr);
    if (!interfaces) return STATUS_UNSUCCESSFUL;
    // Interfaces after the tenth are dropped from pipe lookup and from the loops over all pipes;
    // the stored descriptor bytes still contain them.
    if (interfaces->size() > kMaxInterfaces) interfaces->resize(kMaxInterfaces);
    // The bytes can be moved now because the parsed interfaces hold copies of the fields and do
    // not point into them.
    context_.configurationDescriptor = std::move(configuration);
    context_.interfaces = std::move(*interfaces);
    context_.highSpeed = usb.highSpeed();
    return STATUS_SUCCESS;
}

void SensdrvDevice::SensdrvSurpriseRemoval() {
    // Cleared before the cancelling, so a request that checks the flag from here on is refused
    // instead of waiting on a pipe that has already been swept.
    context_.connected.store(false);
    // The framework purges the queues of a removed device: what was sent to a pipe is cancelled.
    for (const auto& interface : context_.interfaces) {
        for (const auto& e : interface.endpoints) context_.usbDevice->cancelTransfers(e.address);
    }
}

std::shared_ptr<FILE_CONTEXT> SensdrvDevice::SensdrvFileCreate(std::u16string_view name) {
    auto file = std::make_shared<FILE_CONTEXT>();
    file->pipeNumber = SensdrvPipeNumberFromName(name);
    // The endpoints are looked up once, at open, and stored in the handle; either direction may be
    // empty.
    file->readPipe = SensdrvFindPipe(context_.interfaces, file->pipeNumber, PipeDirection::Read);
    file->writePipe = SensdrvFindPipe(context_.interfaces, file->pipeNumber, PipeDirection::Write);
    // Without pipes the handle only sends device control requests.
    if (!file->readPipe && !file->writePipe) return file;
    if (file->pipeNumber == kStreamPipeNumber) context_.streamHandleCount.fetch_add(1);
    file->readQueue = true;
    file->writeQueue = true;
    return file;
}

void SensdrvDevice::SensdrvFileClose(FILE_CONTEXT& file) {
    if (file.pipeNumber != kStreamPipeNumber) return;
    std::int32_t count = context_.streamHandleCount.load();
    // A failed exchange reloads count, so handles closing at the same time each take one off, and
    // the loop stops at zero where a plain subtraction would go negative.
    while (count > 0 && !context_.streamHandleCount.compare_exchange_weak(count, count - 1)) {
    }
}

IoResult SensdrvDevice::SensdrvIoRead(FILE_CONTEXT& file, std::span<std::uint8_t> buffer) {
    return SensdrvQueueTransfer(file, buffer, true);
}

IoResult SensdrvDevice::SensdrvIoWrite(FILE_CONTEXT& file, std::span<const std::uint8_t> buffer) {
    // The write path only reads the caller's buffer.
    return SensdrvQueueTransfer(file, std::span(const_cast<std::uint8_t*>(buffer.data()), buffer.size()), false);
}

// The order of the checks decides the status. An empty buffer succeeds even on a removed device;
// then come the lost connection, the missing pipe and last the unsuitable one. The call returns
// when the transfer has ended, so it blocks the caller's thread.
IoResult SensdrvDevice::SensdrvQueueTransfer(FILE_CONTEXT& file, std::span<std::uint8_t> buffer, bool read) {
    // Zero-length requests never reach a driver: the framework completes them.
    if (buffer.empty()) return {STATUS_SUCCESS, 0};
    if (!context_.connected.load()) return {STATUS_DEVICE_NOT_CONNECTED, 0};
    const auto& pipe = read ? file.readPipe : file.writePipe;
    if (!pipe) return {STATUS_INVALID_PARAMETER, 0};
    const bool queue = read ? file.readQueue : file.writeQueue;
    if (!queue || !bulkOrInterrupt(*pipe)) return {STATUS_INVALID_DEVICE_REQUEST, 0};
    // The handle's queue: the request's context, then the transfer.
    REQUEST_CONTEXT request;
    request.length = buffer.size();
    request.read = read;
    request.recoveryLevel = context_.recoveryLevel;
    // The request holds its own pipe and recovery level, so the completion does not need to look
    // them up in the handle again.
    request.pipe = *pipe;
    return SensdrvSendTransfer(file, request, buffer);
}

IoResult SensdrvDevice::SensdrvSendTransfer(FILE_CONTEXT& file, REQUEST_CONTEXT& request, std::span<std::uint8_t> buffer) {
    if (!context_.connected.load()) return {STATUS_DEVICE_NOT_CONNECTED, 0};
    // Nothing has been transferred at the first send, so rest is the whole buffer. The subspan
    // needs transferred to be no larger than the buffer.
    const auto rest = buffer.subspan(static_cast<std::size_t>(request.transferred));
    request.length = 0;
    // One request, one transfer: the buffer is neither split nor limited.
    const TransferResult result = context_.usbDevice->bulkTransfer(request.pipe.endpoint.address, rest, kNoTimeout);
    return SensdrvTransferComplete(file, request, result);
}

// Records the outcome before any recovery starts, so a status block query can already see the
// failure while the pipe is being reset. The state lock is given up first because
// SensdrvPipeRecovery takes it as well.
IoResult SensdrvDevice::SensdrvTransferComplete(FILE_CONTEXT& file, REQUEST_CONTEXT& request, const TransferResult& result) {
    const TransferStatusWords words = StatusWordsOf(result.status);
    if (words.status == STATUS_DEVICE_NOT_CONNECTED) context_.connected.store(false);
    {
        // Completions of one handle may end together; the last one wins.
        std::lock_guard lock(stateMutex_);
        StatusBlock& block = request.read ? file.readStatus : file.writeStatus;
        block.status = words.status;
        block.usbStatus = words.usbStatus;
    }
    request.transferred += result.bytes;
    // Cancelled transfers are left out because recovery itself cancels what waits on the pipe;
    // otherwise each transfer it cancelled would start a recovery of its own.
    if (!NT_SUCCESS(words.status) && words.status != STATUS_CANCELLED && request.recoveryLevel != 0) {
        SensdrvRecoverPipe(request.pipe, request.recoveryLevel);
    }
    // Bytes moved before a failure are still counted, and the status is that of the transfer even
    // when the recovery succeeded.
    return {words.status, static_cast<std::size_t>(request.transferred)};
}

// Compares the full address, so the IN and OUT pipes with the same number have separate states.
bool SensdrvDevice::PipeStarted(const PipeRef& pipe) const {
    std::lock_guard lock(stateMutex_);
    return std::find(stoppedPipes_.begin(), stoppedPipes_.end(), pipe.endpoint.address) == stoppedPipes_.end();
}

}  // namespace sensdrv
