/*
 * Compiles HLSL to SPIR-V 1.0 under Vulkan 1.0 rules with glslang. CompileToSpirv looks for an
 * earlier result, picks the stage from the target name, runs Compile, and stores the module
 * whether or not it worked. The returned pointer is not null even on failure, so callers have to
 * look at ok and errors. A single mutex guards both the cache and glslang.
 */
#include "platform/hlsl/hlsl_compiler.hpp"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <map>
#include <mutex>
#include <optional>
#include <tuple>

namespace vaxo::platform::hlsl {
namespace {

struct TargetStage {
    std::string_view target;
    Stage stage;
    EShLanguage language;
};
constexpr TargetStage kTargets[] = {
    {"vs_5_0", Stage::Vertex, EShLangVertex},
    {"ps_5_0", Stage::Pixel, EShLangFragment},
    {"cs_5_0", Stage::Compute, EShLangCompute},
};

// The match is exact, so a name such as "ps_4_0" is refused and not raised to the 5.0 profile.
std::optional<TargetStage> FindTarget(std::string_view target) {
    for (const auto& t : kTargets)
        if (t.target == target) return t;
    return std::nullopt;
}

SpirvModule Compile(const std::string& source, const std::string& entryPoint, const TargetStage& target) {
    SpirvModule module;
    module.stage = target.stage;
    glslang::TShader shader(target.language);
    // The shader keeps pointers to the text and its length, so both have to live until parse has
    // run.
    const char* text = source.c_str();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengths(&text, &length, 1);
    shader.setEntryPoint(entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, target.language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Registers keep their numbers (t3 is binding 3); resources without one get free bindings.
    shader.setAutoMapBindings(true);
    // Vertex inputs keep their semantic names so input layouts can match them.
    shader.setEnvTargetHlslFunctionality1();
    // Parsing and linking have to use the same rules, so the flags are built once and passed to
    // both.
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    if (!shader.parse(GetDefaultResources(), 100, false, messages)) {
        module.errors = shader.getInfoLog();
        return module;
    }
    // Declared after the shader so that it is destroyed first, because the program refers to the
    // shader it was given.
    glslang::TProgram program;
    program.addShader(&shader);
    // mapIO has to follow a successful link; it hands out the automatic bindings asked for above.
    if (!program.link(messages) || !program.mapIO()) {
        module.errors = program.getInfoLog();
        return module;
    }
    glslang::SpvOptions options;
    // HLSL needs the legalisation passes (textures passed to functions, struct copies).
    options.disableOptimizer = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*program.getIntermediate(target.language), module.words, &logger, &options);
    // Warnings end up here too, so a non-empty errors string does not mean failure; ok decides
    // that.
    module.errors = shader.getInfoLog() + logger.getAllMessages();
    module.ok = !module.words.empty();
    return module;
}

}  // namespace

std::shared_ptr<const SpirvModule> CompileToSpirv(std::string_view source, std::string_view entryPoint,
                                                  std::string_view target) {
    static std::mutex mutex;
    static std::map<std::tuple<std::string, std::string, std::string>, std::shared_ptr<const SpirvModule>> cache;
    // glslang's process state is global and not safe to enter from two threads at once.
    static const bool initialised = glslang::InitializeProcess();
    // Held through the compile as well as the lookup, so compiles run one at a time and a second
    // request for the same key finds the first one's result.
    const std::lock_guard lock(mutex);
    auto key = std::make_tuple(std::string(source), std::string(entryPoint), std::string(target));
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    std::shared_ptr<const SpirvModule> result;
    if (const auto stage = FindTarget(target); !stage) {
        auto module = std::make_shared<SpirvModule>();
        module->errors = "error: unsupported target '" + std::string(target) + "'";
        result = module;
    } else if (!initialised) {
        auto module = std::make_shared<SpirvModule>();
        module->errors = "error: the HLSL compiler could not be initialised";
        result = module;
    } else {
        // The strings are read from the key, so this has to happen before the key is moved into
        // the cache.
        result = std::make_shared<SpirvModule>(Compile(std::get<0>(key), std::get<1>(key), *stage));
    }
    cache.emplace(std::move(key), result);
    return result;
}

}  // namespace vaxo::platform::hlsl
