/*
 * Keeps the newest LfdMiscParam record and hands out four parts of it by name. onInputDataUpdated
 * copies the last record of a batch into cache_, and onOutputData finds the requested part in
 * kParts and copies it to the caller's buffer, whose needed size getOutputDataSize gives. Start,
 * stop and reset do not touch the cache, so the last values outlive them. No lock guards it, so
 * input and output calls must not overlap.
 */
#include "a1/morv_a1_display_node.hpp"

#include <middleware/trace/trace_scope.hpp>

#include <cstring>
#include <string_view>

namespace vaxo::zorq::morv_a1_display_node {
namespace {

using xr_recognizer_node_if::NodeResultBuilder;
using chrome_tracing_profiler::TraceScope;

constexpr NodeResultBuilder kResults("[morv-a1-display-node] ");
constexpr std::string_view kClass = "MorvA1DisplayNode::";
constexpr std::string_view kUnsupported = "Received an unsupported data name.";

// The four outputs: where each lies in LfdMiscParam.
struct OutputPart {
    std::string_view name;
    std::size_t offset;
    std::size_t size;
};
// The order matters: onOutputData and the exe methods address these entries by index. A new part
// needs its own branch there, since the last branch takes whatever the earlier ones did not.
constexpr OutputPart kParts[] = {
    {"DisplaySpec", offsetof(lfd_misc_param::LfdMiscParam, displaySpec), sizeof(display_spec::DisplaySpec)},
    {"LenticularLensSpec", offsetof(lfd_misc_param::LfdMiscParam, lensSpec), sizeof(lenticular_lens_spec::LenticularLensSpec)},
    {"WindowLayout", offsetof(lfd_misc_param::LfdMiscParam, windowLayout), sizeof(window_layout::WindowLayout)},
    {"XglParam", offsetof(lfd_misc_param::LfdMiscParam, xglParam), sizeof(xgl_param::XglParam)},
};

// Matches the exact name and returns a pointer into kParts itself, which is why onOutputData can
// compare addresses. Null stands for a null or unknown name.
const OutputPart* partOf(const char* dataName) {
    if (dataName == nullptr) return nullptr;
    for (const auto& part : kParts)
        if (part.name == dataName) return &part;
    return nullptr;
}

// The destination must have room for part.size bytes; only a null pointer is detected, and it
// yields the failure text.
NodeResult copyPart(const lfd_misc_param::LfdMiscParam& cache, const OutputPart& part, std::uint8_t* destination,
                    std::string_view failure) {
    if (destination == nullptr) return kResults.error(failure);
    std::memcpy(destination, reinterpret_cast<const std::uint8_t*>(&cache) + part.offset, part.size);
    return kResults.success();
}

}  // namespace

MorvA1DisplayNode::MorvA1DisplayNode(std::string name) : name_(std::move(name)) {
    // Gives the lens part usable values for requests that come before the first input.
    cache_.lensSpec = lenticular_lens_spec::kFallbackLenticularLensSpec;
}

NodeResult MorvA1DisplayNode::onStart() {
    TraceScope scope(kClass, "onStart");
    return kResults.success();
}

NodeResult MorvA1DisplayNode::onStop() {
    TraceScope scope(kClass, "onStop");
    return kResults.success();
}

NodeResult MorvA1DisplayNode::onReset() {
    TraceScope scope(kClass, "onReset");
    return kResults.success();
}

NodeResult MorvA1DisplayNode::onInputDataUpdated(const char* dataName, const std::uint8_t* records, std::int32_t count) {
    TraceScope scope(kClass, "onInputDataUpdated");
    // Checked first because the offset below uses count - 1, which must not be negative.
    if (count <= 0 || records == nullptr) return kResults.error("Input data does not exist.");
    if (dataName == nullptr || lfd_misc_param::LfdMiscParam::kDataName != dataName) return kResults.error(kUnsupported);
    // Only the last record counts: with three records the one at index 2 is copied and the two
    // older ones are dropped.
    return exeLfdMiscParamProcess(records + static_cast<std::size_t>(count - 1) * sizeof(lfd_misc_param::LfdMiscParam));
}

// Copies in two pieces: the display spec at the start, then everything from lensSpec up to
// padding1. Bytes between the pieces and from padding1 on keep their cached values, so a field
// added there would not be updated. The element is read with memcpy and needs no alignment.
NodeResult MorvA1DisplayNode::exeLfdMiscParamProcess(const std::uint8_t* element) {
    TraceScope scope(kClass, "exeLfdMiscParamProcess");
    auto* cache = reinterpret_cast<std::uint8_t*>(&cache_);
    // The window layout and xgl parts are updated only because they lie between these two offsets;
    // moving either one in the structure means revisiting this range.
    constexpr std::size_t kLensAt = offsetof(lfd_misc_param::LfdMiscParam, lensSpec);
    constexpr std::size_t kLayoutEnd = offsetof(lfd_misc_param::LfdMiscParam, padding1);
    std::memcpy(cache, element, sizeof(display_spec::DisplaySpec));
    std::memcpy(cache + kLensAt, element + kLensAt, kLayoutEnd - kLensAt);
    return kResults.success();
}

NodeResult MorvA1DisplayNode::exeDisplaySpecProcess(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeDisplaySpecProcess");
    return copyPart(cache_, kParts[0], destination, "Failed to copy display spec.");
}

NodeResult MorvA1DisplayNode::exeLenticularLensSpecProcess(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeLenticularLensSpecProcess");
    return copyPart(cache_, kParts[1], destination, "Failed to copy lenticular lens spec.");
}

NodeResult MorvA1DisplayNode::exeWindowLayoutProcess(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeWindowLayoutProcess");
    return copyPart(cache_, kParts[2], destination, "Failed to copy window layout.");
}

NodeResult MorvA1DisplayNode::exeXglParamProcess(std::uint8_t* destination) {
    TraceScope scope(kClass, "exeXglParamProcess");
    return copyPart(cache_, kParts[3], destination, "Failed to copy xgl param.");
}

// A null destination or an unknown name gives an error result, and updated, if supplied, is then
// set to false. It reports that the copy worked, not that the data changed since the last call, so
// repeated requests for "XglParam" each report true.
NodeResult MorvA1DisplayNode::onOutputData(const char* dataName, std::uint8_t* destination, bool* updated) {
    TraceScope scope(kClass, "onOutputData");
    const OutputPart* part = partOf(dataName);
    NodeResult result = part == nullptr                 ? kResults.error(kUnsupported)
                      : part == &kParts[0]              ? exeDisplaySpecProcess(destination)
                      : part == &kParts[1]              ? exeLenticularLensSpecProcess(destination)
                      : part == &kParts[2]              ? exeWindowLayoutProcess(destination)
                                                        : exeXglParamProcess(destination);
    if (updated != nullptr) *updated = result.status == xr_recognizer_node_if::NodeStatus::Success;
    return result;
}

// An unknown name sets the size to 0 as well as returning an error; size itself may be null.
NodeResult MorvA1DisplayNode::getOutputDataSize(const char* dataName, std::int32_t* size) {
    TraceScope scope(kClass, "getOutputDataSize");
    const OutputPart* part = partOf(dataName);
    if (size != nullptr) *size = part == nullptr ? 0 : static_cast<std::int32_t>(part->size);
    return part == nullptr ? kResults.error(kUnsupported) : kResults.success();
}

std::unique_ptr<NodeIF> createMorvA1DisplayNode(std::string name) {
    return std::make_unique<MorvA1DisplayNode>(std::move(name));
}

}  // namespace vaxo::zorq::morv_a1_display_node
