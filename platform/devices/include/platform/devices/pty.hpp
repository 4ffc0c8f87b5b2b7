#pragma once
// The controlling side of a pseudo-terminal: a stand-in for the far end of a serial cable.
// The terminal side (peerPath()) is opened like any serial port; bytes written here arrive
// there and vice versa.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace vaxo::platform {

class PseudoTerminal {
public:
    enum class ReadStatus { Data, Timeout, Interrupted, Failed };
    struct ReadResult {
        ReadStatus status = ReadStatus::Failed;
        std::size_t bytes = 0;
    };

    // Creates a pty in raw mode. Null on failure. The terminal side is kept open by this object
    // as well, so that a serial port opening and closing it never hangs up this side.
    static std::unique_ptr<PseudoTerminal> open();

    virtual ~PseudoTerminal() = default;

    virtual const std::string& peerPath() const = 0;
    // Waits at most `timeout` for at least one byte and returns what is there (up to the
    // buffer's size). Returns Interrupted once interrupt() has been called.
    virtual ReadResult readSome(std::span<std::uint8_t> buffer,
                                std::chrono::milliseconds timeout) = 0;
    virtual bool writeAll(std::span<const std::uint8_t> bytes) = 0;
    // Wakes a readSome() blocked in another thread; every later readSome() returns Interrupted.
    virtual void interrupt() = 0;
};

}  // namespace vaxo::platform
