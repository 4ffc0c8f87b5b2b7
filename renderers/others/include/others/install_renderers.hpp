#pragma once
// Puts this folder's renderers (deviceless, Garnet and Wren) into the compositor environment of
// the process, keeping the factories and settings that others have installed there.

namespace vaxo::zorq::renderers {

void InstallOtherRenderers();

}  // namespace vaxo::zorq::renderers
