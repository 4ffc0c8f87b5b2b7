#pragma once
// The Deviceless producers of display data: display description, window layout, camera
// settings and the bundle of weaving-display parameters.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "middleware/stub_nodes/stub_record_node.hpp"

namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto {

using xr_recognizer_node_if::NodeResult;

inline constexpr std::string_view kDisplayNameQuery = "display-name";
inline constexpr std::string_view kEnableStereoQuery = "enable-stereo";
inline constexpr std::string_view kStubDisplayName = "sample-display";

class StubDisplaySpecNode final : public middleware::StubRecordNode {
public:
    StubDisplaySpecNode(std::string name, std::int32_t graphId);

    bool DoesSupportSetQueryData(const char* queryKey) override;
    NodeResult SetDataWithQuery(const char* queryKey, const void* value,
                                std::size_t valueSize) override;
    bool DoesSupportGetQueryData(const char* queryKey) override;
    NodeResult GetDataWithQuery(const char* queryKey, void* destination,
                                std::size_t destinationSize) override;
};

class StubWindowLayoutNode final : public middleware::StubRecordNode {
public:
    StubWindowLayoutNode(std::string name, std::int32_t graphId);
};

}  // namespace vaxo::zorq::viewcore::xr_middleware_xrsdkproto

namespace vaxo::zorq::stub_lfd_camera_node {

class StubLfdCameraNode final : public middleware::StubRecordNode {
public:
    StubLfdCameraNode(std::string name, std::int32_t graphId);
};

}  // namespace vaxo::zorq::stub_lfd_camera_node

namespace vaxo::zorq::stub_lfd_miscparam_node {

// Publishes LenticularLensSpec, LfdMiscParam and XglParam from one LfdMiscParam record, so
// the three always agree.
class StubLfdMiscParamNode final : public middleware::StubRecordNode {
public:
    StubLfdMiscParamNode(std::string name, std::int32_t graphId);
};

}  // namespace vaxo::zorq::stub_lfd_miscparam_node
