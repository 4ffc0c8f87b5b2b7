#pragma once
// HLSL (shader model 5.0) to SPIR-V through glslang's HLSL front end. Each (source, entry point,
// target) is compiled once per process; later calls share the first result.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vaxo::platform::hlsl {

enum class Stage { Vertex, Pixel, Compute };

struct SpirvModule {
    bool ok = false;
    Stage stage = Stage::Vertex;
    std::vector<std::uint32_t> words;
    // The compiler's own messages; on failure they say what is wrong and where.
    std::string errors;
};

// `target` is "vs_5_0", "ps_5_0" or "cs_5_0". Never throws on bad source: the result says why.
std::shared_ptr<const SpirvModule> CompileToSpirv(std::string_view source, std::string_view entryPoint,
                                                  std::string_view target);

}  // namespace vaxo::platform::hlsl
