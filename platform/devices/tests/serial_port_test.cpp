// Serial ports on termios, exercised through a pty standing in for the far end of the line.
#include "../src/serial_termios.hpp"

#include <platform/devices/device_tree.hpp>
#include <platform/devices/pty.hpp>
#include <platform/devices/serial_port.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace vaxo::platform {
namespace {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

constexpr milliseconds kArrivalWait{5000};  // only reached when a byte that must come never does
// Spent in full wherever a test expects silence, so it is kept short.
constexpr milliseconds kNothingComes{30};

struct TermiosCase {
    const char* what;
    SerialLineSettings settings;
    // Bits that must be on and bits that must be off afterwards. Naming both shows that a setting
    // clears what it does not want and does not merely add flags.
    tcflag_t cflagSet, cflagClear, iflagSet, iflagClear;
    speed_t speed;
};

TEST(SerialLineSettings, TranslateIntoRawTermios) {
    const SerialLineSettings defaults{};
    // "7O2" reads as seven data bits, odd parity and two stop bits, hence CS7, PARENB with PARODD,
    // and CSTOPB.
    const TermiosCase cases[] = {
        {"38400 8E1, no flow control", defaults, CS8 | PARENB | CREAD | CLOCAL, PARODD | CSTOPB | CRTSCTS, INPCK,
         IXON | IXOFF, B38400},
        {"9600 7O2", {9600, 7, SerialParity::Odd, 2, false, false}, CS7 | PARENB | PARODD | CSTOPB, CRTSCTS, INPCK,
         IXON, B9600},
        {"115200 8N1, both flow controls", {115200, 8, SerialParity::None, 1, true, true}, CS8 | CRTSCTS,
         PARENB | CSTOPB, IXON | IXOFF, INPCK, B115200},
    };
    for (const auto& c : cases) {
        // Starts as a cooked terminal with two stop bits, odd parity and hardware flow control, so
        // the first case passes only if the old CSTOPB, PARODD and CRTSCTS are removed.
        termios t{};
        t.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
        t.c_oflag = OPOST;
        t.c_iflag = ICRNL | IXON | INPCK;
        t.c_cflag = CSTOPB | PARODD | CRTSCTS;
        ASSERT_TRUE(detail::applyLineSettings(c.settings, t)) << c.what;
        EXPECT_EQ(t.c_cflag & c.cflagSet, c.cflagSet) << c.what;
        EXPECT_EQ(t.c_cflag & c.cflagClear, 0u) << c.what;
        EXPECT_EQ(t.c_iflag & c.iflagSet, c.iflagSet) << c.what;
        EXPECT_EQ(t.c_iflag & c.iflagClear, 0u) << c.what;
        // The size is a field of two bits, not a flag. On Linux CS7 is 0x20 and CS8 is 0x30, so
        // the cflagSet check for CS7 would also pass with CS8; comparing the whole field tells
        // them apart.
        EXPECT_EQ(t.c_cflag & CSIZE, c.cflagSet & CSIZE) << c.what;
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u) << c.what;
        EXPECT_EQ(t.c_oflag & OPOST, 0u) << c.what;
        EXPECT_EQ(t.c_iflag & ICRNL, 0u) << c.what;
        EXPECT_EQ(cfgetispeed(&t), c.speed) << c.what;
        EXPECT_EQ(cfgetospeed(&t), c.speed) << c.what;
    }
}

TEST(SerialLineSettings, RejectsWhatTermiosCannotExpress) {
    // One bad value per entry: a speed without a termios constant, nine data bits, three stop
    // bits.
    const SerialLineSettings bad[] = {
        {12345, 8, SerialParity::Even, 1, false, false},
        {38400, 9, SerialParity::Even, 1, false, false},
        {38400, 8, SerialParity::Even, 3, false, false},
    };
    for (const auto& s : bad) {
        termios t{};
        t.c_lflag = ICANON;
        EXPECT_FALSE(detail::applyLineSettings(s, t));
        // ICANON would be gone if raw mode had been set before the settings were checked.
        EXPECT_EQ(t.c_lflag, tcflag_t{ICANON}) << "left unchanged";
    }
}

// Opens a SerialPort on the terminal side of a fresh pty for each test, while pty_ plays the
// device at the far end. What one writes, the other reads. A failed ASSERT in SetUp keeps the test
// body from running, so tests may use both pointers unchecked.
class SerialPortOnPty : public ::testing::Test {
protected:
    void SetUp() override {
        pty_ = PseudoTerminal::open();
        ASSERT_NE(pty_, nullptr);
        auto opened = SerialPort::open(pty_->peerPath(), SerialLineSettings{});
        ASSERT_EQ(opened.status, SerialOpenStatus::Opened);
        port_ = std::move(opened.port);
    }
    // Bytes the far end received, waiting for `count` of them.
    Bytes farEndReceives(std::size_t count) {
        Bytes out;
        std::uint8_t chunk[64];
        while (out.size() < count) {
            const auto got = pty_->readSome(chunk, kArrivalWait);
            // A timeout or an error ends the gathering early. The caller then gets fewer bytes
            // than it asked for, and its comparison reports that.
            if (got.status != PseudoTerminal::ReadStatus::Data) break;
            out.insert(out.end(), chunk, chunk + got.bytes);
        }
        return out;
    }

    // Declared before port_, so on destruction the port closes while its far end still exists.
    std::unique_ptr<PseudoTerminal> pty_;
    std::unique_ptr<SerialPort> port_;
};

TEST_F(SerialPortOnPty, ReportsTheRequestedSettingsAndTheLineReadsBackRaw) {
    EXPECT_EQ(port_->lineSettings(), SerialLineSettings{});
    EXPECT_EQ(port_->devicePath(), pty_->peerPath());
    // Parity cannot be read back from a pty (the driver drops it); speed, size and raw mode can.
    const int fd = ::open(pty_->peerPath().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios t{};
    // Both descriptors refer to the same terminal, so this one sees the settings the port applied.
    ASSERT_EQ(::tcgetattr(fd, &t), 0);
    ::close(fd);
    EXPECT_EQ(cfgetospeed(&t), speed_t{B38400});
    EXPECT_EQ(t.c_cflag & CSIZE, tcflag_t{CS8});
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
}

TEST_F(SerialPortOnPty, WritesReachTheFarEndUnchanged) {
    const Bytes bytes{0x59, 0x0A, 0x0D, 0x11, 0x13, 0x03, 0x7F, 0xFF, 0x00};  // line-discipline specials
    const auto sent = port_->write(bytes, milliseconds{100});
    EXPECT_TRUE(sent.ok);
    EXPECT_EQ(sent.bytes, bytes.size());
    EXPECT_EQ(farEndReceives(bytes.size()), bytes);
}

TEST_F(SerialPortOnPty, ReadReturnsOnceTheBufferIsFullOrTheTimeHasPassed) {
    const Bytes bytes{0x01, 0x0A, 0x0D, 0x11};
    ASSERT_TRUE(pty_->writeAll(bytes));
    Bytes full(4);
    // The fourth byte fills the buffer, so the read need not use up its five seconds.
    const auto all = port_->read(full, kArrivalWait);
    EXPECT_TRUE(all.ok);
    EXPECT_EQ(all.bytes, 4u);
    EXPECT_EQ(full, bytes);

    ASSERT_TRUE(pty_->writeAll(Bytes{0x21, 0x22}));
    Bytes part(4, 0);
    std::uint8_t first = 0;
    ASSERT_EQ(port_->read({&first, 1}, kArrivalWait).bytes, 1u);  // both bytes are in by now
    // Asks for four bytes with one left. When the time has passed it returns that byte, 0x22, and
    // is still ok: a short read is not a failure.
    const auto some = port_->read(part, kNothingComes);
    EXPECT_TRUE(some.ok);
    EXPECT_EQ(some.bytes, 1u);
    EXPECT_EQ(part[0], 0x22);

    Bytes none(1);
    const auto nothing = port_->read(none, kNothingComes);
    // Even no bytes at all is ok, which is how a caller tells a quiet line from a dead one.
    EXPECT_TRUE(nothing.ok);
    EXPECT_EQ(nothing.bytes, 0u);
}

TEST_F(SerialPortOnPty, PurgeDropsWhatWasReceivedButNotRead) {
    ASSERT_TRUE(pty_->writeAll(Bytes{0x31, 0x32, 0x33, 0x34}));
    std::uint8_t first = 0;
    // Waiting for the first byte makes sure the data has reached the port. A purge before that
    // would find nothing to drop, and the bytes would turn up later.
    ASSERT_EQ(port_->read({&first, 1}, kArrivalWait).bytes, 1u);
    EXPECT_TRUE(port_->purgeReceive());
    std::uint8_t later = 0;
    EXPECT_EQ(port_->read({&later, 1}, kNothingComes).bytes, 0u);

    // The port still receives after a purge, and the next byte is the new 0x35, not 0x32 from the
    // dropped ones.
    ASSERT_TRUE(pty_->writeAll(Bytes{0x35}));
    ASSERT_EQ(port_->read({&later, 1}, kArrivalWait).bytes, 1u);
    EXPECT_EQ(later, 0x35);
}

TEST_F(SerialPortOnPty, IsHeldExclusively) {
    const auto second = SerialPort::open(pty_->peerPath(), SerialLineSettings{});
    EXPECT_EQ(second.status, SerialOpenStatus::Busy);
    EXPECT_EQ(second.port, nullptr);
    // Destroying the port gives up its hold, so the same path can be opened again.
    port_.reset();
    EXPECT_EQ(SerialPort::open(pty_->peerPath(), SerialLineSettings{}).status, SerialOpenStatus::Opened);
}

TEST_F(SerialPortOnPty, FarEndGoneIsAnError) {
    pty_.reset();
    std::uint8_t byte = 0;
    // Unlike a quiet line, a far end that is gone gives ok == false.
    EXPECT_FALSE(port_->read({&byte, 1}, kArrivalWait).ok);
    EXPECT_FALSE(port_->write(Bytes{0x01}, milliseconds{100}).ok);
}

TEST(SerialPortOpen, TellsAbsentFromUnusableDevices) {
    EXPECT_EQ(SerialPort::open("/dev/orvane-no-such-port", SerialLineSettings{}).status, SerialOpenStatus::NotFound);
    // The device exists but is no terminal, so it has no line settings to apply. That is Failed,
    // not NotFound.
    EXPECT_EQ(SerialPort::open("/dev/null", SerialLineSettings{}).status, SerialOpenStatus::Failed);
    auto pty = PseudoTerminal::open();
    ASSERT_NE(pty, nullptr);
    // Here the device is fine and the speed is not: settings that cannot be applied also count as
    // Failed.
    EXPECT_EQ(SerialPort::open(pty->peerPath(), {12345, 8, SerialParity::Even, 1, false, false}).status,
              SerialOpenStatus::Failed);
}

TEST(SerialPortOpen, ByWindowsNameThroughTheDeviceTree) {
    auto pty = PseudoTerminal::open();
    ASSERT_NE(pty, nullptr);
    const auto file = (std::filesystem::temp_directory_path() /
                       ("orvane-serial-tree-" + std::to_string(::getpid()) + ".json")).string();
    DeviceTreeSnapshot tree;
    // Ties the name COM7 to the pty, so opening by that name has to go through the tree.
    tree.interfaces.push_back({DeviceInterfaceClass::SerialPort, "USB\\X", "\\\\?\\usb#x", "\\\\.\\COM7", pty->peerPath()});
    ASSERT_TRUE(writeDeviceTreeFile(file, tree));
    ::setenv("ORVANE_DEVICE_TREE_FILE", file.c_str(), 1);

    auto byName = SerialPort::openWindowsName("\\\\.\\com7", SerialLineSettings{});
    EXPECT_EQ(byName.status, SerialOpenStatus::Opened);
    ASSERT_NE(byName.port, nullptr);
    // The port reports the device path the name resolved to, not the Windows name it was asked
    // for.
    EXPECT_EQ(byName.port->devicePath(), pty->peerPath());
    // A name the tree does not know gives the same status as a device file that does not exist.
    EXPECT_EQ(SerialPort::openWindowsName("\\\\.\\COM8", SerialLineSettings{}).status, SerialOpenStatus::NotFound);

    ::unsetenv("ORVANE_DEVICE_TREE_FILE");
    std::filesystem::remove(file);
}

}  // namespace
}  // namespace vaxo::platform
