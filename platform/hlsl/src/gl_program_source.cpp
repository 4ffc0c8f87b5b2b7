/*
 * Turns HLSL source into GLSL 4.50 text for separable GL programs. The source becomes SPIR-V,
 * storage image formats are cleared, and SPIRV-Cross writes the GLSL once samplers and uniform
 * blocks have been moved to the caller's layout. Those moves edit one shared compiler object, so
 * they have to come before the compile call that prints the text. Results are kept for the life of
 * the process under source, target and layout, and a failed translation is kept just like a good
 * one.
 */
#include "platform/hlsl/gl_program_source.hpp"

#include <map>
#include <mutex>
#include <tuple>
#include <vector>

#include "platform/hlsl/hlsl_compiler.hpp"
#include "spirv_cross_context.hpp"
#include "storage_image_format.hpp"

namespace vaxo::platform::hlsl {
namespace {

// Every failing step leaves its message in the context.
GlProgramSource Failed(const SpirvCrossContext& context) {
    return {std::string(), spvc_context_get_last_error_string(context.handle)};
}

bool SetGlslOptions(spvc_compiler compiler) {
    spvc_compiler_options options = nullptr;
    if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS) return false;
    spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    // Separable programs must declare the per-vertex block they write.
    spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
    return spvc_compiler_install_compiler_options(compiler, options) == SPVC_SUCCESS;
}

// Each pair keeps its texture's name and takes its location from the t-register; GL binds
// units to locations, so the binding decoration goes.
bool PlaceSamplers(spvc_compiler compiler, int firstSamplerLocation) {
    // The dummy stands in for the sampler of textures that are only fetched, and it has to exist
    // before the pairs are built, or those fetches would have nothing to pair with.
    spvc_variable_id dummy = 0;
    if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) != SPVC_SUCCESS ||
        spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS)
        return false;
    const spvc_combined_image_sampler* pairs = nullptr;
    std::size_t count = 0;
    spvc_compiler_get_combined_image_samplers(compiler, &pairs, &count);
    for (std::size_t i = 0; i < count; ++i) {
        // The register is read from the image, because the combined variable is new and does not
        // carry the shader's t-number. With a first location of 3, a texture in t2 lands at
        // location 5.
        const unsigned reg = spvc_compiler_get_decoration(compiler, pairs[i].image_id, SpvDecorationBinding);
        spvc_compiler_set_name(compiler, pairs[i].combined_id, spvc_compiler_get_name(compiler, pairs[i].image_id));
        spvc_compiler_unset_decoration(compiler, pairs[i].combined_id, SpvDecorationBinding);
        spvc_compiler_set_decoration(compiler, pairs[i].combined_id, SpvDecorationLocation,
                                     static_cast<unsigned>(firstSamplerLocation) + reg);
    }
    return true;
}

bool ShiftBlocks(spvc_compiler compiler, int firstBlockBinding) {
    spvc_resources resources = nullptr;
    if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS) return false;
    for (const auto& block : ReflectedResources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
        // With a first binding of 1, the block in b0 moves to binding 1 and b1 to 2, which leaves
        // 0 for a block of the other stage.
        const unsigned reg = spvc_compiler_get_decoration(compiler, block.id, SpvDecorationBinding);
        spvc_compiler_set_decoration(compiler, block.id, SpvDecorationBinding,
                                     static_cast<unsigned>(firstBlockBinding) + reg);
    }
    return true;
}

GlProgramSource Translate(std::string_view source, std::string_view target, const GlProgramLayout& layout) {
    const auto module = CompileToSpirv(source, "main", target);
    if (!module->ok) return {std::string(), module->errors};
    // The module is const and shared with the compiler's cache, so the format edit works on a
    // copy.
    std::vector<SpvId> words = module->words;
    ForgetStorageImageFormats(words);
    SpirvCrossContext context;
    spvc_parsed_ir ir = nullptr;
    spvc_compiler compiler = nullptr;
    // The chain stops at the first failure, so each step can rely on the ones before it. Ownership
    // of the parsed module passes to the compiler, and the context frees both.
    if (spvc_context_parse_spirv(context.handle, words.data(), words.size(), &ir) != SPVC_SUCCESS ||
        spvc_context_create_compiler(context.handle, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                     &compiler) != SPVC_SUCCESS ||
        !SetGlslOptions(compiler) || !PlaceSamplers(compiler, layout.firstSamplerLocation) ||
        !ShiftBlocks(compiler, layout.firstBlockBinding))
        return Failed(context);
    const char* glsl = nullptr;
    if (spvc_compiler_compile(compiler, &glsl) != SPVC_SUCCESS) return Failed(context);
    // The text belongs to the context, which is destroyed on return, so the result has to hold its
    // own copy.
    return {glsl, std::string()};
}

}  // namespace

// A renderer made again (new application textures) takes the text of the first one.
GlProgramSource TranslateForGlProgram(std::string_view source, std::string_view target, const GlProgramLayout& layout) {
    using Key = std::tuple<std::string, std::string, GlProgramLayout>;
    static std::mutex mutex;
    static std::map<Key, GlProgramSource> cache;
    Key key{std::string(source), std::string(target), layout};
    // The lock stays held during translation, so two threads asking for the same key translate it
    // once. The compiler's own mutex is taken inside this one, and that code does not call back
    // here.
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    GlProgramSource result = Translate(source, target, layout);
    cache.emplace(std::move(key), result);
    return result;
}

// A block shift of 0 leaves uniform blocks at the binding of their b-register.
GlProgramSource TranslateForGlProgram(std::string_view source, std::string_view target, int firstSamplerLocation) {
    return TranslateForGlProgram(source, target, GlProgramLayout{firstSamplerLocation, 0});
}

}  // namespace vaxo::platform::hlsl
