/*
 * Maps node names to functions that create the nodes, and also makes the NodeThread that wraps a
 * node. A name belongs either to a node type compiled in here or to a slot that the program fills
 * through InstallNodeCreator(). createNodeThread() leads back to this code, since the NodeThread
 * constructor calls createXrNode() for its node. A creator must therefore be installed before the
 * thread for its name is made.
 */
#include "middleware/graph/node_factory.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <string_view>

#include "middleware/logging/log_line.hpp"
#include "middleware/stub_nodes/stub_display_nodes.hpp"
#include "middleware/stub_nodes/stub_head_pose_node.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::middleware {

namespace {

using chrome_tracing_profiler::TraceScope;

// The position of an entry in the table is also its slot among the installed creators.
struct KnownNode {
    std::string_view nodeName;
    NodeFactory::NodeCreator builtIn;  // null: installed by the program
};

// Gives each node type a plain function of the same signature, so that its address fits the table,
// and passes ownership to the caller as a NodeIF.
template <typename Node>
std::unique_ptr<NodeIF> make(std::int32_t graphId) {
    return std::make_unique<Node>(std::string(), graphId);
}

// Compared in this order.
constexpr KnownNode kKnownNodes[] = {
    {"System/Stub/DisplaySpec", &make<viewcore::xr_middleware_xrsdkproto::StubDisplaySpecNode>},
    {"System/Stub/HeadPose", &make<viewcore::xr_middleware_xrsdkproto::StubHeadPoseNode>},
    {"System/Stub/StubLfdCameraNode", &make<stub_lfd_camera_node::StubLfdCameraNode>},
    {"System/Stub/StubLfdMiscParamNode", &make<stub_lfd_miscparam_node::StubLfdMiscParamNode>},
    {"System/Stub/WindowLayout", &make<viewcore::xr_middleware_xrsdkproto::StubWindowLayoutNode>},
    {"System/MORV/A1/Display", nullptr},
    {"System/OSE/Camera", nullptr},
    {"System/SingleCamera/HeadPose", nullptr},
    {"System/GaDevice/GaDeviceNode", nullptr},
    {"System/WnDevice/WnDeviceNode", nullptr},
};
// Taken from the table, so the array of installed creators grows with it.
constexpr std::size_t kKnownNodeCount = std::size(kKnownNodes);

// Installed once at start-up, read by node threads afterwards.
std::array<std::atomic<NodeFactory::NodeCreator>, kKnownNodeCount>& installedCreators() {
    // The braces start each slot at null, which createXrNode() reads as not installed.
    static std::array<std::atomic<NodeFactory::NodeCreator>, kKnownNodeCount> creators{};
    return creators;
}

NodeFactory::NodeCreator creatorAt(std::size_t index) {
    if (kKnownNodes[index].builtIn != nullptr) {
        return kKnownNodes[index].builtIn;
    }
    // Pairs with the release store in InstallNodeCreator(): a thread that sees the pointer also
    // sees what was written before it was installed.
    return installedCreators()[index].load(std::memory_order_acquire);
}

}  // namespace

// False for an unknown name and for a built-in one, which cannot be replaced: "System/OSE/Camera"
// is accepted, "System/Stub/HeadPose" is not. Installing again for the same name overwrites the
// earlier creator.
bool NodeFactory::InstallNodeCreator(std::string_view nodeName, NodeCreator create) {
    for (std::size_t index = 0; index < kKnownNodeCount; ++index) {
        if (kKnownNodes[index].nodeName == nodeName && kKnownNodes[index].builtIn == nullptr) {
            installedCreators()[index].store(create, std::memory_order_release);
            return true;
        }
    }
    return false;
}

std::unique_ptr<NodeThread> NodeFactory::createNodeThread(const std::string& nodeName,
                                                          BuffMng* bufferManager,
                                                          const std::string& text,
                                                          const std::string& libraryText,
                                                          std::int32_t graphId) {
    TraceScope scope("NodeFactory::", "createNodeThread");
    ZORQ_LOG("[Node] {}({})   NodeName: {}", nodeName);
    // The thread object is made even if the name is unknown; it then simply holds no node. The
    // constructor takes the name after the two texts, unlike this method.
    return std::make_unique<NodeThread>(bufferManager, text, libraryText, nodeName, graphId);
}

std::unique_ptr<NodeIF> NodeFactory::createXrNode(const std::string& nodeName,
                                                  std::int32_t graphId) {
    TraceScope scope("NodeFactory::", "createXrNode");
    ZORQ_LOG("[Node] {}({})  create Node: {}", nodeName);
    for (std::size_t index = 0; index < kKnownNodeCount; ++index) {
        if (kKnownNodes[index].nodeName != nodeName) {
            continue;
        }
        // Read once into a local, so the pointer that is checked is the one that is called.
        const NodeCreator create = creatorAt(index);
        if (create == nullptr) {
            return nullptr;
        }
        // A node whose constructor throws a std::exception is reported as null, just like an
        // unknown name or an empty slot. Other exception types pass through to the caller.
        try {
            return create(graphId);
        } catch (const std::exception& error) {
            ZORQ_LOG("### ERR ### [Node] {}({})   {}", error.what());
            ZORQ_LOG("### ERR ### [Node] {}({})   Faile to create node: {}", nodeName);
            return nullptr;
        }
    }
    return nullptr;
}

}  // namespace vaxo::zorq::middleware
