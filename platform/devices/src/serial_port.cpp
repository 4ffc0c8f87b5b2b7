// Serial ports on a termios device, opened exclusively and non-blocking; every wait is a poll()
// against the caller's deadline.
#include "platform/devices/serial_port.hpp"

#include "serial_poll.hpp"
#include "platform/devices/device_tree.hpp"
#include "serial_termios.hpp"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

namespace vaxo::platform {
namespace {

// Owns the descriptor; closing it also gives up the lock taken in open(). The settings are those
// requested at opening, not read back from the device.
class TermiosSerialPort final : public SerialPort {
public:
    TermiosSerialPort(int fd, std::string path, const SerialLineSettings& settings)
        : fd_(fd), path_(std::move(path)), settings_(settings) {}
    ~TermiosSerialPort() override { ::close(fd_); }

    const SerialLineSettings& lineSettings() const override { return settings_; }
    const std::string& devicePath() const override { return path_; }

    SerialTransfer write(std::span<const std::uint8_t> bytes,
                         std::chrono::milliseconds timeout) override {
        // One deadline covers the whole transfer, so many small partial writes cannot stretch it.
        const auto deadline = detail::deadlineAfter(timeout);
        SerialTransfer t{true, 0};
        while (t.bytes < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + t.bytes, bytes.size() - t.bytes);
            if (n > 0) {
                t.bytes += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A failure still reports how many bytes had gone out before it.
            if (n < 0 && errno != EAGAIN) return {false, t.bytes};
            pollfd p{fd_, POLLOUT, 0};
            const int ready = detail::pollUntil({&p, 1}, deadline);
            if (ready < 0) return {false, t.bytes};
            if (ready == 0) break;  // a write timeout is not an error: fewer bytes went out
        }
        return t;
    }

    // Tries to fill the whole buffer and returns early only at the deadline or on failure. With
    // room for 8 bytes and 3 arriving in time, the result is success with 3.
    SerialTransfer read(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
        const auto deadline = detail::deadlineAfter(timeout);
        SerialTransfer t{true, 0};
        bool hungUp = false;
        while (t.bytes < buffer.size()) {
            // With VMIN and VTIME at zero, a quiet line also gives 0 here, so 0 alone does not
            // mean the line has closed; the poll() below tells the two apart.
            const ssize_t n = ::read(fd_, buffer.data() + t.bytes, buffer.size() - t.bytes);
            if (n > 0) {
                t.bytes += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return {false, t.bytes};
            // A hung-up line reads as end of file forever; that is a failure, not a quiet line.
            if (hungUp) return {false, t.bytes};
            pollfd p{fd_, POLLIN, 0};
            const int ready = detail::pollUntil({&p, 1}, deadline);
            if (ready < 0) return {false, t.bytes};
            if (ready == 0) break;
            // The hang-up is only noted here, so that the next read can still collect bytes that
            // arrived before it; the failure is returned once a read gives nothing.
            hungUp = (p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0;
        }
        return t;
    }

    // Drops bytes received but not yet read; output still waiting to be sent is kept.
    bool purgeReceive() override { return ::tcflush(fd_, TCIFLUSH) == 0; }

private:
    int fd_;
    std::string path_;
    SerialLineSettings settings_;
};

// Separates a missing device and one in use from other errors, so that a caller can tell whether
// another port or a later attempt makes sense.
SerialOpenStatus statusOfErrno(int e) {
    switch (e) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return SerialOpenStatus::NotFound;
        case EBUSY:
        case EWOULDBLOCK: return SerialOpenStatus::Busy;
        default: return SerialOpenStatus::Failed;
    }
}

}  // namespace

SerialPort::OpenResult SerialPort::open(const std::string& devicePath,
                                        const SerialLineSettings& settings) {
    // O_NOCTTY keeps the port from becoming the process's controlling terminal, and O_NONBLOCK
    // keeps the open from waiting for a carrier signal.
    const int fd = ::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {nullptr, statusOfErrno(errno)};
    // Windows opens a COM port unshared; an advisory lock gives the same exclusivity among the
    // runtime's processes (and, unlike TIOCEXCL, also against root).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may overwrite errno.
        const int e = errno;
        ::close(fd);
        return {nullptr, e == EWOULDBLOCK ? SerialOpenStatus::Busy : SerialOpenStatus::Failed};
    }
    // The line is changed only after the lock is held, so a refused open leaves the settings of
    // the current holder alone. Starting from the present attributes keeps those that
    // applyLineSettings() does not touch.
    termios t{};
    if (::tcgetattr(fd, &t) != 0 || !detail::applyLineSettings(settings, t) ||
        !detail::setLineSettings(fd, t)) {
        ::close(fd);
        return {nullptr, SerialOpenStatus::Failed};
    }
    return {std::make_unique<TermiosSerialPort>(fd, devicePath, settings), SerialOpenStatus::Opened};
}

SerialPort::OpenResult SerialPort::openWindowsName(const std::string& windowsName,
                                                   const SerialLineSettings& settings) {
    const auto path = currentDeviceTree().resolveWindowsName(windowsName);
    if (!path) return {nullptr, SerialOpenStatus::NotFound};
    // The resolved device path goes through the same locking and set-up as a path given directly,
    // and it is the one devicePath() reports.
    return open(*path, settings);
}

}  // namespace vaxo::platform
