// A pty whose controlling side stands in for a device at the far end of a serial line.
#include "platform/devices/pty.hpp"

#include "serial_poll.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vaxo::platform {
namespace {

// Owns four descriptors: both ends of the pty and both ends of the wake pipe. The peer end is held
// open because on Linux reads from the master fail with EIO while no one has the peer open.
class PosixPseudoTerminal final : public PseudoTerminal {
public:
    PosixPseudoTerminal(int master, int peer, std::array<int, 2> wake, std::string peerPath)
        : master_(master), peer_(peer), wake_(wake), peerPath_(std::move(peerPath)) {}
    ~PosixPseudoTerminal() override {
        ::close(peer_);
        ::close(master_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    const std::string& peerPath() const override { return peerPath_; }

    ReadResult readSome(std::span<std::uint8_t> buffer, std::chrono::milliseconds timeout) override {
        const auto deadline = detail::deadlineAfter(timeout);
        for (;;) {
            // Interruption is permanent: the flag is never cleared and the wake byte never
            // drained, so later reads return Interrupted at once.
            if (interrupted_.load()) return {ReadStatus::Interrupted, 0};
            // Reading comes before waiting, so bytes already there are returned even with a zero
            // timeout.
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n > 0) return {ReadStatus::Data, static_cast<std::size_t>(n)};
            if (n < 0 && errno != EAGAIN && errno != EINTR) return {ReadStatus::Failed, 0};
            // Waiting on the wake pipe too lets interrupt() end a read from another thread; the
            // next round then sees the flag.
            std::array<pollfd, 2> p{{{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}}};
            const int ready = detail::pollUntil(p, deadline);
            if (ready < 0) return {ReadStatus::Failed, 0};
            if (ready == 0) return {ReadStatus::Timeout, 0};
        }
    }

    bool writeAll(std::span<const std::uint8_t> bytes) override {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                // The terminal may take only part of the data, so the next write starts after the
                // bytes already accepted.
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;
            pollfd p{master_, POLLOUT, 0};
            // Waits without a deadline until the peer's reader makes room.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
        }
        return true;
    }

    void interrupt() override {
        // The flag is set before the byte is written, so a reader woken by the byte finds it set.
        interrupted_.store(true);
        const std::uint8_t byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake_[1], &byte, 1);
    }

private:
    int master_;
    int peer_;
    std::array<int, 2> wake_;
    std::string peerPath_;
    std::atomic<bool> interrupted_{false};
};

bool makeRaw(int fd) {
    termios t{};
    if (::tcgetattr(fd, &t) != 0) return false;
    // Raw mode turns off echo, line editing and newline translation, which would otherwise alter
    // binary data or send it back.
    cfmakeraw(&t);
    return ::tcsetattr(fd, TCSANOW, &t) == 0;
}

}  // namespace

std::unique_ptr<PseudoTerminal> PseudoTerminal::open() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return nullptr;
    std::array<char, 128> name{};
    std::array<int, 2> wake{-1, -1};
    // The peer cannot be opened until it has been granted and unlocked, so these steps come before
    // its open.
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name.data(), name.size()) != 0 ||
        ::fcntl(master, F_SETFL, O_NONBLOCK) != 0 || ::pipe2(wake.data(), O_CLOEXEC) != 0) {
        ::close(master);
        return nullptr;
    }
    const int peer = ::open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (peer < 0 || !makeRaw(peer)) {
        if (peer >= 0) ::close(peer);
        ::close(master);
        ::close(wake[0]);
        ::close(wake[1]);
        return nullptr;
    }
    return std::make_unique<PosixPseudoTerminal>(master, peer, wake, name.data());
}

}  // namespace vaxo::platform
