// Building and checking user-command frames, byte for byte.
#include <a2b1/user_command_catalogue.hpp>
#include <a2b1/user_command_frame.hpp>

#include <gtest/gtest.h>

#include <vector>

namespace qxz::ga_dev::xrd_usbutil {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One request and the frame it must produce. The argument holds up to two payload bytes, and how
// many of them are sent depends on the encoding.
struct FrameExample {
    const char* what;
    std::uint8_t id;
    Access access;
    RequestEncoding encoding;
    std::uint16_t argument;
    Bytes expected;
};

// A frame is header, length, fixed byte, direction (0 for a request), id, access, payload length
// n, payload and sum. The length byte is n + 6, so the frame has two bytes more than it says. The
// sum leaves out the header and keeps the low eight bits: for the read of 15, 07+01+00+0F+00+01+FF
// is 0x117, giving 0x17.
TEST(UserCommandFrame, RequestsMatchTheDocumentedBytes) {
    const FrameExample examples[] = {
        {"read of 15", 15, Access::Read, RequestEncoding::None, 0, {0x59, 0x07, 0x01, 0x00, 0x0F, 0x00, 0x01, 0xFF, 0x17}},
        {"write of 15 with 20", 15, Access::Write, RequestEncoding::Value, 20,
         {0x59, 0x07, 0x01, 0x00, 0x0F, 0x01, 0x01, 0x14, 0x2D}},
        {"write of 12, selector 1, value 30", 12, Access::Write, RequestEncoding::Pair, 0x1E01,
         {0x59, 0x08, 0x01, 0x00, 0x0C, 0x01, 0x02, 0x01, 0x1E, 0x37}},
        {"read of 61, block 0x0102", 61, Access::Read, RequestEncoding::Block, 0x0102,
         {0x59, 0x08, 0x01, 0x00, 0x3D, 0x00, 0x02, 0x02, 0x01, 0x4B}},
        {"read of 12, selector 2", 12, Access::Read, RequestEncoding::Selector, 2,
         {0x59, 0x07, 0x01, 0x00, 0x0C, 0x00, 0x01, 0x02, 0x17}},
        {"read of 9", 9, Access::Read, RequestEncoding::Zero, 0, {0x59, 0x07, 0x01, 0x00, 0x09, 0x00, 0x01, 0x00, 0x12}},
    };
    for (const auto& e : examples) {
        EXPECT_EQ(BuildCommandFrame(e.id, e.access, EncodeRequestPayload(e.encoding, e.argument)), e.expected)
            << e.what;
    }
}

TEST(UserCommandFrame, PayloadTooLongForTheLengthByteBuildsNothing) {
    // The 8 extra bytes are the seven before the payload and the sum after it. One payload byte
    // more gives an empty frame instead of a length that wraps around.
    EXPECT_EQ(BuildCommandFrame(1, Access::Write, Bytes(kMaxFramePayload, 0)).size(), kMaxFramePayload + 8);
    EXPECT_TRUE(BuildCommandFrame(1, Access::Write, Bytes(kMaxFramePayload + 1, 0)).empty());
}

struct CheckCase {
    const char* what;
    Bytes reply;
    ReplyCheck expected;
};

// The accepted reply to a write of 15: 59 07 01 01 0F 41 01 00 5A.
TEST(UserCommandFrame, ValidationRejectsEachFaultWithItsCheck) {
    // Most faulty frames carry a sum that matches their altered bytes, so the named check is the
    // one that must catch them. The fixed-byte case, for instance, ends in 5B because its third
    // byte grew by one. The header is judged before the size, hence BadHeader for three bytes. In
    // the last case the sum is found through the payload length, at index 8, and the trailing EE
    // is ignored.
    const CheckCase cases[] = {
        {"accepted reply", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5A}, ReplyCheck::Passed},
        {"two bytes", {0x59, 0x07}, ReplyCheck::TooShort},
        {"shorter than the length byte says", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00}, ReplyCheck::TooShort},
        {"header first, even when short", {0x58, 0x07, 0x01}, ReplyCheck::BadHeader},
        {"fixed byte", {0x59, 0x07, 0x02, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5B}, ReplyCheck::BadFixedByte},
        {"length byte 6", {0x59, 0x06, 0x01, 0x01, 0x0F, 0x41, 0x00, 0x58}, ReplyCheck::LengthOutOfRange},
        {"payload length past the length byte", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x02, 0x00, 0x5B},
         ReplyCheck::LengthOutOfRange},
        {"sum", {0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5B}, ReplyCheck::BadSum},
        {"longer length byte, sum at 7 + n", {0x59, 0x08, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5B, 0xEE},
         ReplyCheck::Passed},
    };
    for (const auto& c : cases) EXPECT_EQ(ValidateReplyFrame(c.reply), c.expected) << c.what;
}

TEST(UserCommandFrame, FormChecksTellAcceptanceFromRefusal) {
    // The frames below all have correct sums, so each rejection comes from the form of the reply
    // and not from damaged bytes.
    const PayloadLengthRule one{1, 1};
    const Bytes accepted{0x59, 0x07, 0x01, 0x01, 0x0F, 0x41, 0x01, 0x00, 0x5A};
    const Bytes refused{0x59, 0x07, 0x01, 0x01, 0x0F, 0x4E, 0x01, 0x00, 0x67};
    const Bytes refusedOther{0x59, 0x07, 0x01, 0x01, 0x10, 0x4E, 0x01, 0x00, 0x68};
    const Bytes request{0x59, 0x07, 0x01, 0x00, 0x0F, 0x41, 0x01, 0x00, 0x59};
    const Bytes twoByteRefusal{0x59, 0x08, 0x01, 0x01, 0x0F, 0x4E, 0x02, 0x00, 0x00, 0x69};

    // The same frame passes or fails depending on the id and the length rule the caller expects.
    EXPECT_EQ(CheckReplyForm(accepted, 15, one), ReplyCheck::Passed);
    EXPECT_EQ(CheckReplyForm(accepted, 16, one), ReplyCheck::WrongCommand);
    EXPECT_EQ(CheckReplyForm(accepted, 15, {2, 2}), ReplyCheck::PayloadLengthBreaksRule);
    EXPECT_EQ(CheckReplyForm(refused, 15, one), ReplyCheck::WrongStatus);
    EXPECT_EQ(CheckReplyForm(request, 15, one), ReplyCheck::NotAReply);

    EXPECT_EQ(CheckRefusalReply(refused), ReplyCheck::Passed);
    // The refusal check takes no id, so a refusal naming another command, here 16, passes as well.
    EXPECT_EQ(CheckRefusalReply(refusedOther), ReplyCheck::Passed);
    EXPECT_EQ(CheckRefusalReply(accepted), ReplyCheck::WrongStatus);
    // A refusal must have exactly one payload byte, even when the longer frame is otherwise
    // consistent.
    EXPECT_EQ(CheckRefusalReply(twoByteRefusal), ReplyCheck::PayloadLengthBreaksRule);
    EXPECT_EQ(CheckRefusalReply(request), ReplyCheck::NotAReply);
}

// Every combination of length byte and payload-length byte in frames of every size up to the
// largest one a length byte can announce: a frame passes only when its bytes agree, and no check
// ever reads past the end (the sanitizer build would report it).
TEST(UserCommandFrame, NoLengthByteMakesAChecksumOrFormCheckReadPastTheFrame) {
    for (std::size_t size = 0; size <= 16; ++size) {
        for (int length = 0; length < 256; ++length) {
            // Payload lengths that could fit these small frames are tried one by one; larger ones
            // are sampled in steps of 17, up to 254.
            for (int n = 0; n < 256; n += (n < 16 ? 1 : 17)) {
                Bytes frame(size, 0);
                // Each byte is set only if the frame reaches that far, so the test itself stays in
                // bounds. The id at index 4 stays 0, which is the id passed to CheckReplyForm
                // below.
                if (size > 0) frame[0] = kFrameHeader;
                if (size > 1) frame[1] = static_cast<std::uint8_t>(length);
                if (size > 2) frame[2] = kFrameFixedByte;
                if (size > 3) frame[3] = 1;
                if (size > 5) frame[5] = kReplyAccepted;
                if (size > 6) frame[6] = static_cast<std::uint8_t>(n);
                // This comes last because the sum covers the bytes set above. When its place lies
                // past the end it is left out, and such a frame must be rejected anyway.
                if (size > 7 + static_cast<std::size_t>(n)) frame[7 + n] = ComputeFrameSum(frame);
                const auto check = ValidateReplyFrame(frame);
                // The frame must hold all that its length byte announces, and the length must
                // cover the payload. Size 9 with length 7 and n = 1 passes; n = 2 needs a length
                // of at least 8 and fails. Together the conditions give size >= n + 8, so an
                // accepted frame has room for its sum.
                const bool consistent = size >= std::size_t(length) + 2 && length >= 7 && length >= n + 6;
                EXPECT_EQ(check == ReplyCheck::Passed, consistent) << size << " " << length << " " << n;
                // The results of these three calls are dropped: they run on inconsistent frames
                // too, only to exercise their reads. The wide 0 to 255 rule lets every payload
                // length through.
                CheckReplyForm(frame, 0, {0, 255});
                CheckRefusalReply(frame);
                ReplyPayload(frame);
            }
        }
    }
}

}  // namespace
}  // namespace qxz::ga_dev::xrd_usbutil
