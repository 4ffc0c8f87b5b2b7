// The default queue's device control handler: state queries answered at once, the codes that
// touch the device passed to the sequential queue.
#include "sensdrv/sensdrv_device.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace sensdrv {
namespace {

// The nine bytes of a configuration descriptor's fixed head, which carry its total length: a
// caller can read that first and ask again with a larger buffer.
constexpr std::size_t kMinConfigurationOutput = 9;
// The driver neither splits nor limits a transfer.
constexpr std::uint32_t kNoTransferLimit = std::numeric_limits<std::uint32_t>::max();

// Copies the record's bytes as they lie in memory, so the type of the argument fixes the size of
// the reply: a std::uint32_t needs four bytes of output. A shorter buffer gets nothing, and in a
// longer one the bytes after the record stay as they were.
template <typename Record>
IoResult answer(std::span<std::uint8_t> output, const Record& record) {
    if (output.size() < sizeof record) return {STATUS_BUFFER_TOO_SMALL, 0};
    std::memcpy(output.data(), &record, sizeof record);
    return {STATUS_SUCCESS, sizeof record};
}

// Unlike answer(), this cuts the data to fit once the minimum is met. With a minimum of 9 and a
// 32-byte descriptor, 5 bytes of output are refused, 16 receive the first 16, and 64 receive all
// 32.
IoResult copyOut(std::span<std::uint8_t> output, std::size_t minimum, std::span<const std::uint8_t> bytes) {
    if (output.size() < minimum) return {STATUS_BUFFER_TOO_SMALL, 0};
    const std::size_t n = std::min(output.size(), bytes.size());
    std::memcpy(output.data(), bytes.data(), n);
    return {STATUS_SUCCESS, n};
}

IoResult pipeInformation(const std::optional<PipeRef>& pipe, std::span<std::uint8_t> output) {
    // A short buffer reports the same status as a missing pipe here, so the size check inside
    // answer() no longer decides anything for this record.
    if (!pipe || output.size() < sizeof(PipeInformationRecord)) return {STATUS_INVALID_PARAMETER, 0};
    PipeInformationRecord record;
    record.maximumPacketSize = pipe->endpoint.maximumPacketSize;
    record.endpointAddress = pipe->endpoint.address;
    record.interval = pipe->endpoint.interval;
    record.settingIndex = 0;
    record.pipeType = pipe->endpoint.type();
    record.maximumTransferSize = kNoTransferLimit;
    return answer(output, record);
}

// A handle without a pipe in this direction is answered with 0 and success, where pipeInformation
// refuses the request.
std::uint32_t maximumPacketSize(const std::optional<PipeRef>& pipe) {
    return pipe ? pipe->endpoint.maximumPacketSize : 0;
}

}  // namespace

IoResult SensdrvDevice::SensdrvDeviceControl(FILE_CONTEXT& file, std::uint32_t code, std::span<const std::uint8_t> input,
                                             std::span<std::uint8_t> output) {
    const auto row = FindControlCode(code);
    if (!row) return {STATUS_INVALID_DEVICE_REQUEST, 0};
    if (row->queue == ControlQueue::Sequential) {
        // Tested before the lock, so a request for a device known to be gone does not queue behind
        // a running one. The lock is the one SensdrvRecoverPipe takes, which keeps recovery after
        // a failed transfer and these requests apart.
        if (!context_.connected.load()) return {STATUS_DEVICE_NOT_CONNECTED, 0};
        std::lock_guard queue(sequentialQueue_);
        return SensdrvSequentialControl(file, *row, input, output);
    }
    switch (row->action) {
        case ControlAction::ConfigDescriptor:
            // The descriptor stays empty until SensdrvPrepareHardware has parsed one.
            if (context_.configurationDescriptor.empty()) return {STATUS_INVALID_DEVICE_STATE, 0};
            return copyOut(output, kMinConfigurationOutput, context_.configurationDescriptor);
        case ControlAction::DeviceDescriptor:
            // The first byte of a USB descriptor is its own length, so the minimum here is the
            // whole descriptor.
            return copyOut(output, context_.deviceDescriptor[0], context_.deviceDescriptor);
        case ControlAction::DriverVersion: return answer(output, DriverVersionRecord{});
        case ControlAction::Query81E: return answer(output, std::uint32_t{0xFFFFFFFF});
        case ControlAction::StreamHandleCount: return answer(output, context_.streamHandleCount.load());
        case ControlAction::ReadPipeInfo: return pipeInformation(file.readPipe, output);
        case ControlAction::WritePipeInfo: return pipeInformation(file.writePipe, output);
        case ControlAction::DeviceState: {
            DeviceStateRecord state;
            if (!context_.connected.load()) state.removed = TriState::True;
            return answer(output, state);
        }
        // The status itself is the answer and no output is written. It asks the USB device
        // directly, while DeviceState reads the flag that a removal or a transfer ending without a
        // device clears, so the two can differ for a while.
        case ControlAction::IsConnected:
            return {context_.usbDevice->isConnected() ? STATUS_SUCCESS : STATUS_DEVICE_NOT_CONNECTED, 0};
        case ControlAction::ReadMaxPacketSize: return answer(output, maximumPacketSize(file.readPipe));
        case ControlAction::WriteMaxPacketSize: return answer(output, maximumPacketSize(file.writePipe));
        case ControlAction::ReadStatusBlock:
        case ControlAction::WriteStatusBlock: {
            // Both words are copied under the lock, so they come from the same completion; the
            // caller's buffer is filled after the lock is released.
            std::unique_lock lock(stateMutex_);
            const StatusBlock block = row->action == ControlAction::ReadStatusBlock ? file.readStatus : file.writeStatus;
            lock.unlock();
            return answer(output, block);
        }
        default: break;
    }
    return {STATUS_INVALID_DEVICE_REQUEST, 0};
}

}  // namespace sensdrv
