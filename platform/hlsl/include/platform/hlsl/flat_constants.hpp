#pragma once
// Constants a fragment program reads, handed to it as flat inputs that its vertex program fills
// from the same uniforms. A driver that shades on the CPU (Mesa's llvmpipe) pays for a uniform
// read in every fragment, about as much as a texture fetch; a flat input costs nothing per
// fragment. The values are the same bits either way, so the program's results do not change.
//
// Works on the GLSL that SPIR-V Cross writes for our translations: uniform arrays of 4-vectors
// (`uniform vec4 name[n];`, the Direct3D layers' constant buffers) and std140 blocks of scalars,
// vectors and arrays of them (`layout(binding = b, std140) uniform Name { ... } instance;`, the
// OpenGL renderers' blocks). A uniform the vertex program already declares under the same name
// or binding stays where it is, and so does a block of any other member type.
#include <optional>
#include <string>
#include <string_view>

namespace vaxo::platform::hlsl {

struct FlatConstantStages {
    std::string vertex;
    std::string fragment;
};

// Moves the fragment program's constants into flat inputs, at locations past both stages'
// varyings and within `maxVaryingVectors` in all; the constants that do not fit stay uniforms.
// Nullopt when nothing moves (no constants, no room, or no `main` in the vertex program).
std::optional<FlatConstantStages> MoveConstantsToFlatInputs(std::string_view vertex, std::string_view fragment,
                                                           int maxVaryingVectors);

// The varying vectors a vertex program can hand a fragment program on the current GL context.
int MaxVaryingVectorsOfCurrentContext();

}  // namespace vaxo::platform::hlsl
