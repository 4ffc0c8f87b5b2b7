#pragma once
// The frames a client puts into its data messages: keyed set and get queries and the list of
// data names it needs (key "output-data-list").
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::zorq::viewcore {

enum class QueryKind : std::uint8_t { Set = 1, Get = 2, OutputDataList = 3 };

struct QueryFrame {
    std::uint8_t kind;
    std::uint8_t zero[7];
    std::uint64_t keyLength;    // key bytes, no terminator
    std::uint64_t valueLength;  // value bytes
};
static_assert(sizeof(QueryFrame) == 24);
static_assert(offsetof(QueryFrame, keyLength) == 8);
static_assert(offsetof(QueryFrame, valueLength) == 16);
inline constexpr std::size_t kQueryFrameTrailerSize = 8;

struct OutputDataList {
    std::uint64_t count;       // number of data names
    std::uint64_t textLength;  // names joined by ",", with the terminating NUL
};
static_assert(sizeof(OutputDataList) == 16);
static_assert(offsetof(OutputDataList, textLength) == 8);
inline constexpr std::size_t kOutputDataListTrailerSize = 7;

inline constexpr std::string_view kOutputDataListKey = "output-data-list";

// Largest value or get answer a query may carry (camera images are the big ones).
inline constexpr std::uint64_t kMaxQueryValueSize = 16u * 1024u * 1024u;

std::vector<std::uint8_t> buildQueryFrame(QueryKind kind, std::string_view key,
                                          std::span<const std::uint8_t> value);
std::vector<std::uint8_t> buildSetQuery(std::string_view key, std::span<const std::uint8_t> value);
std::vector<std::uint8_t> buildGetQuery(std::string_view key, std::uint64_t answerLength);
std::vector<std::uint8_t> buildOutputDataList(const std::vector<std::string>& names);
std::vector<std::uint8_t> buildOutputDataListQuery(const std::vector<std::string>& names);

enum class QueryError {
    None,
    ShorterThanHeader,
    UnknownKind,
    KeyBeyondPayload,
    ValueBeyondPayload,
    FrameSizeMismatch,   // 24 + K + V + 8 differs from the payload size
    EmptyKey,
    KeyNotText,          // a NUL or a non-printable byte in the key
    ValueSizeWrongForKey,
    AnswerTooLarge,
    GetValueNotEight,
    DataListKeyWrong,
    DataListMalformed,
};
std::string_view describe(QueryError error);

struct ParsedQuery {
    QueryError error = QueryError::None;
    QueryKind kind{};
    std::string_view key;                 // views the payload
    std::span<const std::uint8_t> value;  // views the payload
    std::uint64_t answerLength = 0;       // get: the size of the answer asked for
    std::vector<std::string> dataNames;   // output-data list: the names, in order
    std::string_view dataListText;        // output-data list: the joined names, without NUL
    bool ok() const { return error == QueryError::None; }
};

// The one reader of a client's frame: sizes are checked before anything is read, a set value
// and a get answer length against the key's size when the key is known.
ParsedQuery parseQueryFrame(std::span<const std::uint8_t> payload);

// Parses a whole OutputDataList record (the value of a data-list frame).
bool parseOutputDataList(std::span<const std::uint8_t> record, std::vector<std::string>& names,
                         std::string_view& text);

}  // namespace vaxo::zorq::viewcore
