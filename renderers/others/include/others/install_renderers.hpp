#pragma once
// Puts this folder's renderers into the compositor environment of the process, keeping the
// factories and settings that others have installed there.

namespace vaxo::zorq::renderers {

void InstallDevicelessRenderers();

}  // namespace vaxo::zorq::renderers
