#pragma once
// Puts the light-field renderers of this folder into the compositor environment of the process,
// keeping the factories and settings that others have installed there.

namespace vaxo::zorq::renderers {

void InstallLfdRenderers();

}  // namespace vaxo::zorq::renderers
