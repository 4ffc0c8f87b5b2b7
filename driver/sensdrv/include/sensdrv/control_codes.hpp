/*
 * Turns one macro list into a compile-time table that maps a device control code to its name,
 * queue and action. A request's code is looked up with FindControlCode, and the row found says
 * which queue takes it and what is to be done. The code is the key, since names and actions
 * repeat: IOCTL_SENSDRV_RESET_PIPE stands for functions 0x002, 0x840 and 0x841, of which the first
 * two reset the read pipe and the last the write pipe. A new code needs a line in the list and,
 * where no action fits, a new enumerator.
 */
#pragma once
// The device control codes: device type 0x22, buffered, any access, code = 0x220000 + 4 x
// function. One row per code; the handlers and the tests walk the same table.
#include <cstdint>
#include <optional>

namespace sensdrv {

// Sequential requests are serialised by the device's sequentialQueue_ mutex; the resets, the
// control transfer and the port operations belong there.
enum class ControlQueue : std::uint8_t { Default, Sequential };

enum class ControlAction : std::uint8_t {
    ConfigDescriptor,
    DeviceDescriptor,
    DriverVersion,
    Query81E,
    StreamHandleCount,
    ReadPipeInfo,
    WritePipeInfo,
    DeviceState,
    IsConnected,
    ReadMaxPacketSize,
    WriteMaxPacketSize,
    ReadStatusBlock,
    WriteStatusBlock,
    ResetDevice,
    ResetReadPipe,
    ResetWritePipe,
    FullResetReadPipe,
    FullResetWritePipe,
    ControlTransfer,
    PortReset,
    PortCycle,
};

// Multiplying by 4 leaves the two method bits at zero: 0x802 gives 0x220000 + 0x2008 = 0x222008.
// Functions up to 0xFFF fit; a larger one would spill into the access bits.
constexpr std::uint32_t ControlCode(std::uint32_t function) { return 0x220000u + 4u * function; }

// X(function, name, queue, action)
#define SENSDRV_CONTROL_CODES(X)                                                              \
    X(0x000, IOCTL_SENSDRV_GET_CONFIG_DESCRIPTOR, Default, ConfigDescriptor)                  \
    X(0x802, IOCTL_SENSDRV_GET_CONFIG_DESCRIPTOR, Default, ConfigDescriptor)                  \
    X(0x800, IOCTL_SENSDRV_GET_DEVICE_DESCRIPTOR, Default, DeviceDescriptor)                  \
    X(0x81D, IOCTL_SENSDRV_GET_DRIVER_VERSION, Default, DriverVersion)                        \
    X(0x81E, IOCTL_SENSDRV_QUERY_81E, Default, Query81E)                                      \
    X(0x81F, IOCTL_SENSDRV_GET_DEVICE_VALUE, Default, StreamHandleCount)                      \
    X(0x870, IOCTL_SENSDRV_GET_PIPE_INFO, Default, ReadPipeInfo)                              \
    X(0x881, IOCTL_SENSDRV_GET_PIPE_INFO, Default, WritePipeInfo)                             \
    X(0x900, IOCTL_SENSDRV_QUERY_900, Default, DeviceState)                                   \
    X(0x901, IOCTL_SENSDRV_QUERY_901, Default, IsConnected)                                   \
    X(0x902, IOCTL_SENSDRV_GET_MAX_PACKET_SIZE, Default, ReadMaxPacketSize)                   \
    X(0x903, IOCTL_SENSDRV_GET_MAX_PACKET_SIZE, Default, WriteMaxPacketSize)                  \
    X(0x904, IOCTL_SENSDRV_GET_CONTEXT_BLOCK, Default, ReadStatusBlock)                       \
    X(0x905, IOCTL_SENSDRV_GET_CONTEXT_BLOCK, Default, WriteStatusBlock)                      \
    X(0x001, IOCTL_SENSDRV_RESET_DEVICE, Sequential, ResetDevice)                             \
    X(0x002, IOCTL_SENSDRV_RESET_PIPE, Sequential, ResetReadPipe)                             \
    X(0x840, IOCTL_SENSDRV_RESET_PIPE, Sequential, ResetReadPipe)                             \
    X(0x841, IOCTL_SENSDRV_RESET_PIPE, Sequential, ResetWritePipe)                            \
    X(0x830, IOCTL_SENSDRV_RESET_PIPE_FULL, Sequential, FullResetReadPipe)                    \
    X(0x831, IOCTL_SENSDRV_RESET_PIPE_FULL, Sequential, FullResetWritePipe)                   \
    X(0x816, IOCTL_SENSDRV_CONTROL_TRANSFER, Sequential, ControlTransfer)                     \
    X(0x850, IOCTL_SENSDRV_TARGET_850, Sequential, PortReset)                                 \
    X(0x860, IOCTL_SENSDRV_TARGET_860, Sequential, PortCycle)

struct ControlCodeRow {
    std::uint32_t code;
    const char* name;
    ControlQueue queue;
    ControlAction action;
};

// The queue and action columns are bare enumerator names, qualified here; the name column becomes
// text. The closing comma separates the rows.
#define SENSDRV_CONTROL_ROW(function, name, queue, action) \
    ControlCodeRow{ControlCode(function), #name, ControlQueue::queue, ControlAction::action},
inline constexpr ControlCodeRow kControlCodes[] = {SENSDRV_CONTROL_CODES(SENSDRV_CONTROL_ROW)};
#undef SENSDRV_CONTROL_ROW

// Searches the rows in order and returns a copy of the match, or nullopt for a code outside the
// table. 0x220008 is function 0x002 and finds ResetReadPipe.
constexpr std::optional<ControlCodeRow> FindControlCode(std::uint32_t code) {
    for (const auto& row : kControlCodes) {
        if (row.code == code) return row;
    }
    return std::nullopt;
}

}  // namespace sensdrv
