#pragma once
// Makes the node factory create the MORV-B1 device node for "System/WnDevice/WnDeviceNode";
// the programs that run or describe MORV-B1 graphs call it once at start-up.

namespace com::vaxo::zkt::small_dev {

void InstallWnDeviceNode();

}  // namespace com::vaxo::zkt::small_dev
