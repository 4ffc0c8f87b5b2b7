#pragma once
// Puts the creators of every device node linked into the program into the node factory; the
// programs that build graphs call it once at start-up.

namespace vaxo::zorq::devices {

void InstallDeviceNodes();

}  // namespace vaxo::zorq::devices
