#include "middleware/graph/node_factory.hpp"

#include <exception>
#include <string_view>

#include "middleware/logging/log_line.hpp"
#include "middleware/stub_nodes/stub_display_nodes.hpp"
#include "middleware/stub_nodes/stub_head_pose_node.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

struct KnownNode {
    std::string_view nodeName;
    std::unique_ptr<NodeIF> (*create)(std::int32_t graphId);
};

template <typename Node>
std::unique_ptr<NodeIF> make(std::int32_t graphId) {
    return std::make_unique<Node>(std::string(), graphId);
}

// Compared in this order. The device and tracking nodes join when their libraries exist.
constexpr KnownNode kKnownNodes[] = {
    {"System/Stub/DisplaySpec", &make<viewcore::xr_middleware_xrsdkproto::StubDisplaySpecNode>},
    {"System/Stub/HeadPose", &make<viewcore::xr_middleware_xrsdkproto::StubHeadPoseNode>},
    {"System/Stub/StubLfdCameraNode", &make<stub_lfd_camera_node::StubLfdCameraNode>},
    {"System/Stub/StubLfdMiscParamNode", &make<stub_lfd_miscparam_node::StubLfdMiscParamNode>},
    {"System/Stub/WindowLayout", &make<viewcore::xr_middleware_xrsdkproto::StubWindowLayoutNode>},
};

}  // namespace

std::unique_ptr<NodeThread> NodeFactory::createNodeThread(const std::string& nodeName,
                                                          BuffMng* bufferManager,
                                                          const std::string& text,
                                                          const std::string& libraryText,
                                                          std::int32_t graphId) {
    TraceScope scope("NodeFactory::", "createNodeThread");
    ZORQ_LOG("[Node] {}({})   NodeName: {}", nodeName);
    return std::make_unique<NodeThread>(bufferManager, text, libraryText, nodeName, graphId);
}

std::unique_ptr<NodeIF> NodeFactory::createXrNode(const std::string& nodeName,
                                                  std::int32_t graphId) {
    TraceScope scope("NodeFactory::", "createXrNode");
    ZORQ_LOG("[Node] {}({})  create Node: {}", nodeName);
    for (const KnownNode& known : kKnownNodes) {
        if (known.nodeName != nodeName) {
            continue;
        }
        try {
            return known.create(graphId);
        } catch (const std::exception& error) {
            ZORQ_LOG("### ERR ### [Node] {}({})   {}", error.what());
            ZORQ_LOG("### ERR ### [Node] {}({})   Faile to create node: {}", nodeName);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace vaxo::zorq::middleware
