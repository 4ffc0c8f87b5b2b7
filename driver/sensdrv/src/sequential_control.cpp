// The sequential queue's handler, one request at a time: pipe recovery, device and port
// resets, and USB control transfers.
#include "sensdrv/sensdrv_device.hpp"

#include "transfer_status.hpp"

#include <algorithm>
#include <cstring>

namespace sensdrv {
namespace {

// Bit 7 of a USB request type: set when the data stage runs from device to host.
constexpr std::uint8_t kDirectionIn = 0x80;
// The type field holds 0 for standard, 1 for class and 2 for vendor requests; 3 is reserved.
constexpr std::uint8_t kReservedType = 3;
// Direction, type and the two low recipient bits; bits 2 to 4 are cleared.
constexpr std::uint8_t kRequestTypeMask = 0xE3;

}  // namespace

// SensdrvDeviceControl calls this with sequentialQueue_ held, so the steps below do not take that
// lock themselves. The row has been looked up already and just its action matters here.
IoResult SensdrvDevice::SensdrvSequentialControl(FILE_CONTEXT& file, const ControlCodeRow& row,
                                                 std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    // Gives a handle without a pipe in the wanted direction STATUS_INVALID_PARAMETER before
    // anything is touched. Recovery returns no data, so the count is zero.
    auto pipeRecovery = [&](const std::optional<PipeRef>& pipe, std::uint32_t flags) -> IoResult {
        if (!pipe) return {STATUS_INVALID_PARAMETER, 0};
        return {SensdrvPipeRecovery(*pipe, flags), 0};
    };
    constexpr std::uint32_t kReset = kPipeStop | kPipeReset | kPipeRestart;
    // The abort runs between stop and reset although it is added last: SensdrvPipeRecovery fixes
    // the order, not the flags.
    constexpr std::uint32_t kFullReset = kReset | kPipeAbort;
    switch (row.action) {
        case ControlAction::ResetDevice: return {SensdrvResetDevice(), 0};
        case ControlAction::ResetReadPipe: return pipeRecovery(file.readPipe, kReset);
        case ControlAction::ResetWritePipe: return pipeRecovery(file.writePipe, kReset);
        case ControlAction::FullResetReadPipe: return pipeRecovery(file.readPipe, kFullReset);
        case ControlAction::FullResetWritePipe: return pipeRecovery(file.writePipe, kFullReset);
        case ControlAction::ControlTransfer: return SensdrvControlTransfer(input, output);
        case ControlAction::PortReset: return {SensdrvPortOperation(false), 0};
        case ControlAction::PortCycle: return {SensdrvPortOperation(true), 0};
        default: break;
    }
    return {STATUS_INVALID_DEVICE_REQUEST, 0};
}

// The input is a header, followed by the data when it goes to the device. Data from the device
// goes to the output, which must have room for the full length named in the header, even if the
// device then sends less.
IoResult SensdrvDevice::SensdrvControlTransfer(std::span<const std::uint8_t> input, std::span<std::uint8_t> output) {
    if (!context_.connected.load()) return {STATUS_DEVICE_NOT_CONNECTED, 0};
    ControlTransferHeader header;
    if (input.size() < sizeof header) return {STATUS_BUFFER_TOO_SMALL, 0};
    // Copied out rather than cast, since the caller's bytes need not be aligned for the header.
    std::memcpy(&header, input.data(), sizeof header);
    const bool toHost = (header.requestType & kDirectionIn) != 0;
    std::vector<std::uint8_t> data(header.length);
    if (toHost) {
        if (output.size() < header.length) return {STATUS_BUFFER_TOO_SMALL, 0};
    } else {
        if (input.size() < sizeof header + header.length) return {STATUS_INVALID_PARAMETER, 0};
        if (header.length != 0) std::memcpy(data.data(), input.data() + sizeof header, header.length);
    }
    // The type sits in bits 5 and 6: 0xC1 gives 2 and passes, 0x60 gives 3 and is refused.
    if (((header.requestType >> 5) & 0x3) == kReservedType) return {STATUS_INVALID_PARAMETER, 0};
    vaxo::platform::usb::SetupPacket setup;
    // For example 0x5F becomes 0x43: direction and type are kept, and of the recipient the two low
    // bits.
    setup.requestType = header.requestType & kRequestTypeMask;
    setup.request = header.request;
    setup.value = header.value;
    setup.index = header.index;
    setup.length = header.length;
    const auto result = context_.usbDevice->controlTransfer(setup, data, timings_.controlTransfer);
    const TransferStatusWords words = StatusWordsOf(result.status);
    if (words.status == STATUS_DEVICE_NOT_CONNECTED) context_.connected.store(false);
    // Runs whatever the status, so bytes received before a failure reach the caller. The output
    // was checked against the header's length, which is the size of data, so the copy stays inside
    // both buffers.
    if (toHost) std::memcpy(output.data(), data.data(), std::min(result.bytes, data.size()));
    // The count covers both directions: an outgoing transfer reports the bytes sent, though
    // nothing is written to the output.
    return {words.status, std::min(result.bytes, data.size())};
}

}  // namespace sensdrv
