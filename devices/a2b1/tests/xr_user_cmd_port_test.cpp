// Transactions of the user-command port against a simulated display on a pty: the documented
// byte examples, every scripted fault with its result code and wait, retries and purging.
#include <a2b1/xr_user_cmd_port.hpp>
#include <a2b1_testing/simulated_display_port.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

using testing::DisplaySimulator;
using testing::ReplyFault;
using testing::SimulatedDisplayPort;
using Bytes = std::vector<std::uint8_t>;
using std::chrono::milliseconds;

// Fault cases that wait for a timeout run with every timeout scaled down by this factor;
// the others keep the real timeouts, which they never reach.
constexpr double kShortTimeouts = 0.2;
// Upper bounds allow for a loaded machine waking a thread late; lower bounds are exact.
constexpr milliseconds kSchedulingSlack{250};

// The product is cut to whole milliseconds, not rounded: 1234 ms at 0.2 is 246.8 and gives 246 ms.
milliseconds scaled(milliseconds t, double scale) {
    return milliseconds{static_cast<long long>(static_cast<double>(t.count()) * scale)};
}

// What a call returned and how long it took, so that one run can be checked for both its code and
// its timing.
struct Timed {
    int result;
    milliseconds elapsed;
};

// Measures on the steady clock, which a change of the system time cannot move. The elapsed time is
// cut down to whole milliseconds before it is compared with a bound.
Timed timed(const std::function<int()>& call) {
    const auto start = std::chrono::steady_clock::now();
    const int result = call();
    return {result, std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start)};
}

TEST(XrUserCmdPort, OpensOnTheDevicePathTheTreeGivesForItsComName) {
    SimulatedDisplayPort sim;
    ASSERT_TRUE(sim.port->HandleValid());
    EXPECT_EQ(sim.port->RetryCount(), 0u);
    EXPECT_EQ(XrUserCmdPort::DataLessTimeoutMs(), kDeviceDataLessTimeoutMs);
    EXPECT_EQ(ComPortName(7), "\\\\.\\COM7");
    EXPECT_EQ(ComPortName(12), "\\\\.\\COM12");
}

TEST(XrUserCmdPort, LineSettingsAre38400EightEvenOneWithoutFlowControl) {
    // Checked as requested: a pty drops the parity bits, so they cannot be read back.
    EXPECT_EQ(kUserCmdLineSettings.baudRate, 38400u);
    EXPECT_EQ(kUserCmdLineSettings.dataBits, 8);
    EXPECT_EQ(kUserCmdLineSettings.parity, vaxo::platform::SerialParity::Even);
    EXPECT_EQ(kUserCmdLineSettings.stopBits, 1);
    EXPECT_FALSE(kUserCmdLineSettings.rtsCtsFlow);
    EXPECT_FALSE(kUserCmdLineSettings.xonXoffFlow);
}

// A failed open still hands back an object, so callers have to ask HandleValid() instead of
// testing the pointer. Calls on such an object report an I/O error.
TEST(XrUserCmdPort, PortThatDoesNotOpenLeavesTheHandleInvalid) {
    SimulatedDisplayPort sim;
    // Another COM number than the tree knows, and a second open of a port already held.
    const auto missing = XrUserCmdPort::Open(8, 0, kDeviceDataLessTimeoutMs);
    const auto busy = XrUserCmdPort::Open(testing::kSimulatedComNumber, 0, kDeviceDataLessTimeoutMs);
    EXPECT_FALSE(missing->HandleValid());
    EXPECT_FALSE(busy->HandleValid());
    std::uint8_t value = 0;
    EXPECT_EQ(missing->GetBrightness(value), kUserCmdIoError);
    // The failed calls must not reach the simulated display, which is held open by sim throughout.
    EXPECT_TRUE(sim.display.received().empty());
}

// The timeout is read through the class and not through an object, so the value given to one Open
// applies to the other ports as well. The retry count is read from the port it was given to.
TEST(XrUserCmdPort, OpenSetsTheClassWideDataLessTimeout) {
    SimulatedDisplayPort sim;
    const auto other = XrUserCmdPort::Open(99, 2, 1234);
    EXPECT_EQ(XrUserCmdPort::DataLessTimeoutMs(), 1234u);
    EXPECT_EQ(other->RetryCount(), 2u);
}

// A call on the port and the complete frame it must put on the line.
struct PortRequestExample {
    const char* what;
    std::function<int(XrUserCmdPort&)> call;
    Bytes request;
};

// The last byte is the sum of the bytes after 0x59, modulo 256: for the read of 15,
// 07+01+00+0F+00+01+FF = 0x117, so 0x17 is sent. The second byte is the payload length plus 6, the
// sixth is 0 for a read and 1 for a write, and the seventh is the payload length. Two-byte
// arguments go low byte first, so 0x1E01 becomes 01 1E.
TEST(XrUserCmdPort, SendsTheDocumentedRequestBytes) {
    SimulatedDisplayPort sim;
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    CalibrationBlock block{};
    const PortRequestExample examples[] = {
        {"read of 15", [&](XrUserCmdPort& p) { return p.GetBrightness(u8); },
         {0x59, 0x07, 0x01, 0x00, 0x0F, 0x00, 0x01, 0xFF, 0x17}},
        {"write of 15 with 20", [&](XrUserCmdPort& p) { return p.SetBrightness(20); },
         {0x59, 0x07, 0x01, 0x00, 0x0F, 0x01, 0x01, 0x14, 0x2D}},
        {"write of 12, selector 1, value 30", [&](XrUserCmdPort& p) { return p.SetRgbGain(0x1E01); },
         {0x59, 0x08, 0x01, 0x00, 0x0C, 0x01, 0x02, 0x01, 0x1E, 0x37}},
        {"read of 61 for block 0x0102", [&](XrUserCmdPort& p) { return p.ReadCalibrationBlock(0x0102, block); },
         {0x59, 0x08, 0x01, 0x00, 0x3D, 0x00, 0x02, 0x02, 0x01, 0x4B}},
        {"read of 12 with selector 2", [&](XrUserCmdPort& p) { return p.GetRgbGain(2, u16); },
         {0x59, 0x07, 0x01, 0x00, 0x0C, 0x00, 0x01, 0x02, 0x17}},
    };
    for (const auto& e : examples) {
        // Empties the log so that the size check below counts the frames of this call alone; a
        // second frame would mean an unexpected retry.
        sim.display.clearReceived();
        EXPECT_EQ(e.call(*sim.port), kUserCmdSuccess) << e.what;
        const auto received = sim.display.received();
        ASSERT_EQ(received.size(), 1u) << e.what;
        EXPECT_EQ(received[0].bytes, e.request) << e.what;
        EXPECT_TRUE(received[0].sumValid) << e.what;
    }
}

// A raw reply frame, sent as it stands, and the code the port must make of it.
struct ReplyExample {
    const char* what;
    Bytes reply;
    int expected;
};

// The sixth byte carries the verdict, 0x41 for acceptance and 0x4E for refusal. An acceptance must
// name the command that was sent, while a refusal counts even under another number; both need
// exactly one payload byte here. The sum is looked for right after the payload, at 7 + n: with n =
// 1 and length byte 8 it is 0x5B at index 8, and the extra byte behind it is tolerated.
TEST(XrUserCmdPort, JudgesTheDocumentedRepliesToAWrite) {
    SimulatedDisplayPort sim;
    const ReplyExample examples[] = {
        {"acceptance", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5A}, kUserCmdSuccess},
        {"refusal", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x4E, 0x01, 0x00, 0x67}, kUserCmdRefused},
        {"refusal naming another command", {0x59, 0x07, 0x01, 0x01, 0x10, 0x4E, 0x01, 0x00, 0x68}, kUserCmdRefused},
        {"acceptance naming another command", {0x59, 0x07, 0x01, 0x01, 0x10, 0x41, 0x01, 0x00, 0x5B}, kUserCmdBadReply},
        {"refusal with two payload bytes", {0x59, 0x08, 0x01, 0x01, 0x0F, 0x4E, 0x02, 0x00, 0x00, 0x69},
         kUserCmdBadReply},
        {"length byte 6", {0x59, 0x06, 0x01, 0x01, 0x0F, 0x41, 0x00, 0x58}, kUserCmdBadReply},
        {"length byte beyond n + 6, sum at 7 + n", {0x59, 0x08, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5B, 0x00},
         kUserCmdSuccess},
        {"acceptance with two payload bytes", {0x59, 0x08, 0x01, 0x01, 0x0F, 0x41, 0x02, 0x00, 0x00, 0x5C},
         kUserCmdBadReply},
    };
    for (const auto& e : examples) {
        sim.display.scriptFaults({ReplyFault::rawReply(e.reply)});
        EXPECT_EQ(sim.port->SetBrightness(20), e.expected) << e.what;
    }
}

TEST(XrUserCmdPort, DecodesTheDocumentedReplyToASelectorRead) {
    SimulatedDisplayPort sim;
    sim.display.scriptFaults({ReplyFault::rawReply({0x59, 0x08, 0x01, 0x01, 0x0C, 0x41, 0x02, 0x80, 0x00, 0xD9})});
    std::uint16_t gain = 0;
    ASSERT_EQ(sim.port->GetRgbGain(2, gain), kUserCmdSuccess);
    // The payload 80 00 is read low byte first: 0x80 + 0x00 * 256 = 128. The opposite order would
    // give 32768.
    EXPECT_EQ(gain, 128);
}

// Sum and length of this reply are in order, so the command number alone must cause the rejection.
// The output keeps its -1. The fault is scripted once, and the second call therefore gets the
// regular reply.
TEST(XrUserCmdPort, ReplyNamingAnotherCommandIsRejectedEvenWithTheRightLength) {
    SimulatedDisplayPort sim;
    sim.display.setRegister(1, {0x01, 0x02, 0x03});
    sim.display.scriptFaults({ReplyFault::wrongCommandId(2)});
    std::int32_t value = -1;
    EXPECT_EQ(sim.port->GetParam01(value), kUserCmdBadReply);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(sim.port->GetParam01(value), kUserCmdSuccess);
    // Three register bytes, low byte first: 0x01 + 0x02 * 256 + 0x03 * 65536 = 197121.
    EXPECT_EQ(value, 197121);
}

// One scripted fault: the member that meets it, the code it must give, and the window in which
// the code must come (from the port's timeouts at the case's scale).
struct FaultCase {
    const char* name;
    ReplyFault fault;
    // Selects ExecCommand32() in place of GetBrightness(). The wait for its first reply byte is
    // then bounded by the data-less timeout instead of the ordinary one.
    bool dataLessCommand;
    int expected;
    double scale;
    // Lower and upper bound of the wait, as functions of the scaled timeouts.
    std::function<milliseconds(milliseconds firstByte, milliseconds dataLess, milliseconds budget)> atLeast;
    // Exclusive bound; the test adds kSchedulingSlack to it, so the cases give the bare timeouts.
    std::function<milliseconds(milliseconds firstByte, milliseconds dataLess, milliseconds budget)> below;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages;
// without it a failing case would show up as a dump of the object's bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class XrUserCmdPortFault : public ::testing::TestWithParam<FaultCase> {};

// Runs one scripted fault without retries, so the measured time is that of a single attempt, then
// makes a second, undisturbed call on the same port.
TEST_P(XrUserCmdPortFault, GivesItsCodeWithinItsTime) {
    const auto& c = GetParam();
    SimulatedDisplayPort sim(0, c.scale);
    sim.display.setRegister(15, {0x11});
    sim.display.scriptFaults({c.fault});
    // A marker that differs from the register's 0x11, so that an output written during a failed
    // call is noticed.
    std::uint8_t value = 0xEE;
    const auto t = timed([&] { return c.dataLessCommand ? sim.port->ExecCommand32() : sim.port->GetBrightness(value); });

    const auto firstByte = scaled(kFirstByteTimeout, c.scale);
    const auto dataLess = scaled(milliseconds{kDeviceDataLessTimeoutMs}, c.scale);
    const auto budget = scaled(kReplyBudget, c.scale);
    EXPECT_EQ(t.result, c.expected);
    EXPECT_GE(t.elapsed, c.atLeast(firstByte, dataLess, budget));
    EXPECT_LT(t.elapsed, c.below(firstByte, dataLess, budget) + kSchedulingSlack);
    if (c.expected != kUserCmdSuccess) {
        EXPECT_EQ(value, 0xEE) << "output kept on failure";
    }
    // The data-less command has no output, so a success of that kind leaves the marker in place
    // and is not compared with the register.
    if (c.expected == kUserCmdSuccess && !c.dataLessCommand) {
        EXPECT_EQ(value, 0x11);
    }

    // Whatever the fault left behind must not spoil the next call.
    ASSERT_TRUE(sim.display.waitUntilQuiet(milliseconds{5000}));
    // The port has to discard leftovers such as the rest of a rejected frame before it sends, or
    // this call would read them as the start of its own reply.
    EXPECT_EQ(sim.port->GetBrightness(value), kUserCmdSuccess);
    EXPECT_EQ(value, 0x11);
}

// Lower bound for cases in which the port may answer at once.
const auto kNothing = [](milliseconds, milliseconds, milliseconds) { return milliseconds{0}; };
// Upper bound for replies that can be judged as they arrive: waiting for a timeout before giving
// the code would count as a failure.
const auto kBeforeFirstByteTimeout = [](milliseconds f, milliseconds, milliseconds) { return f; };

// Silence before the first byte gives kUserCmdNoReply, silence after it gives kUserCmdBadReply
// once the reply budget is used up. The last case sends its bytes singly, 60 ms apart, and must
// still succeed: after the first byte the budget limits the wait, not the first-byte timeout. The
// case names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Faults, XrUserCmdPortFault,
    ::testing::Values(
        FaultCase{"NoFirstByte", ReplyFault::noReply(), false, kUserCmdNoReply, kShortTimeouts,
                  [](auto f, auto, auto) { return f; }, [](auto f, auto, auto b) { return f + b; }},
        FaultCase{"NoFirstByteToADataLessWrite", ReplyFault::noReply(), true, kUserCmdNoReply, kShortTimeouts,
                  [](auto, auto d, auto) { return d; }, [](auto, auto d, auto b) { return d + b; }},
        FaultCase{"HeaderThenSilence", ReplyFault::headerThenSilence(), false, kUserCmdBadReply, kShortTimeouts,
                  [](auto, auto, auto b) { return b; }, [](auto f, auto, auto b) { return f + b; }},
        FaultCase{"LengthByteAnnouncingMoreThanArrives", ReplyFault::lengthByte(0xFF), false, kUserCmdBadReply,
                  kShortTimeouts, [](auto, auto, auto b) { return b; }, [](auto f, auto, auto b) { return f + b; }},
        FaultCase{"BadSum", ReplyFault::badSum(), false, kUserCmdBadReply, 1.0, kNothing, kBeforeFirstByteTimeout},
        FaultCase{"WrongCommandId", ReplyFault::wrongCommandId(16), false, kUserCmdBadReply, 1.0, kNothing,
                  kBeforeFirstByteTimeout},
        FaultCase{"Refusal", ReplyFault::refuse(15), false, kUserCmdRefused, 1.0, kNothing, kBeforeFirstByteTimeout},
        FaultCase{"RefusalOfADataLessWrite", ReplyFault::refuse(32), true, kUserCmdRefused, 1.0, kNothing,
                  kBeforeFirstByteTimeout},
        FaultCase{"LengthByteBelowSeven", ReplyFault::lengthByte(6), false, kUserCmdBadReply, 1.0, kNothing,
                  kBeforeFirstByteTimeout},
        FaultCase{"LengthByteBelowPayloadLength",
                  ReplyFault::rawReply({0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x02, 0x11, 0x00, 0x6D}), false,
                  kUserCmdBadReply, 1.0, kNothing, kBeforeFirstByteTimeout},
        FaultCase{"EmptyPayload", ReplyFault::payload({}), false, kUserCmdBadReply, 1.0, kNothing,
                  kBeforeFirstByteTimeout},
        FaultCase{"StrayLeadingBytes", ReplyFault::strayLeadingBytes({0x00, 0x02}), false, kUserCmdBadReply, 1.0,
                  kNothing, kBeforeFirstByteTimeout},
        FaultCase{"ReplyInChunksWithGaps", ReplyFault::inChunks(2, milliseconds{30}), false, kUserCmdSuccess,
                  kShortTimeouts, kNothing, [](auto f, auto, auto b) { return f + b; }},
        FaultCase{"ReplyInChunksAfterTheFirstByteTimeout", ReplyFault::inChunks(1, milliseconds{60}), false,
                  kUserCmdSuccess, kShortTimeouts, kNothing, [](auto f, auto, auto b) { return f + b; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(XrUserCmdPort, LateReplyIsNotTakenForTheNextOne) {
    SimulatedDisplayPort sim(0, kShortTimeouts);
    sim.display.setRegister(15, {0x01});
    // Twice the scaled first-byte timeout, so the port has given up before the reply is sent.
    sim.display.scriptFaults({ReplyFault::delayed(scaled(kFirstByteTimeout, kShortTimeouts) * 2)});
    std::uint8_t value = 0;
    EXPECT_EQ(sim.port->GetBrightness(value), kUserCmdNoReply);
    ASSERT_TRUE(sim.display.waitUntilQuiet(milliseconds{5000}));  // the late reply is on the line now
    // The new value tells the two replies apart: reading 0x01 below would mean that the late one
    // was taken.
    sim.display.setRegister(15, {0x02});
    ASSERT_EQ(sim.port->GetBrightness(value), kUserCmdSuccess);
    EXPECT_EQ(value, 0x02);
}

// The stray frame passes the checks on sum, length and command number, so its 0x63 can be kept out
// only by emptying the input before the request is sent.
TEST(XrUserCmdPort, StaleBytesBeforeARequestAreDropped) {
    SimulatedDisplayPort sim;
    sim.display.setRegister(15, {0x14});
    // A complete, valid-looking reply to the same command with another value.
    sim.display.sendUnsolicited({0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x63, 0xBD});
    std::uint8_t value = 0;
    ASSERT_EQ(sim.port->GetBrightness(value), kUserCmdSuccess);
    EXPECT_EQ(value, 0x14);
}

// A retry setting with the faults for successive requests; attempts counts the requests that reach
// the display, the first one included.
struct RetryCase {
    const char* what;
    std::uint32_t retryCount;
    std::vector<ReplyFault> faults;
    int expected;
    std::size_t attempts;
};

// A retry count of n allows n + 1 attempts, and refusals are retried like damaged replies. One
// fault is used up per request and the display answers normally after the last: with two retries
// and one bad sum, the second attempt succeeds and the third is never sent.
TEST(XrUserCmdPort, RetriesEveryFailureUpToTheRetryCount) {
    const RetryCase cases[] = {
        {"no retries", 0, {ReplyFault::refuse(15)}, kUserCmdRefused, 1},
        {"two retries, all refused", 2, {ReplyFault::refuse(15), ReplyFault::refuse(15), ReplyFault::refuse(15)},
         kUserCmdRefused, 3},
        {"success in the second attempt", 2, {ReplyFault::badSum()}, kUserCmdSuccess, 2},
        {"stray bytes do not poison the retry", 1, {ReplyFault::strayLeadingBytes({0x00, 0x02})}, kUserCmdSuccess, 2},
        {"last code is returned", 1, {ReplyFault::refuse(15), ReplyFault::badSum()}, kUserCmdBadReply, 2},
    };
    for (const auto& c : cases) {
        // A fresh display and port for each case, so neither leftover faults nor logged requests
        // carry over.
        SimulatedDisplayPort sim(c.retryCount);
        sim.display.setRegister(15, {0x09});
        sim.display.scriptFaults(c.faults);
        std::uint8_t value = 0;
        EXPECT_EQ(sim.port->GetBrightness(value), c.expected) << c.what;
        EXPECT_EQ(sim.display.received().size(), c.attempts) << c.what;
        if (c.expected == kUserCmdSuccess) {
            EXPECT_EQ(value, 0x09) << c.what;
        }
    }
}

// The display is held by pointer here so that it can be destroyed while the port is still open.
// The port's handle stays valid, and the failure must surface in the next command as an I/O error,
// not as a missing reply.
TEST(XrUserCmdPort, DisplayVanishingMidSessionIsAnOperatingSystemFailure) {
    auto display = std::make_unique<DisplaySimulator>();
    testing::ScopedDeviceTree tree(testing::SingleComPortTree(3, display->devicePath()));
    const auto port = XrUserCmdPort::Open(3, 0, kDeviceDataLessTimeoutMs);
    ASSERT_TRUE(port->HandleValid());
    display.reset();
    EXPECT_EQ(port->SetBrightness(1), kUserCmdIoError);
}

}  // namespace
}  // namespace qxz::ga_dev::xrd_usbutil
