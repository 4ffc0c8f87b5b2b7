#pragma once
// The records the driver hands to its callers, byte for byte.
#include <cstddef>
#include <cstdint>

namespace sensdrv {

// Version 4.0.9.26 ("USB Camera Driver"), as file and product version.
struct DriverVersionRecord {
    std::uint32_t fileVersionMs = 0x00040000;
    std::uint32_t fileVersionLs = 0x0009001A;
    std::uint32_t productVersionMs = 0x00040000;
    std::uint32_t productVersionLs = 0x0009001A;
};
static_assert(sizeof(DriverVersionRecord) == 16);

enum class PipeType : std::uint32_t { Control = 1, Isochronous = 2, Bulk = 3, Interrupt = 4 };

struct PipeInformationRecord {
    std::uint32_t size = 20;
    std::uint32_t maximumPacketSize = 0;
    std::uint8_t endpointAddress = 0;
    std::uint8_t interval = 0;
    std::uint8_t settingIndex = 0;
    std::uint8_t zero = 0;
    PipeType pipeType = PipeType::Control;
    std::uint32_t maximumTransferSize = 0;
};
static_assert(sizeof(PipeInformationRecord) == 20);
static_assert(offsetof(PipeInformationRecord, endpointAddress) == 8);
static_assert(offsetof(PipeInformationRecord, pipeType) == 12);
static_assert(offsetof(PipeInformationRecord, maximumTransferSize) == 16);

// Three-state values: 0 false, 1 true, 2 left to the default.
enum class TriState : std::uint32_t { False = 0, True = 1, Default = 2 };

struct DeviceStateRecord {
    std::uint32_t size = 28;
    TriState disabled = TriState::Default;
    TriState dontDisplayInUi = TriState::Default;
    TriState failed = TriState::Default;
    TriState notDisableable = TriState::Default;
    TriState removed = TriState::Default;
    TriState resourcesChanged = TriState::Default;
};
static_assert(sizeof(DeviceStateRecord) == 28);
static_assert(offsetof(DeviceStateRecord, resourcesChanged) == 24);

struct StatusBlock {
    std::uint32_t size = 12;
    std::uint32_t status = 0;     // NTSTATUS of the last transfer in this direction
    std::uint32_t usbStatus = 0;  // USBD status of that transfer
};
static_assert(sizeof(StatusBlock) == 12);

// The head of a control-transfer request's input; host-to-device data follows from byte 12.
struct ControlTransferHeader {
    std::uint8_t requestType = 0;
    std::uint8_t request = 0;
    std::uint16_t value = 0;
    std::uint16_t index = 0;
    std::uint16_t length = 0;
    std::uint8_t unused[4] = {0, 0, 0, 0};
};
static_assert(sizeof(ControlTransferHeader) == 12);
static_assert(offsetof(ControlTransferHeader, length) == 6);

}  // namespace sensdrv
