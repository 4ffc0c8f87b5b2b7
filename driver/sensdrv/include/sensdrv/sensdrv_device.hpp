#pragma once
// The camera driver core: one device object over a USB device, its open handles, the bulk
// read and write path through the default queue and each handle's queues, and the device
// control codes of the default and the sequential queue. Every request completes with an
// NTSTATUS and an information count (bytes moved or written).
#include "sensdrv/control_codes.hpp"
#include "sensdrv/ntstatus.hpp"
#include "sensdrv/pipe_selection.hpp"
#include "sensdrv/records.hpp"

#include <platform/devices/usb_device.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>

namespace sensdrv {

struct IoResult {
    NTSTATUS status = STATUS_SUCCESS;
    std::size_t information = 0;
};

// One open handle.
struct FILE_CONTEXT {
    std::uint32_t pipeNumber = kStreamPipeNumber;
    std::optional<PipeRef> readPipe;
    std::optional<PipeRef> writePipe;
    // The handle's read and write queues; they end with the handle.
    bool readQueue = false;
    bool writeQueue = false;
    StatusBlock readStatus;
    StatusBlock writeStatus;
};

// Per request: what is left to send and what has been moved.
struct REQUEST_CONTEXT {
    std::uint64_t length = 0;
    std::uint64_t transferred = 0;
    bool read = false;
    std::uint32_t recoveryLevel = 0;
    PipeRef pipe;
};

struct DEVICE_CONTEXT {
    std::array<std::uint8_t, 18> deviceDescriptor{};
    std::vector<std::uint8_t> configurationDescriptor;
    std::unique_ptr<vaxo::platform::usb::UsbDevice> usbDevice;
    std::uint32_t remoteWake = 0;
    bool highSpeed = false;
    std::vector<InterfaceInfo> interfaces;  // at most kMaxInterfaces, alternate setting 0
    std::atomic<std::int32_t> streamHandleCount{0};
    // Above 0: a failed transfer queues the recovery of its pipe (1 restart, 2 pipe reset,
    // 3 device reset when that fails).
    std::uint32_t recoveryLevel = 0;
    std::atomic<bool> connected{true};
};

// Timings of the synchronous steps; tests shorten them.
struct SensdrvTimings {
    std::chrono::milliseconds pipeRequest{5000};
    std::chrono::milliseconds controlTransfer{5000};
};

class SensdrvDevice {
public:
    // The device object, connected; its hardware is prepared by SensdrvPrepareHardware.
    static std::unique_ptr<SensdrvDevice> SensdrvDeviceAdd(std::unique_ptr<vaxo::platform::usb::UsbDevice> usb,
                                                           SensdrvTimings timings = {}, std::uint32_t recoveryLevel = 0);
    NTSTATUS SensdrvPrepareHardware();
    void SensdrvSurpriseRemoval();

    std::shared_ptr<FILE_CONTEXT> SensdrvFileCreate(std::u16string_view name);
    void SensdrvFileClose(FILE_CONTEXT& file);

    IoResult SensdrvIoRead(FILE_CONTEXT& file, std::span<std::uint8_t> buffer);
    IoResult SensdrvIoWrite(FILE_CONTEXT& file, std::span<const std::uint8_t> buffer);
    IoResult SensdrvDeviceControl(FILE_CONTEXT& file, std::uint32_t code, std::span<const std::uint8_t> input,
                                  std::span<std::uint8_t> output);

    const DEVICE_CONTEXT& context() const { return context_; }
    // False while the pipe's I/O target is stopped.
    bool PipeStarted(const PipeRef& pipe) const;

private:
    SensdrvDevice(std::unique_ptr<vaxo::platform::usb::UsbDevice> usb, SensdrvTimings timings, std::uint32_t recoveryLevel);

    IoResult SensdrvQueueTransfer(FILE_CONTEXT& file, std::span<std::uint8_t> buffer, bool read);
    IoResult SensdrvSendTransfer(FILE_CONTEXT& file, REQUEST_CONTEXT& request, std::span<std::uint8_t> buffer);
    IoResult SensdrvTransferComplete(FILE_CONTEXT& file, REQUEST_CONTEXT& request,
                                     const vaxo::platform::usb::TransferResult& result);
    IoResult SensdrvSequentialControl(FILE_CONTEXT& file, const ControlCodeRow& row,
                                      std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    IoResult SensdrvControlTransfer(std::span<const std::uint8_t> input, std::span<std::uint8_t> output);
    NTSTATUS SensdrvPipeRecovery(const PipeRef& pipe, std::uint32_t flags);
    NTSTATUS SensdrvResetDevice();
    NTSTATUS SensdrvPortOperation(bool cycle);
    void SensdrvStopAllPipes();
    void SensdrvStartAllPipes();
    void SensdrvRecoverPipe(const PipeRef& pipe, std::uint32_t level);

    DEVICE_CONTEXT context_;
    SensdrvTimings timings_;
    // Serialises the requests of the sequential queue (and the recovery work).
    std::mutex sequentialQueue_;
    // Guards the stopped pipes and the handles' status blocks.
    mutable std::mutex stateMutex_;
    std::vector<std::uint8_t> stoppedPipes_;  // endpoint addresses whose target is stopped
};

// Flags of SensdrvPipeRecovery.
inline constexpr std::uint32_t kPipeStop = 0x1;
inline constexpr std::uint32_t kPipeReset = 0x2;
inline constexpr std::uint32_t kPipeAbort = 0x4;
inline constexpr std::uint32_t kPipeRestart = 0x8;

}  // namespace sensdrv
