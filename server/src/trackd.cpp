#include "devices/install_device_nodes.hpp"
#include "server/server_main.hpp"

int main(int argc, char** argv) {
    vaxo::zorq::devices::InstallDeviceNodes();
    return vaxo::zorq::trackd::ServerMain(argc, argv);
}
