#pragma once
// Puts this folder's renderers (deviceless, Garnet and Wren) into the compositor environment of
// the process, keeping the factories and settings that others have installed there.

namespace vaxo::zorq::renderers {

void InstallOtherRenderers();

// The former name, kept until every caller uses InstallOtherRenderers.
inline void InstallDevicelessRenderers() { InstallOtherRenderers(); }

}  // namespace vaxo::zorq::renderers
