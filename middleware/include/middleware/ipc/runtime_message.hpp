#pragma once
// The message record that crosses between viewcore and trackd: a 24-byte header, the payload,
// then 8 zero bytes. Everything little-endian; the block is sent whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vaxo::zorq::viewcore {

enum class RuntimeMessageType : std::uint32_t {
    Connect = 1,        // client -> server connect channel; 1 byte: bit 0 = exclusive owner
    Accepted = 2,       // server -> client ack channel
    Refused = 3,        // server -> client ack channel
    KeepAlive = 4,      // client -> server client channel
    Disconnection = 5,  // either way
    Data = 6,           // client -> server: a QueryFrame; server -> answer channel: the answer
    Stop = 100,         // a process to its own receiving thread
};

struct RuntimeMessage {
    std::uint32_t type;
    std::uint32_t processId;  // the client the message is about
    std::uint32_t threadId;   // that client's receive thread
    std::uint32_t reserved;
    std::uint64_t payloadSize;
};
static_assert(sizeof(RuntimeMessage) == 24);
static_assert(offsetof(RuntimeMessage, processId) == 4);
static_assert(offsetof(RuntimeMessage, threadId) == 8);
static_assert(offsetof(RuntimeMessage, reserved) == 12);
static_assert(offsetof(RuntimeMessage, payloadSize) == 16);

inline constexpr std::size_t kRuntimeMessageTrailerSize = 8;
inline constexpr std::size_t kRuntimeMessageOverhead = sizeof(RuntimeMessage) + kRuntimeMessageTrailerSize;

// Owned block of size + 32 bytes: header, payload (zeros when `payload` is null), trailer.
std::vector<std::uint8_t> BuildRuntimeMessage(RuntimeMessageType type, std::uint32_t processId,
                                              std::uint32_t threadId, std::uint64_t payloadSize,
                                              const void* payload);

enum class MessageError {
    None,
    ShorterThanHeader,       // fewer than 32 bytes
    PayloadSizeMismatch,     // header payloadSize disagrees with the bytes received
    TrailerNotZero,
    UnknownType,
    PayloadWrongForType,     // e.g. a keep-alive with a payload, a connect without its byte
};
std::string_view describe(MessageError error);

struct ParsedRuntimeMessage {
    MessageError error = MessageError::None;
    RuntimeMessageType type{};
    std::uint32_t processId = 0;
    std::uint32_t threadId = 0;
    std::span<const std::uint8_t> payload;  // views the received block
    bool ok() const { return error == MessageError::None; }
};

// Checks every size before it reads anything else; the block may come from any peer.
ParsedRuntimeMessage parseRuntimeMessage(std::span<const std::uint8_t> block);

}  // namespace vaxo::zorq::viewcore
