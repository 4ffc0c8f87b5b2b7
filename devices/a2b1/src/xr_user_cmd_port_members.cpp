// The command members, one line each, generated from the catalogue list.
#include "a2b1/xr_user_cmd_port.hpp"

namespace qxz::ga_dev::xrd_usbutil {
namespace {

// The catalogue row of a member, found at compile time.
// (By index: sanitizer builds do not treat pointer comparisons as constant.)
constexpr std::size_t RowIndex(std::uint8_t id, Access access) {
    // Id and access must both match, because a read and a write may share an id. Without a match
    // the result is the table size, which Row turns into a build error.
    std::size_t i = 0;
    while (i < std::size(kUserCommandMembers) &&
           !(kUserCommandMembers[i].id == id && kUserCommandMembers[i].access == access)) {
        ++i;
    }
    return i;
}

template <std::uint8_t Id, Access A>
constexpr const UserCommandMember& Row() {
    constexpr std::size_t index = RowIndex(Id, A);
    // A command with no catalogue row stops the build here instead of indexing past the table at
    // run time.
    static_assert(index < std::size(kUserCommandMembers));
    return kUserCommandMembers[index];
}

}  // namespace

template <ReplyDecoding D>
int XrUserCmdPort::ReadMember(const UserCommandMember& command, std::uint16_t argument, DecodedValue<D>& out) {
    std::vector<std::uint8_t> reply;
    const int result = TransactWithRetry(command, argument, reply);
    // The output is assigned only on success, so after a failure the caller still has its old
    // value. ReplyPayload cuts the payload out of the whole frame before decoding.
    if (result == kUserCmdSuccess) out = DecodePayload<D>(ReplyPayload(reply));
    return result;
}

// The request encoding is taken from the catalogue row when the frame is built, so the argument is
// simply 0 here.
#define XR_DEFINE_READ(id, member, request, reply)                                      \
    int XrUserCmdPort::member(DecodedValue<ReplyDecoding::reply>& out) {                \
        return ReadMember<ReplyDecoding::reply>(Row<id, Access::Read>(), 0, out);         \
    }
#define XR_DEFINE_READ_WITH(id, member, request, reply)                                 \
    int XrUserCmdPort::member(RequestArgument<RequestEncoding::request> argument,       \
                              DecodedValue<ReplyDecoding::reply>& out) {                \
        return ReadMember<ReplyDecoding::reply>(Row<id, Access::Read>(), argument, out);  \
    }
// The reply is checked in the transaction and its payload dropped. Any failure, a refusal
// included, is repeated: with a retry count of 2 a write may be sent three times.
#define XR_DEFINE_WRITE(id, member, request)                                            \
    int XrUserCmdPort::member(RequestArgument<RequestEncoding::request> argument) {     \
        std::vector<std::uint8_t> reply;                                                \
        return TransactWithRetry(Row<id, Access::Write>(), argument, reply);              \
    }
// Commands without a value use the write row of their id and follow the same retry rule.
#define XR_DEFINE_EXEC(id, member)                                                      \
    int XrUserCmdPort::member() {                                                       \
        std::vector<std::uint8_t> reply;                                                \
        return TransactWithRetry(Row<id, Access::Write>(), 0, reply);                     \
    }

// The four macros are matched by position, so their order must agree with the list's parameters.
XR_USER_COMMAND_MEMBERS(XR_DEFINE_READ, XR_DEFINE_READ_WITH, XR_DEFINE_WRITE, XR_DEFINE_EXEC)

}  // namespace qxz::ga_dev::xrd_usbutil
