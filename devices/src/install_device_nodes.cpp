/*
 * Calls the node installers of three device families in turn; a further family needs its own call
 * here.
 */
#include "devices/install_device_nodes.hpp"

#include "a1/install_a1_nodes.hpp"
#include "a2b1/ga/ga_device_node.hpp"
#include "a2b1/wn/install_wn_device_node.hpp"

namespace vaxo::zorq::devices {

void InstallDeviceNodes() {
    xrd_xr_dev::InstallA1Nodes();
    qxz::ga_dev::InstallGaDeviceNode();
    com::vaxo::zkt::small_dev::InstallWnDeviceNode();
}

}  // namespace vaxo::zorq::devices
