#pragma once
// Direct3D gives a typed unordered-access view its format from the view, not the shader, and
// shader model 5 cannot load from multi-component typed views. So storage images lose the
// format glslang guesses from the element type, and GL writes them in the bound texture's own
// format (GLSL allows that for write-only images).
#include <spirv_cross_c.h>

#include <vector>

namespace vaxo::platform::hlsl {

void ForgetStorageImageFormats(std::vector<SpvId>& words);

}  // namespace vaxo::platform::hlsl
