/*
 * Encodes and decodes the query frames carried as payloads of data messages: a header, the key,
 * the value and a zeroed trailer. The builders cover set, get and output data list queries, the
 * last nesting a record of comma-joined names as its value. parseQueryFrame reverses this: it
 * proves the lengths against the payload size first, then looks at the kind, the key and finally
 * the value by the rules of its kind. The parsed key, value and list text are views into the
 * payload, which must outlive them.
 */
#include "middleware/ipc/query_frame.hpp"

#include <algorithm>
#include <cstring>

#include "middleware/ipc/query_key_sizes.hpp"

namespace vaxo::zorq::viewcore {
namespace {

// Accepts 0x21 to 0x7e, so a space is refused as well as control characters. Bytes from 0x80 fail
// whether char is signed or not. An empty key passes, which is why parseQueryFrame tests for that
// first.
bool keyIsText(std::string_view key) {
    return std::all_of(key.begin(), key.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

// A set value and a get answer length must match the key's size when the key has a fixed one.
bool sizeFitsKey(QueryKind kind, std::string_view key, std::uint64_t size) {
    const auto fixed = fixedQueryValueSize(kind, key);
    // A key with a fixed size of 4 accepts 4 and nothing else; a key without one accepts 0 up to
    // kMaxQueryValueSize.
    return fixed ? size == *fixed : size <= kMaxQueryValueSize;
}

}  // namespace

std::vector<std::uint8_t> buildQueryFrame(QueryKind kind, std::string_view key,
                                          std::span<const std::uint8_t> value) {
    // Zero filled, so the trailer needs no write of its own.
    std::vector<std::uint8_t> frame(sizeof(QueryFrame) + key.size() + value.size() + kQueryFrameTrailerSize, 0);
    QueryFrame header{};
    header.kind = static_cast<std::uint8_t>(kind);
    header.keyLength = key.size();
    header.valueLength = value.size();
    std::memcpy(frame.data(), &header, sizeof header);
    std::memcpy(frame.data() + sizeof header, key.data(), key.size());
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!value.empty()) {
        std::memcpy(frame.data() + sizeof header + key.size(), value.data(), value.size());
    }
    return frame;
}

std::vector<std::uint8_t> buildSetQuery(std::string_view key, std::span<const std::uint8_t> value) {
    return buildQueryFrame(QueryKind::Set, key, value);
}

// A get has no value to send, so the value field carries the wanted answer length as eight bytes
// in native byte order.
std::vector<std::uint8_t> buildGetQuery(std::string_view key, std::uint64_t answerLength) {
    std::uint8_t value[sizeof answerLength];
    std::memcpy(value, &answerLength, sizeof answerLength);
    return buildQueryFrame(QueryKind::Get, key, value);
}

std::vector<std::uint8_t> buildOutputDataList(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) {
            text += ',';
        }
        text += name;
    }
    // textLength includes the closing NUL: {"a", "bc"} gives the text "a,bc", a count of 2 and a
    // textLength of 5.
    const OutputDataList header{names.size(), text.size() + 1};
    // The zero fill supplies both the NUL after the text and the trailer.
    std::vector<std::uint8_t> record(sizeof header + header.textLength + kOutputDataListTrailerSize, 0);
    std::memcpy(record.data(), &header, sizeof header);
    std::memcpy(record.data() + sizeof header, text.data(), text.size());
    return record;
}

std::vector<std::uint8_t> buildOutputDataListQuery(const std::vector<std::string>& names) {
    return buildQueryFrame(QueryKind::OutputDataList, kOutputDataListKey, buildOutputDataList(names));
}

std::string_view describe(QueryError error) {
    switch (error) {
        case QueryError::None: return "none";
        case QueryError::ShorterThanHeader: return "shorter than frame header and trailer";
        case QueryError::UnknownKind: return "unknown query kind";
        case QueryError::KeyBeyondPayload: return "key length beyond the payload";
        case QueryError::ValueBeyondPayload: return "value length beyond the payload";
        case QueryError::FrameSizeMismatch: return "frame size disagrees with key and value lengths";
        case QueryError::EmptyKey: return "empty key";
        case QueryError::KeyNotText: return "key is not printable text";
        case QueryError::ValueSizeWrongForKey: return "value size wrong for the key";
        case QueryError::AnswerTooLarge: return "asked answer length wrong for the key or too large";
        case QueryError::GetValueNotEight: return "get value is not one uint64";
        case QueryError::DataListKeyWrong: return "data list under another key";
        case QueryError::DataListMalformed: return "malformed data list";
    }
    return "unknown";
}

// Writes `names` and `text` only on success. `text` points into `record` and leaves out the NUL.
bool parseOutputDataList(std::span<const std::uint8_t> record, std::vector<std::string>& names,
                         std::string_view& text) {
    // Smallest possible record: header, the NUL of an empty text, trailer. It also keeps the
    // subtraction below from wrapping.
    if (record.size() < sizeof(OutputDataList) + 1 + kOutputDataListTrailerSize) {
        return false;
    }
    OutputDataList header;
    std::memcpy(&header, record.data(), sizeof header);
    if (header.textLength == 0 ||
        header.textLength != record.size() - sizeof header - kOutputDataListTrailerSize) {
        return false;
    }
    const auto* chars = reinterpret_cast<const char*>(record.data() + sizeof header);
    const std::string_view joined(chars, header.textLength - 1);
    // The one NUL must be the last byte; an earlier one would make readers that stop at a NUL see
    // fewer names.
    if (chars[header.textLength - 1] != '\0' || joined.find('\0') != std::string_view::npos) {
        return false;
    }
    std::vector<std::string> parts;
    // An empty text is a valid list of no names and skips the loop. Otherwise an empty name fails,
    // so "a,,b", ",a" and "a," are all refused.
    for (std::size_t begin = 0; !joined.empty();) {
        const std::size_t comma = joined.find(',', begin);
        const std::string_view name = joined.substr(begin, comma == std::string_view::npos ? comma : comma - begin);
        if (name.empty()) {
            return false;
        }
        parts.emplace_back(name);
        if (comma == std::string_view::npos) {
            break;
        }
        begin = comma + 1;
    }
    // The count in the header must agree with the names found: "a,bc" with a count of 3 is
    // refused.
    if (parts.size() != header.count) {
        return false;
    }
    names = std::move(parts);
    text = joined;
    return true;
}

ParsedQuery parseQueryFrame(std::span<const std::uint8_t> payload) {
    ParsedQuery q;
    if (payload.size() < sizeof(QueryFrame) + kQueryFrameTrailerSize) {
        q.error = QueryError::ShorterThanHeader;
        return q;
    }
    QueryFrame header;
    std::memcpy(&header, payload.data(), sizeof header);
    // Bytes left for key and value together; the size check above keeps this from wrapping.
    const std::uint64_t room = payload.size() - sizeof(QueryFrame) - kQueryFrameTrailerSize;
    if (header.keyLength > room) {
        q.error = QueryError::KeyBeyondPayload;
        return q;
    }
    // Compared by subtraction because a sum could wrap. With room 10, keyLength 4 and valueLength
    // 2^64-1 the sum would be 3 and pass, whereas comparing with 10 - 4 = 6 refuses it.
    if (header.valueLength > room - header.keyLength) {
        q.error = QueryError::ValueBeyondPayload;
        return q;
    }
    // Both lengths are now known to fit in `room`, so this sum cannot wrap. Bytes left over are an
    // error too.
    if (header.keyLength + header.valueLength != room) {
        q.error = QueryError::FrameSizeMismatch;
        return q;
    }
    if (header.kind < 1 || header.kind > 3) {
        q.error = QueryError::UnknownKind;
        return q;
    }
    // Filled in before the key and value checks, so a query refused by those still carries its
    // kind and key, for instance for a log line.
    q.kind = static_cast<QueryKind>(header.kind);
    q.key = std::string_view(reinterpret_cast<const char*>(payload.data() + sizeof header), header.keyLength);
    q.value = payload.subspan(sizeof header + header.keyLength, header.valueLength);
    if (q.key.empty()) {
        q.error = QueryError::EmptyKey;
    } else if (!keyIsText(q.key)) {
        q.error = QueryError::KeyNotText;
    } else if (q.kind == QueryKind::Set) {
        if (!sizeFitsKey(QueryKind::Set, q.key, q.value.size())) {
            q.error = QueryError::ValueSizeWrongForKey;
        }
    } else if (q.kind == QueryKind::Get) {
        if (q.value.size() != sizeof(std::uint64_t)) {
            q.error = QueryError::GetValueNotEight;
        } else {
            // Copied with memcpy because the value starts right after a key of any length and may
            // be unaligned.
            std::memcpy(&q.answerLength, q.value.data(), sizeof q.answerLength);
            if (!sizeFitsKey(QueryKind::Get, q.key, q.answerLength)) {
                q.error = QueryError::AnswerTooLarge;
            }
        }
    } else if (q.key != kOutputDataListKey) {
        q.error = QueryError::DataListKeyWrong;
    } else if (!parseOutputDataList(q.value, q.dataNames, q.dataListText)) {
        q.error = QueryError::DataListMalformed;
    }
    return q;
}

}  // namespace vaxo::zorq::viewcore
