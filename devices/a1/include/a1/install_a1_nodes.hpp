#pragma once
// Makes the node factory create the MORV-A1 nodes, "System/OSE/Camera" and
// "System/MORV/A1/Display"; the programs that run MORV-A1 graphs call it once at start-up.

namespace xrd_xr_dev {

void InstallA1Nodes();

}  // namespace xrd_xr_dev
