/*
 * Builds fixed-size result messages that are cut to fit instead of failing. NodeResultBuilder's
 * methods pass a status, a code and their tag to tagged, which puts the tag first and the text
 * after it.
 */
#include "middleware/node_result.hpp"

#include <algorithm>
#include <cstring>

namespace vaxo::zorq::xr_recognizer_node_if {

namespace {

// Appends as much of `text` as still fits before the terminating NUL; returns the new length.
std::size_t appendText(char* message, std::size_t length, std::string_view text) {
    // Needs length to be at most kMessageCapacity - 1, or the unsigned subtraction wraps.
    const std::size_t room = NodeResult::kMessageCapacity - 1 - length;
    const std::size_t count = std::min(room, text.size());
    std::memcpy(message + length, text.data(), count);
    return length + count;
}

NodeResult tagged(NodeStatus status, std::int32_t code, std::string_view tag,
                  std::string_view text) {
    NodeResult result(status, code, tag);
    // The constructor may have cut a long tag, so the append position is capped the same way; a
    // full message then takes no more text.
    appendText(result.message, std::min(tag.size(), NodeResult::kMessageCapacity - 1), text);
    return result;
}

}  // namespace

NodeResult::NodeResult(NodeStatus resultStatus, std::int32_t resultCode, std::string_view text)
    : status(resultStatus), code(resultCode) {
    appendText(message, 0, text);
}

std::string_view NodeResult::text() const {
    // The bounded scan cannot run past the array.
    return {message, ::strnlen(message, kMessageCapacity)};
}

NodeResult NodeResultBuilder::success() const {
    return tagged(NodeStatus::Success, 0, tag_, "Success");
}

NodeResult NodeResultBuilder::notYet(std::string_view text) const {
    return tagged(NodeStatus::NotYet, 1, tag_, text);
}

NodeResult NodeResultBuilder::error(std::string_view text) const {
    return tagged(NodeStatus::Error, -1, tag_, text);
}

}  // namespace vaxo::zorq::xr_recognizer_node_if
