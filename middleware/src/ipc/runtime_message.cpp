/*
 * Builds and parses the blocks exchanged between runtime client and server: a fixed header with
 * type, ids and payload size, then the payload, then a trailer of zeros. The parser accepts a
 * block only if its size, trailer, type and payload size for that type all agree. The accepted
 * payload is a view into the block, so the block must be kept while it is used.
 */
#include "middleware/ipc/runtime_message.hpp"

#include <algorithm>
#include <cstring>

namespace vaxo::zorq::viewcore {
namespace {

// Payload size each type must carry; -1: any.
long long requiredPayloadSize(RuntimeMessageType type) {
    switch (type) {
        case RuntimeMessageType::Connect: return 1;
        case RuntimeMessageType::Data: return -1;
        default: return 0;
    }
}

// Type numbers come from another process, so they are matched one by one. A new type must be
// listed here or it is refused, and requiredPayloadSize would demand an empty payload for it
// unless given its own case.
bool knownType(std::uint32_t type) {
    switch (static_cast<RuntimeMessageType>(type)) {
        case RuntimeMessageType::Connect:
        case RuntimeMessageType::Accepted:
        case RuntimeMessageType::Refused:
        case RuntimeMessageType::KeepAlive:
        case RuntimeMessageType::Disconnection:
        case RuntimeMessageType::Data:
        case RuntimeMessageType::Stop: return true;
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> BuildRuntimeMessage(RuntimeMessageType type, std::uint32_t processId,
                                              std::uint32_t threadId, std::uint64_t payloadSize,
                                              const void* payload) {
    // Zero filled, which also writes the trailer that parseRuntimeMessage checks.
    std::vector<std::uint8_t> block(payloadSize + kRuntimeMessageOverhead, 0);
    const RuntimeMessage header{static_cast<std::uint32_t>(type), processId, threadId, 0, payloadSize};
    std::memcpy(block.data(), &header, sizeof header);
    // With a null payload and a nonzero size, the payload goes out as zeros.
    if (payload != nullptr && payloadSize > 0) {
        std::memcpy(block.data() + sizeof header, payload, payloadSize);
    }
    return block;
}

std::string_view describe(MessageError error) {
    switch (error) {
        case MessageError::None: return "none";
        case MessageError::ShorterThanHeader: return "shorter than header and trailer";
        case MessageError::PayloadSizeMismatch: return "payload size disagrees with the bytes received";
        case MessageError::TrailerNotZero: return "trailer not zero";
        case MessageError::UnknownType: return "unknown message type";
        case MessageError::PayloadWrongForType: return "payload size wrong for the message type";
    }
    return "unknown";
}

ParsedRuntimeMessage parseRuntimeMessage(std::span<const std::uint8_t> block) {
    ParsedRuntimeMessage parsed;
    // Must come first: it makes the header readable and keeps the subtraction below from wrapping.
    if (block.size() < kRuntimeMessageOverhead) {
        parsed.error = MessageError::ShorterThanHeader;
        return parsed;
    }
    RuntimeMessage header;
    std::memcpy(&header, block.data(), sizeof header);
    // Exact match: a truncated block and one with extra bytes both fail, so the trailer and
    // payload spans below stay inside the block.
    if (header.payloadSize != block.size() - kRuntimeMessageOverhead) {
        parsed.error = MessageError::PayloadSizeMismatch;
        return parsed;
    }
    const auto trailer = block.last(kRuntimeMessageTrailerSize);
    if (std::any_of(trailer.begin(), trailer.end(), [](std::uint8_t b) { return b != 0; })) {
        parsed.error = MessageError::TrailerNotZero;
        return parsed;
    }
    if (!knownType(header.type)) {
        parsed.error = MessageError::UnknownType;
        return parsed;
    }
    const auto type = static_cast<RuntimeMessageType>(header.type);
    const long long required = requiredPayloadSize(type);
    // A Connect with 0 or 2 payload bytes is refused, as is a KeepAlive with one; Data passes with
    // any size.
    if (required >= 0 && header.payloadSize != static_cast<std::uint64_t>(required)) {
        parsed.error = MessageError::PayloadWrongForType;
        return parsed;
    }
    // Type, ids and payload are filled in only after all checks, so a failed result carries just
    // its error.
    parsed.type = type;
    parsed.processId = header.processId;
    parsed.threadId = header.threadId;
    parsed.payload = block.subspan(sizeof header, header.payloadSize);
    return parsed;
}

}  // namespace vaxo::zorq::viewcore
