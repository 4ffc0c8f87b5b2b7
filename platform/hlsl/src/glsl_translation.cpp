/*
 * Turns SPIR-V bytecode into GLSL 4.50 together with a record of what the shader binds: constant
 * buffers flattened to uniform arrays, texture and sampler pairs, storage images and vertex input
 * semantics. A Translator checks the bytes, clears storage formats, finds the stage, and then
 * renames and flattens resources before it compiles, because the text is printed from the state
 * left by those edits. The uniform names it assigns go both into the GLSL and into the slots, so
 * the two agree. Results are cached under the exact bytes, failures included.
 */
#include "platform/hlsl/glsl_translation.hpp"

#include <spirv_cross_c.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>

#include "spirv_cross_context.hpp"
#include "opaque_target.hpp"
#include "storage_image_format.hpp"

namespace vaxo::platform::hlsl {
namespace {

// An empty result lets the caller report an unsupported stage, such as geometry, in place of a
// translation.
std::optional<Stage> StageOf(SpvExecutionModel model) {
    switch (model) {
        case SpvExecutionModelVertex: return Stage::Vertex;
        case SpvExecutionModelFragment: return Stage::Pixel;
        case SpvExecutionModelGLCompute: return Stage::Compute;
        default: return std::nullopt;
    }
}

// Uniform names carry the stage: a program links a vertex and a pixel shader that may both use
// register b0 (or t0) for different data.
std::string UniformPrefix(Stage stage) {
    switch (stage) {
        case Stage::Vertex: return "orvane_vs_";
        case Stage::Pixel: return "orvane_ps_";
        case Stage::Compute: return "orvane_cs_";
    }
    // A value outside the cases above still gets a usable prefix, though one that carries no
    // stage.
    return "orvane_";
}

// Input layouts can compare names without regard to case or a left-out index: "texcoord" becomes
// "TEXCOORD0" and "Color1" becomes "COLOR1". A null or empty semantic stays empty and gets no
// index. The cast to unsigned char is needed because toupper is undefined for negative values.
std::string UpperSemantic(const char* semantic) {
    std::string out = semantic != nullptr ? semantic : "";
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // A semantic without an index is index 0, as Direct3D counts it.
    if (!out.empty() && !std::isdigit(static_cast<unsigned char>(out.back()))) out += '0';
    return out;
}

// Built for a single Run. It views the caller's bytes without copying them, so they have to stay
// alive until Run returns.
class Translator {
public:
    explicit Translator(std::span<const std::byte> spirv) : spirv_(spirv) {}

    GlslTranslation Run() {
        GlslTranslation result;
        // SPIR-V is a stream of 32-bit words behind a five-word header, hence the minimum of 20
        // bytes. Only the length is judged here; 22 bytes fail, while 20 bytes of other data go on
        // to the parser.
        if (spirv_.size() % 4 != 0 || spirv_.size() < 20) {
            result.errors = "error: the bytecode is not SPIR-V";
            return result;
        }
        // The copy gives the words proper alignment, which a byte span does not promise, and lets
        // the format edit leave the caller's bytes alone.
        std::vector<SpvId> words(spirv_.size() / 4);
        std::memcpy(words.data(), spirv_.data(), spirv_.size());
        ForgetStorageImageFormats(words);
        spvc_parsed_ir ir = nullptr;
        if (spvc_context_parse_spirv(context_.handle, words.data(), words.size(), &ir) != SPVC_SUCCESS ||
            spvc_context_create_compiler(context_.handle, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                         &compiler_) != SPVC_SUCCESS) {
            result.errors = spvc_context_get_last_error_string(context_.handle);
            return result;
        }
        const auto stage = StageOf(spvc_compiler_get_execution_model(compiler_));
        if (!stage) {
            result.errors = "error: the bytecode is for a stage this layer does not run";
            return result;
        }
        auto shader = std::make_shared<GlslShader>();
        shader->stage = *stage;
        // Only a pixel shader's output at location 0 is a render target; in a vertex shader the
        // same location is a varying.
        shader->opaqueTarget = *stage == Stage::Pixel && WritesOpaqueTarget(words);
        // Both calls change what the compiler will print, so they have to run before the compile
        // below.
        if (!SetOptions() || !Reflect(*shader)) {
            result.errors = spvc_context_get_last_error_string(context_.handle);
            return result;
        }
        // The returned text is owned by the context and goes away with this object.
        const char* source = nullptr;
        if (spvc_compiler_compile(compiler_, &source) != SPVC_SUCCESS) {
            result.errors = spvc_context_get_last_error_string(context_.handle);
            return result;
        }
        shader->source = source;
        // The shader is handed over only once everything has worked, so a failed result has a null
        // shader and a message in errors.
        result.shader = std::move(shader);
        return result;
    }

private:
    bool SetOptions() {
        spvc_compiler_options options = nullptr;
        if (spvc_compiler_create_compiler_options(compiler_, &options) != SPVC_SUCCESS) return false;
        spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
        spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ENABLE_420PACK_EXTENSION, SPVC_TRUE);
        return spvc_compiler_install_compiler_options(compiler_, options) == SPVC_SUCCESS;
    }

    // Flattening refuses blocks that mix element types, so the first member's type is the block's.
    ConstantBufferSlot::Element ElementOf(spvc_type block) const {
        // An empty block has no member to ask, so it counts as float.
        if (spvc_type_get_num_member_types(block) == 0) return ConstantBufferSlot::Element::Float;
        // The base type of a vector or matrix is that of its components, so a block starting with
        // int4 is Int and one starting with float4x4 is Float.
        switch (spvc_type_get_basetype(spvc_compiler_get_type_handle(compiler_, spvc_type_get_member_type(block, 0)))) {
            case SPVC_BASETYPE_INT32: return ConstantBufferSlot::Element::Int;
            case SPVC_BASETYPE_UINT32: return ConstantBufferSlot::Element::Uint;
            default: return ConstantBufferSlot::Element::Float;
        }
    }

    // For modules from CompileToSpirv this is the HLSL register number, as in 3 for t3. An id
    // without the decoration reads as 0.
    std::uint32_t Binding(SpvId id) const { return spvc_compiler_get_decoration(compiler_, id, SpvDecorationBinding); }

    // Fills the shader's slots and renames the matching variables as it goes. On false the slots
    // may be partly filled, and the caller drops the shader.
    bool Reflect(GlslShader& shader) {
        // Receives the id of the sampler used for plain loads, which the pair loop below needs to
        // tell loads from real samples. It stays 0 if no such sampler is needed.
        spvc_variable_id dummy = 0;
        if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler_, &dummy) != SPVC_SUCCESS ||
            spvc_compiler_build_combined_image_samplers(compiler_) != SPVC_SUCCESS)
            return false;
        // Each Direct3D stage has registers of its own, so two stages linked into one GL program
        // must not meet on a uniform name.
        const std::string prefix = UniformPrefix(shader.stage);
        spvc_resources resources = nullptr;
        if (spvc_compiler_create_shader_resources(compiler_, &resources) != SPVC_SUCCESS) return false;
        for (const auto& buffer : ReflectedResources(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER)) {
            std::size_t size = 0;
            const spvc_type block = spvc_compiler_get_type_handle(compiler_, buffer.base_type_id);
            spvc_compiler_get_declared_struct_size(compiler_, block, &size);
            // The size is rounded up to whole 16-byte rows, since the flattened array consists of
            // four-component vectors: 20 bytes give (20 + 15) / 16 = 2 rows, and 16 bytes give 1.
            ConstantBufferSlot slot{Binding(buffer.id), prefix + "cb" + std::to_string(Binding(buffer.id)),
                                    static_cast<std::uint32_t>((size + 15) / 16), ElementOf(block)};
            // The flattened array takes the block type's name.
            spvc_compiler_set_name(compiler_, buffer.id, slot.uniform.c_str());
            spvc_compiler_set_name(compiler_, buffer.base_type_id, slot.uniform.c_str());
            // A block that cannot be flattened fails the whole translation, because its slot
            // promises a uniform array.
            if (spvc_compiler_flatten_buffer_block(compiler_, buffer.id) != SPVC_SUCCESS) return false;
            shader.constantBuffers.push_back(std::move(slot));
        }
        const spvc_combined_image_sampler* pairs = nullptr;
        std::size_t pairCount = 0;
        spvc_compiler_get_combined_image_samplers(compiler_, &pairs, &pairCount);
        for (std::size_t i = 0; i < pairCount; ++i) {
            SampledTextureSlot slot;
            slot.textureReg = Binding(pairs[i].image_id);
            // A pair with the dummy has no sampler register, so samplerReg stays empty and the
            // name ends in "_load".
            if (pairs[i].sampler_id != dummy) slot.samplerReg = Binding(pairs[i].sampler_id);
            // Both registers are in the name because one texture may be read through several
            // samplers. In a pixel shader, t0 with s0 and with s1 gives orvane_ps_t0_s0 and
            // orvane_ps_t0_s1, and a load from t3 gives orvane_ps_t3_load.
            slot.uniform = prefix + "t" + std::to_string(slot.textureReg) +
                           (slot.samplerReg ? "_s" + std::to_string(*slot.samplerReg) : std::string("_load"));
            spvc_compiler_set_name(compiler_, pairs[i].combined_id, slot.uniform.c_str());
            // Units are given per program at link time, since two stages may share one.
            spvc_compiler_unset_decoration(compiler_, pairs[i].combined_id, SpvDecorationBinding);
            shader.textures.push_back(std::move(slot));
        }
        for (const auto& image : ReflectedResources(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE)) {
            StorageImageSlot slot{Binding(image.id), prefix + "u" + std::to_string(Binding(image.id))};
            spvc_compiler_set_name(compiler_, image.id, slot.uniform.c_str());
            shader.images.push_back(std::move(slot));
        }
        // Only vertex inputs are fed from an input layout, so the inputs of other stages are not
        // recorded.
        if (shader.stage == Stage::Vertex) {
            for (const auto& input : ReflectedResources(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT)) {
                // The semantic is present only if the HLSL compile kept it in the module;
                // otherwise the recorded name is empty and the location still holds.
                const char* semantic = spvc_compiler_get_decoration_string(compiler_, input.id, SpvDecorationUserSemantic);
                shader.inputs.push_back(
                    {spvc_compiler_get_decoration(compiler_, input.id, SpvDecorationLocation), UpperSemantic(semantic)});
            }
        }
        return true;
    }

    std::span<const std::byte> spirv_;
    // Owns the compiler and all that it returns, so compiler_ is a plain handle that needs no
    // release.
    SpirvCrossContext context_;
    spvc_compiler compiler_ = nullptr;
};

}  // namespace

GlslTranslation TranslateToGlsl(std::span<const std::byte> spirv) {
    static std::mutex mutex;
    static std::map<std::string, GlslTranslation, std::less<>> cache;
    // The lookup views the caller's bytes, and the transparent comparison in the map accepts that
    // view, so a hit does not copy the bytecode. Only a miss stores them as a string.
    const std::string_view key(reinterpret_cast<const char*>(spirv.data()), spirv.size());
    const std::lock_guard lock(mutex);
    if (const auto found = cache.find(key); found != cache.end()) return found->second;
    GlslTranslation result = Translator(spirv).Run();
    // The cached entry and the returned copy point to the same GlslShader, so changing it through
    // one would change it for later callers too.
    cache.emplace(std::string(key), result);
    return result;
}

}  // namespace vaxo::platform::hlsl
