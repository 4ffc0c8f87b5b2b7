/*
 * Defines stub nodes that publish fixed display, window layout, camera and miscellaneous records.
 * Each constructor hands its trace labels, its prepared outputs and the graph id to
 * StubRecordNode, which carries the shared node behavior. The display spec node adds two queries
 * of its own, one that can be set and one that can be read, and the DoesSupport methods test the
 * same keys as the matching data methods.
 */
#include "middleware/stub_nodes/stub_display_nodes.hpp"

#include <spdlog/spdlog.h>

#include <cstring>

#include "middleware/records/display_spec.hpp"
#include "middleware/records/lfd_camera_settings.hpp"
#include "middleware/records/lfd_misc_param.hpp"
#include "middleware/records/window_layout.hpp"
#include "middleware/trace/trace_scope.hpp"
#include "stub_nodes/query_key.hpp"

namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto {

using chrome_tracing_profiler::TraceScope;

// The braces group the texts (class prefix, load step, log prefix) and the list of outputs; this
// node has a single output.
StubDisplaySpecNode::StubDisplaySpecNode(std::string name, std::int32_t graphId)
    : StubRecordNode({"StubDisplaySpecNode::", "loadDefaultDisplaySpec", "[stub-displayspec-node] "},
                     {middleware::stubOutput(display_spec::kStubDisplaySpec)}, std::move(name),
                     graphId) {}

bool StubDisplaySpecNode::DoesSupportSetQueryData(const char* queryKey) {
    TraceScope scope("StubDisplaySpecNode::", "DoesSupportSetQueryData");
    return isQueryKey(queryKey, kEnableStereoQuery);
}

// Expects at least one byte and treats any nonzero first byte as enabled. The flag is logged and
// not stored, so it does not alter the published display spec.
NodeResult StubDisplaySpecNode::SetDataWithQuery(const char* queryKey, const void* value,
                                                 std::size_t valueSize) {
    TraceScope scope("StubDisplaySpecNode::", "SetDataWithQuery");
    // A null key, a null value and a zero size all get the same error as an unknown key. Past this
    // test queryKey is not null, so the log call can print it.
    if (!isQueryKey(queryKey, kEnableStereoQuery) || value == nullptr || valueSize < 1) {
        return results().error(middleware::kUnsupportedQueryName);
    }
    const bool enabled = *static_cast<const std::uint8_t*>(value) != 0;
    spdlog::info("{}: query={}, value={}\n", "SetDataWithQuery", queryKey, enabled);
    return results().success();
}

bool StubDisplaySpecNode::DoesSupportGetQueryData(const char* queryKey) {
    TraceScope scope("StubDisplaySpecNode::", "DoesSupportGetQueryData");
    return isQueryKey(queryKey, kDisplayNameQuery);
}

// Copies the fixed display name into the caller's buffer. A buffer that is too small is refused as
// a whole, so no partial name is written.
NodeResult StubDisplaySpecNode::GetDataWithQuery(const char* queryKey, void* destination,
                                                 std::size_t destinationSize) {
    TraceScope scope("StubDisplaySpecNode::", "GetDataWithQuery");
    if (!isQueryKey(queryKey, kDisplayNameQuery) || destination == nullptr ||
        destinationSize < kStubDisplayName.size()) {
        return results().error(middleware::kUnsupportedQueryName);
    }
    // The name goes out without a terminating zero.
    std::memcpy(destination, kStubDisplayName.data(), kStubDisplayName.size());
    return results().success();
}

StubWindowLayoutNode::StubWindowLayoutNode(std::string name, std::int32_t graphId)
    : StubRecordNode(
          {"StubWindowLayoutNode::", "loadDefaultWindowLayout", "[stub-windowlayout-node] "},
          {middleware::stubOutput(window_layout::kStubWindowLayout)}, std::move(name), graphId) {}

}  // namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto

namespace vaxo::zorq::stub_lfd_camera_node {

// Unlike the other nodes here, this one passes a fourth label, for the copy step. Its record is
// built from a single 0.
StubLfdCameraNode::StubLfdCameraNode(std::string name, std::int32_t graphId)
    : StubRecordNode(
          {"StubLfdCameraNode::", "loadDefaultLfdCameraSettings", "[stub-lfd-camera-node] ", "copyLfdCameraSettings"},
          {middleware::stubOutput(lfd_camera_settings::LfdCameraSettings{0})}, std::move(name),
          graphId) {}

}  // namespace vaxo::zorq::stub_lfd_camera_node

namespace vaxo::zorq::stub_lfd_miscparam_node {

namespace {

// Gathers the same stub constants that are published separately, so the combined record agrees
// with the standalone ones.
lfd_misc_param::LfdMiscParam stubMiscParam() {
    lfd_misc_param::LfdMiscParam misc;
    misc.displaySpec = display_spec::kStubDisplaySpec;
    misc.lensSpec = lenticular_lens_spec::kStubLenticularLensSpec;
    misc.xglParam = xgl_param::kStubXglParam;
    misc.windowLayout = window_layout::kStubWindowLayout;
    return misc;
}

}  // namespace

// Publishes three outputs: the lens spec, the combined record and the xgl parameters. The separate
// parts are taken from stubMiscParam, so they match the combined record. Each call returns a
// temporary that is gone once the base is constructed, so an output has to hold its own copy.
StubLfdMiscParamNode::StubLfdMiscParamNode(std::string name, std::int32_t graphId)
    : StubRecordNode(
          {"StubLfdMiscParamNode::", "loadDefaultLfdMiscParam", "[stub-lfd-miscparam-node] "},
          {middleware::stubOutput(stubMiscParam().lensSpec), middleware::stubOutput(stubMiscParam()),
           middleware::stubOutput(stubMiscParam().xglParam)},
          std::move(name), graphId) {}

}  // namespace vaxo::zorq::stub_lfd_miscparam_node
