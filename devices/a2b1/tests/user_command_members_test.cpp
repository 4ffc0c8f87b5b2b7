// Every member of the port, driven from the catalogue list: the request it sends, the reply it
// accepts and decodes, and the replies it must reject without touching its output.
#include <a2b1/xr_user_cmd_port.hpp>
#include <a2b1_testing/simulated_display_port.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

using testing::ReplyFault;
using testing::SimulatedDisplayPort;
using Bytes = std::vector<std::uint8_t>;

// Arguments the members are called with, and the request payload each encoding must carry.
constexpr std::uint16_t kSelector = 0x02;
// The two bytes differ, so the expected payload {0x02, 0x01} proves that the low byte is sent
// first; with equal bytes a swapped order would pass unnoticed.
constexpr std::uint16_t kBlock = 0x0102;
constexpr std::uint16_t kValue = 0x17;
constexpr std::uint16_t kPair = 0x1E01;  // selector 0x01, value 0x1E

// Ties an encoding to the argument handed to the member and to the exact request bytes the display
// must then receive for it.
struct EncodingExpectation {
    RequestEncoding encoding;
    std::uint16_t argument;
    Bytes payload;
};
// None still expects one byte, 0xFF, and differs from Zero, which expects 0x00. Pair puts the low
// byte, the selector, first: 0x1E01 travels as 0x01, 0x1E.
const EncodingExpectation kEncodings[] = {
    {RequestEncoding::None, 0, {0xFF}},           {RequestEncoding::Zero, 0, {0x00}},
    {RequestEncoding::Selector, kSelector, {0x02}}, {RequestEncoding::Block, kBlock, {0x02, 0x01}},
    {RequestEncoding::Value, kValue, {0x17}},     {RequestEncoding::Pair, kPair, {0x01, 0x1E}},
};

// An encoding that gains a catalogue row but no entry in the table above ends in the exception, so
// a new encoding cannot slip through the suite without an expected payload.
const EncodingExpectation& expectationFor(RequestEncoding e) {
    for (const auto& x : kEncodings) {
        if (x.encoding == e) return x;
    }
    throw std::logic_error("encoding without expectation");
}

// What one call did, reduced to a form that no longer depends on the output type. Writes and plain
// commands have no output, so their probes report both flags as true and just the result code
// counts.
struct Outcome {
    int result;
    bool outputUntouched;
    bool outputIsServedValue;
};

using Call = std::function<Outcome(XrUserCmdPort&, std::uint16_t argument, const Bytes& served)>;

// Runs a reading member on an output that already holds a recognisable value, then compares the
// output with that value and with the decoded served bytes. A rejected reply must leave the first
// comparison true, an accepted one the second.
template <ReplyDecoding D>
Outcome probeRead(const std::function<int(DecodedValue<D>&)>& member, const Bytes& served) {
    // The filler goes through the same decoder as a real reply, which gives a valid starting value
    // for whatever type D decodes to.
    const Bytes filler(256, 0xA5);
    const DecodedValue<D> sentinel = DecodePayload<D>(filler);
    DecodedValue<D> out = sentinel;
    const int result = member(out);
    // The served bytes are decoded here with the catalogue's own decoder, so this shows that the
    // member applies the right decoding, not that the decoder is correct. The literal values in
    // the tests at the end cover that for two commands.
    return {result, out == sentinel, out == DecodePayload<D>(served)};
}

// Declared ahead of the fixture on purpose of name lookup: further down, the plain name
// UserCommandMember means the test class and no longer the catalogue row.
struct MemberCase {
    const UserCommandMember* row;
    Call call;
};

// GoogleTest finds this by argument-dependent lookup and prints the member's name for a failing
// case instead of the raw bytes of the struct.
void PrintTo(const MemberCase& c, std::ostream* os) { *os << c.row->name; }

// The four probe macros are expanded by the catalogue list inside an initialiser, hence the comma
// that ends them. Their parameters are pasted in as names: member after "p.", reply after
// "ReplyDecoding::".
#define PROBE_READ(id, member, request, reply)                                                       \
    MemberCase{FindUserCommand(id, Access::Read), [](XrUserCmdPort& p, std::uint16_t, const Bytes& s) { \
                   return probeRead<ReplyDecoding::reply>([&](auto& out) { return p.member(out); }, s); \
               }},
// The common 16-bit argument is cast to the type the encoding prescribes, so one Call signature
// serves members with different parameter types.
#define PROBE_READ_WITH(id, member, request, reply)                                                  \
    MemberCase{FindUserCommand(id, Access::Read), [](XrUserCmdPort& p, std::uint16_t a, const Bytes& s) { \
                   return probeRead<ReplyDecoding::reply>(                                           \
                       [&](auto& out) {                                                              \
                           return p.member(static_cast<RequestArgument<RequestEncoding::request>>(a), out); \
                       },                                                                            \
                       s);                                                                           \
               }},
// The look-up uses the access as well as the id, so a write is matched with its own row even where
// the same id can be read.
#define PROBE_WRITE(id, member, request)                                                              \
    MemberCase{FindUserCommand(id, Access::Write), [](XrUserCmdPort& p, std::uint16_t a, const Bytes&) { \
                   return Outcome{p.member(static_cast<RequestArgument<RequestEncoding::request>>(a)), true, true}; \
               }},
// Members without an argument or an output are looked up as writes, since they too change
// something on the display and return just a result code.
#define PROBE_EXEC(id, member)                                                                       \
    MemberCase{FindUserCommand(id, Access::Write), [](XrUserCmdPort& p, std::uint16_t, const Bytes&) { \
                   return Outcome{p.member(), true, true};                                           \
               }},

// Built on first use, so the instantiation further down does not depend on the order in which
// namespace-scope objects are initialised.
const std::vector<MemberCase>& memberCases() {
    static const std::vector<MemberCase> cases{
        XR_USER_COMMAND_MEMBERS(PROBE_READ, PROBE_READ_WITH, PROBE_WRITE, PROBE_EXEC)};
    return cases;
}

class UserCommandMember : public ::testing::TestWithParam<MemberCase> {
protected:
    // The return type is spelled out with its namespace because the class name hides the catalogue
    // type of the same name.
    const qxz::ga_dev::xrd_usbutil::UserCommandMember& row() const { return *GetParam().row; }
    std::uint16_t argument() const { return expectationFor(row().request).argument; }
    // Reads that carry an argument are served from the register filed under that argument: a
    // Selector read from key 0x02, a Block read from key 0x0102. Reads with None or Zero, and
    // writes, use key 0.
    std::uint16_t registerKey() const {
        return row().access == Access::Read && row().request != RequestEncoding::None &&
                       row().request != RequestEncoding::Zero
                   ? argument()
                   : 0;
    }
    // A payload of the longest allowed length, different for every command.
    Bytes servedPayload() const {
        Bytes p(ReplyLengthRule(row().reply).max);
        // The cast wraps modulo 256. For id 9 the bytes start 0x40, 0x4D, 0x5A; since 7 and 13 are
        // odd, neither two 8-bit ids nor two nearby positions share a value, and a swapped or
        // shifted byte shows.
        for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(row().id * 7 + i * 13 + 1);
        return p;
    }
    Outcome call(SimulatedDisplayPort& sim, const Bytes& served) const {
        return GetParam().call(*sim.port, argument(), served);
    }

    SimulatedDisplayPort sim_;
};

TEST_P(UserCommandMember, SendsItsRequestAndDecodesTheAcceptedReply) {
    const Bytes served = servedPayload();
    // Writes need no preparation: the simulated display acknowledges them, while a read has to
    // find its payload in the register first.
    if (row().access == Access::Read) sim_.display.setRegister(row().id, registerKey(), served);

    const Outcome o = call(sim_, served);
    ASSERT_EQ(o.result, kUserCmdSuccess);
    EXPECT_TRUE(o.outputIsServedValue);

    const auto received = sim_.display.received();
    // One call must produce exactly one frame; a retry or an additional query would fail here even
    // if the result were right.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].commandId, row().id);
    EXPECT_EQ(received[0].access, row().access);
    EXPECT_EQ(received[0].payload, expectationFor(row().request).payload);

    if (row().request == RequestEncoding::Value) {
        EXPECT_EQ(sim_.display.registerValue(row().id), (Bytes{0x17}));
    }
    // The request carried one value byte, yet the register holds two, low byte first. This matches
    // the paired reads, which reject a 1-byte reply.
    if (row().request == RequestEncoding::Pair) {
        EXPECT_EQ(sim_.display.registerValue(row().id, 0x01), (Bytes{0x1E, 0x00}));
    }
}

TEST_P(UserCommandMember, RefusalGivesMinusFiveAndKeepsTheOutput) {
    sim_.display.scriptFaults({ReplyFault::refuse(row().id)});
    const Outcome o = call(sim_, servedPayload());
    EXPECT_EQ(o.result, kUserCmdRefused);
    EXPECT_TRUE(o.outputUntouched);
}

// Tries one byte more than the longest reply and, where the minimum exceeds one, one byte less
// than the shortest. A fixed length of 2 is tried with 3 and 1; a minimum of 1 skips the empty
// reply, which is tested below for command 3.
TEST_P(UserCommandMember, PayloadOutsideTheLengthRuleIsABadReply) {
    const auto rule = ReplyLengthRule(row().reply);
    std::vector<std::size_t> wrongLengths{std::size_t{rule.max} + 1};
    if (rule.min > 1) wrongLengths.push_back(rule.min - 1);
    for (const std::size_t n : wrongLengths) {
        sim_.display.scriptFaults({ReplyFault::payload(Bytes(n, 0x33))});
        const Outcome o = call(sim_, Bytes(n, 0x33));
        EXPECT_EQ(o.result, kUserCmdBadReply) << n << " payload bytes";
        EXPECT_TRUE(o.outputUntouched) << n << " payload bytes";
    }
}

// GoogleTest takes the names as part of the test name, so they must be unique and made of letters,
// digits and underscores; a read and a write of one id need different names.
INSTANTIATE_TEST_SUITE_P(Catalogue, UserCommandMember, ::testing::ValuesIn(memberCases()),
                         [](const auto& info) { return std::string(info.param.row->name); });

struct LengthCase {
    const char* what;
    std::function<int(XrUserCmdPort&)> call;
    std::size_t payloadLength;
};

// The reply lengths the catalogue singles out.
TEST(UserCommandMemberLengths, SingledOutReplyLengthsAreRejected) {
    SimulatedDisplayPort sim;
    Text9 t9{};
    Text13 t13{};
    Text7 t7{};
    CalibrationBlock block{};
    std::uint16_t u16 = 0;
    const LengthCase cases[] = {
        {"command 3, 10 bytes", [&](XrUserCmdPort& p) { return p.GetSoftwareVersion(t9); }, 10},
        {"command 4, 12 bytes", [&](XrUserCmdPort& p) { return p.GetParam04(t13); }, 12},
        {"command 10, 8 bytes", [&](XrUserCmdPort& p) { return p.GetSerialNumber(t7); }, 8},
        {"command 44, 8 bytes", [&](XrUserCmdPort& p) { return p.GetParam44(t7); }, 8},
        {"command 61, 127 bytes", [&](XrUserCmdPort& p) { return p.ReadCalibrationBlock(0, block); }, 127},
        {"command 12 read, 1 byte", [&](XrUserCmdPort& p) { return p.GetRgbGain(0, u16); }, 1},
        {"command 13 read, 1 byte", [&](XrUserCmdPort& p) { return p.GetRgbBias(0, u16); }, 1},
        {"command 53 read, 1 byte", [&](XrUserCmdPort& p) { return p.GetIpdUserParam(0, u16); }, 1},
        {"a write, 2 bytes", [&](XrUserCmdPort& p) { return p.SetBrightness(1); }, 2},
        {"command 3, no bytes", [&](XrUserCmdPort& p) { return p.GetSoftwareVersion(t9); }, 0},
    };
    // The outputs are shared between the cases and not examined here, since the previous suite
    // already checks that a rejected reply leaves them alone.
    for (const auto& c : cases) {
        sim.display.scriptFaults({ReplyFault::payload(Bytes(c.payloadLength, 0x30))});
        EXPECT_EQ(c.call(*sim.port), kUserCmdBadReply) << c.what;
    }
}

// Three bytes arrive for a nine-character text. The output starts full of 'x', so the six zeros
// expected after "1.0" must have been written by the member and were not there before.
TEST(UserCommandMemberLengths, ShortSoftwareVersionIsZeroFilled) {
    SimulatedDisplayPort sim;
    sim.display.setRegister(3, {0x31, 0x2E, 0x30});
    Text9 version;
    version.fill('x');
    ASSERT_EQ(sim.port->GetSoftwareVersion(version), kUserCmdSuccess);
    EXPECT_EQ(version, (Text9{'1', '.', '0', 0, 0, 0, 0, 0, 0}));
}

TEST(UserCommandMemberLengths, TemperatureReadDecodesHalfSteps) {
    SimulatedDisplayPort sim;
    // 0x19 gives 25 whole degrees and 0x80 in the last byte adds the half, 25.5; the leading byte
    // becomes the first field of the reading.
    sim.display.setRegister(9, {0x00, 0x19, 0x80});
    HalfStepReading reading;
    ASSERT_EQ(sim.port->GetTemperature(reading), kUserCmdSuccess);
    EXPECT_EQ(reading, (HalfStepReading{0, 25.5}));
    EXPECT_EQ(sim.display.received().back().payload, (Bytes{0x00}));
}

}  // namespace
}  // namespace qxz::ga_dev::xrd_usbutil
