#include "a2b1/wn/install_wn_device_node.hpp"

#include "a2b1/wn/wn_device_node.hpp"

#include <middleware/graph/node_factory.hpp>

namespace com::vaxo::zkt::small_dev {
namespace {

// MORV-B1 graph ids are the displays' positions in the MORV-B1 list, so the id is the index.
std::unique_ptr<NodeIF> createWnDeviceNode(std::int32_t graphId) {
    return WnDeviceNode::Create(std::string(), static_cast<std::uint32_t>(graphId));
}

}  // namespace

void InstallWnDeviceNode() {
    ::vaxo::zorq::middleware::NodeFactory::InstallNodeCreator(kWnDeviceNodeName, &createWnDeviceNode);
}

}  // namespace com::vaxo::zkt::small_dev
