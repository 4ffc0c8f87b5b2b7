/*
 * Registers creators for the display and camera nodes with the node factory under their node
 * names. InstallA1Nodes has to run before the factory is asked for either name.
 */
#include "a1/install_a1_nodes.hpp"

#include "a1/morv_a1_display_node.hpp"
#include "a1/ose_camera_node.hpp"

#include <middleware/graph/node_factory.hpp>

namespace xrd_xr_dev {
namespace {

// Takes a graph id only to fit the creator signature and ignores it; the camera creator passes its
// own on.
std::unique_ptr<vaxo::zorq::xr_recognizer_node_if::NodeIF> createDisplayNode(std::int32_t) {
    return vaxo::zorq::morv_a1_display_node::createMorvA1DisplayNode({});
}

std::unique_ptr<vaxo::zorq::xr_recognizer_node_if::NodeIF> createCameraNode(std::int32_t graphId) {
    return vaxo::zorq::ose_camera_node::createOseCameraNode({}, graphId);
}

}  // namespace

void InstallA1Nodes() {
    namespace NodeFactory = vaxo::zorq::middleware::NodeFactory;
    NodeFactory::InstallNodeCreator(vaxo::zorq::morv_a1_display_node::kMorvA1DisplayNodeName, &createDisplayNode);
    NodeFactory::InstallNodeCreator(vaxo::zorq::ose_camera_node::kOseCameraNodeName, &createCameraNode);
}

}  // namespace xrd_xr_dev
