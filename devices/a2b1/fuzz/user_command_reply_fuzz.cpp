// A reply frame from a display's command port: checked, then its payload decoded as each reply
// kind is.
#include <cstddef>
#include <cstdint>
#include <span>

#include "a2b1/user_command_catalogue.hpp"
#include "a2b1/user_command_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace qxz::ga_dev::xrd_usbutil;
    const std::span reply(data, size);
    if (ValidateReplyFrame(reply) != ReplyCheck::Passed) return 0;
    CheckRefusalReply(reply);
    const std::uint8_t commandId = size > 3 ? data[3] : 0;
    // The rule's bounds from the input too, so every length check is reached.
    const std::uint8_t low = size > 4 ? data[4] : 0;
    CheckReplyForm(reply, commandId, PayloadLengthRule{low, static_cast<std::uint8_t>(low + (size > 5 ? data[5] % 8 : 0))});
    const auto payload = ReplyPayload(reply);
    DecodeUint24(payload);
    DecodeUint16(payload);
    DecodeHalfStep9(payload);
    DecodeBlock128(payload);
    return 0;
}
