#include "devices/install_device_nodes.hpp"
#include "server/server_main.hpp"
#include "tracking/install_head_tracking_node.hpp"

int main(int argc, char** argv) {
    vaxo::zorq::devices::InstallDeviceNodes();
    vaxo::zorq::single_camera_head_tracking_node::InstallHeadTrackingNode();
    return vaxo::zorq::trackd::ServerMain(argc, argv);
}
