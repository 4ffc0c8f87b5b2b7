// The controlling side of a pty: reads that wait, and a wake-up from another thread.
#include <platform/devices/pty.hpp>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace vaxo::platform {
namespace {

using std::chrono::milliseconds;

TEST(PseudoTerminal, CarriesBytesBothWaysWithoutLineDiscipline) {
    auto pty = PseudoTerminal::open();
    ASSERT_NE(pty, nullptr);
    // O_NOCTTY keeps the pty from becoming the test process's controlling terminal.
    const int peer = ::open(pty->peerPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);

    // Bytes a cooked terminal would not pass on as they are: carriage return and line feed are
    // translated, 0x03 raises a signal, 0x11 is flow control and 0x04 ends the input.
    const std::vector<std::uint8_t> bytes{0x0D, 0x0A, 0x03, 0x11, 0x04, 0xFF};
    ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::vector<std::uint8_t> got;
    std::uint8_t chunk[16];
    // One read may return only part of the bytes, so they are gathered until all six are in. The
    // wait applies to each call.
    while (got.size() < bytes.size()) {
        const auto r = pty->readSome(chunk, milliseconds{5000});
        ASSERT_EQ(r.status, PseudoTerminal::ReadStatus::Data);
        got.insert(got.end(), chunk, chunk + r.bytes);
    }
    EXPECT_EQ(got, bytes);  // nothing echoed back, nothing translated

    ASSERT_TRUE(pty->writeAll(bytes));
    std::vector<std::uint8_t> back(bytes.size());
    std::size_t at = 0;
    while (at < back.size()) {
        const ssize_t n = ::read(peer, back.data() + at, back.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(back, bytes);
    ::close(peer);
}

TEST(PseudoTerminal, ReadTimesOutWhenNothingComesAndSurvivesThePeerClosing) {
    auto pty = PseudoTerminal::open();
    ASSERT_NE(pty, nullptr);
    std::uint8_t byte = 0;
    // No one has opened the terminal side yet, and that too must look like silence, not like an
    // error.
    EXPECT_EQ(pty->readSome({&byte, 1}, milliseconds{20}).status, PseudoTerminal::ReadStatus::Timeout);
    // A serial port opening and closing the terminal side must not hang this side up.
    const int peer = ::open(pty->peerPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(peer, 0);
    ::close(peer);
    // On Linux the controlling side normally sees a hang-up once the last terminal-side descriptor
    // closes. Here the read must still just time out.
    EXPECT_EQ(pty->readSome({&byte, 1}, milliseconds{20}).status, PseudoTerminal::ReadStatus::Timeout);
}

TEST(PseudoTerminal, InterruptWakesABlockedRead) {
    auto pty = PseudoTerminal::open();
    ASSERT_NE(pty, nullptr);
    // Starts as a value the test does not expect, so a reader that never stored its result would
    // fail the check.
    PseudoTerminal::ReadStatus status = PseudoTerminal::ReadStatus::Data;
    std::thread reader([&] {
        std::uint8_t byte = 0;
        status = pty->readSome({&byte, 1}, milliseconds{60'000}).status;
    });
    // Nothing makes this wait for the reader to block, so an interrupt that comes before the read
    // must count as well.
    pty->interrupt();
    reader.join();
    EXPECT_EQ(status, PseudoTerminal::ReadStatus::Interrupted);
    std::uint8_t byte = 0;
    // The interrupt is not used up by the read it woke: a later read returns at once too, without
    // a second call.
    EXPECT_EQ(pty->readSome({&byte, 1}, milliseconds{60'000}).status, PseudoTerminal::ReadStatus::Interrupted);
}

}  // namespace
}  // namespace vaxo::platform
