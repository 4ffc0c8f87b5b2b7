#pragma once
// Serial ports on termios: raw line settings, block writes and reads that wait at most a given
// time (the Windows "read until all bytes arrived or the total timeout passed" behaviour), and
// purging of the receive queue. A port is opened exclusively.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vaxo::platform {

enum class SerialParity { None, Even, Odd };

struct SerialLineSettings {
    std::uint32_t baudRate = 38400;
    std::uint8_t dataBits = 8;
    SerialParity parity = SerialParity::Even;
    std::uint8_t stopBits = 1;
    bool rtsCtsFlow = false;
    bool xonXoffFlow = false;

    bool operator==(const SerialLineSettings&) const = default;
};

enum class SerialOpenStatus {
    Opened,
    NotFound,  // no such device (the port is absent, e.g. unplugged)
    Busy,      // the device exists but another user holds it
    Failed,    // anything else, including line settings the device refused
};

// Result of one write or read: `ok` is false when the operating system reported an error;
// `bytes` is what was transferred before the call returned.
struct SerialTransfer {
    bool ok = false;
    std::size_t bytes = 0;
};

class SerialPort {
public:
    struct OpenResult {
        std::unique_ptr<SerialPort> port;  // null unless status is Opened
        SerialOpenStatus status = SerialOpenStatus::Failed;
    };

    // Opens a device path (e.g. /dev/ttyACM0) for reading and writing and applies `settings`.
    static OpenResult open(const std::string& devicePath, const SerialLineSettings& settings);
    // Opens a port by the name a Windows program would use ("\\.\COM7"), resolved through the
    // device tree; a name the tree does not know is NotFound.
    static OpenResult openWindowsName(const std::string& windowsName,
                                      const SerialLineSettings& settings);

    virtual ~SerialPort() = default;

    // The settings this layer asked the driver for. Some drivers (ptys) drop parts of them
    // silently, so this, not a read-back, is what callers and tests rely on.
    virtual const SerialLineSettings& lineSettings() const = 0;
    virtual const std::string& devicePath() const = 0;

    // Writes `bytes`, waiting at most `timeout` for room in the driver's queue.
    virtual SerialTransfer write(std::span<const std::uint8_t> bytes,
                                 std::chrono::milliseconds timeout) = 0;
    // Returns once `buffer` is full or `timeout` has passed, whichever comes first.
    virtual SerialTransfer read(std::span<std::uint8_t> buffer,
                                std::chrono::milliseconds timeout) = 0;
    // Drops everything received but not yet read.
    virtual bool purgeReceive() = 0;
};

}  // namespace vaxo::platform
