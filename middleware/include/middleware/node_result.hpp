#pragma once
// The status record every node operation answers with. Failed records are copied into the
// shared-memory node error ring, so the layout is fixed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

namespace vaxo::zorq::xr_recognizer_node_if {

enum class NodeStatus : std::uint8_t {
    Success = 0,
    NotYet = 1,  // nothing new yet; try again later
    Error = 2,
};

struct NodeResult {
    static constexpr std::size_t kMessageCapacity = 512;  // including the terminating NUL

    // All zero: success, code 0, empty message.
    NodeResult() = default;
    // A longer text is cut to kMessageCapacity - 1 characters.
    NodeResult(NodeStatus status, std::int32_t code, std::string_view text);

    std::string_view text() const;

    NodeStatus status = NodeStatus::Success;
    std::uint8_t padding[3] = {0, 0, 0};
    std::int32_t code = 0;
    char message[kMessageCapacity] = {};
};
static_assert(sizeof(NodeResult) == 520);
static_assert(offsetof(NodeResult, status) == 0);
static_assert(offsetof(NodeResult, code) == 4);
static_assert(offsetof(NodeResult, message) == 8);
static_assert(std::is_trivially_copyable_v<NodeResult>);
static_assert(std::is_standard_layout_v<NodeResult>);

// Builds a component's records with its tag (for example "[ose-camera-node] ") in front of the
// text. The tag must outlive the builder; tags are literals.
class NodeResultBuilder {
public:
    explicit constexpr NodeResultBuilder(std::string_view tag) : tag_(tag) {}

    NodeResult success() const;                       // status 0, code 0, tag + "Success"
    NodeResult notYet(std::string_view text) const;   // status 1, code 1
    NodeResult error(std::string_view text) const;    // status 2, code -1

private:
    std::string_view tag_;
};

}  // namespace vaxo::zorq::xr_recognizer_node_if
