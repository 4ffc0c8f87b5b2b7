#pragma once
// `D3DCompile`: HLSL source to bytecode. The bytecode is SPIR-V that the GL-backed layers
// translate to GLSL; a source that does not compile, or whose SPIR-V cannot become GLSL here,
// fails with E_FAIL and the compiler's text in `errorMessages`.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/d3d11/dxgi_format.hpp"
#include "platform/d3d11/blob.hpp"

namespace vaxo::platform::d3d11 {

using platform::Blob;

inline constexpr std::uint32_t kCompileEnableStrictness = 1u << 11;

// `sourceName` only labels messages; `flags1` is accepted as Direct3D's (strictness is always on).
dxgi::HResult D3DCompile(const void* sourceData, std::size_t sourceSize, const char* sourceName,
                         const char* entryPoint, const char* target, std::uint32_t flags1, RefPtr<Blob>& code,
                         RefPtr<Blob>& errorMessages);

}  // namespace vaxo::platform::d3d11
