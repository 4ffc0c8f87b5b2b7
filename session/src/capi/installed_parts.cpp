// Static initialisation puts the renderers, device nodes and head-tracking node linked into this
// library into the process's tables, so that the first session finds them: the compositors their
// renderers, the graph description its nodes.
#include "devices/install_device_nodes.hpp"
#include "lfd/install_lfd_renderers.hpp"
#include "others/install_renderers.hpp"
#include "tracking/install_head_tracking_node.hpp"

namespace vaxo::zorq::viewcore {
namespace {

const bool kPartsInstalled = [] {
    renderers::InstallOtherRenderers();
    renderers::InstallLfdRenderers();
    devices::InstallDeviceNodes();
    single_camera_head_tracking_node::InstallHeadTrackingNode();
    return true;
}();

}  // namespace
}  // namespace vaxo::zorq::viewcore
