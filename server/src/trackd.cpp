#include <malloc.h>

#include "devices/install_device_nodes.hpp"
#include "server/server_main.hpp"
#include "tracking/install_head_tracking_node.hpp"

namespace {

// Blocks this large (what peers send the server) come from the system and go back to it when
// freed: the allocator would otherwise keep them resident in the arena of each client thread,
// and the memory held for peers would grow past their pending budget.
constexpr int kSystemBlockThreshold = 1024 * 1024;

}  // namespace

int main(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, kSystemBlockThreshold);
    vaxo::zorq::devices::InstallDeviceNodes();
    vaxo::zorq::single_camera_head_tracking_node::InstallHeadTrackingNode();
    return vaxo::zorq::trackd::ServerMain(argc, argv);
}
