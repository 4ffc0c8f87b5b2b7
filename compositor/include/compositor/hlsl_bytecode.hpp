#pragma once
// HLSL (shader model 5.0, entry point "main") to the bytecode the Direct3D layers create their
// shaders from. A source that does not compile throws std::runtime_error whose text is a newline
// followed by the compiler's messages, so the renderer built on it fails and can be built again.
#include <cstddef>
#include <string_view>
#include <vector>

namespace vaxo::zorq::graphics_utility {

// `target` is "vs_5_0" or "ps_5_0"; `name` labels the compiler's messages.
std::vector<std::byte> CompileHlsl(std::string_view source, const char* name, const char* target);

}  // namespace vaxo::zorq::graphics_utility
