/*
 * Runs HLSL text through D3DCompile to SPIR-V and then through TranslateToGlsl, and checks the
 * GLSL and the reflection data that come out. Compile and Translate are the two steps that the
 * tests chain, with the blob in Compiled passing between them. Failed compiles are checked through
 * the result code and error text alone, without translation. The last test calls
 * hlsl::CompileToSpirv directly to see whether results are shared.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "platform/d3d11/d3d_compiler.hpp"
#include "platform/hlsl/glsl_translation.hpp"

namespace vaxo::platform::d3d11 {
namespace {

// The block sits at b2, so a translation that numbered its buffers from zero would report the
// wrong register.
constexpr std::string_view kVertexShader = R"(
cbuffer Transform : register(b2) { float scale; float3 offset; float4x4 world; };
struct VsIn { float2 pos : POSITION; float2 uv : TEXCOORD; };
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
VsOut main(VsIn i) {
    VsOut o;
    o.pos = mul(world, float4(i.pos * scale + offset.xy, 0, 1));
    o.uv = i.uv;
    return o;
}
)";

// The registers t1, t3 and s2 leave gaps, so slots renumbered in order of declaration would show.
// `colour` is sampled through s2, while `lookup` is read with Load, which takes no sampler.
constexpr std::string_view kPixelShader = R"(
Texture2D colour : register(t1);
Texture2D lookup : register(t3);
SamplerState linearSampler : register(s2);
cbuffer Tint : register(b0) { float4 tint; };
float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {
    return colour.Sample(linearSampler, uv) * tint + lookup.Load(int3(pos.xy, 0));
}
)";

struct Compiled {
    dxgi::HResult hr = dxgi::kOk;
    RefPtr<Blob> code, errors;
    // Reads the blob as a C string, so the text has to end in a null. Without an error blob the
    // result is empty, which lets the assertions stream it unconditionally.
    std::string ErrorText() const {
        return errors ? std::string(static_cast<const char*>(errors->GetBufferPointer())) : std::string();
    }
};

Compiled Compile(std::string_view source, const char* target, const char* entry = "main") {
    Compiled c;
    c.hr = D3DCompile(source.data(), source.size(), "test.hlsl", entry, target, kCompileEnableStrictness, c.code,
                      c.errors);
    return c;
}

// Needs a compile that produced code, because the blob is dereferenced here. The span only views
// the blob's memory, which `c` keeps alive during the call.
std::shared_ptr<const hlsl::GlslShader> Translate(const Compiled& c) {
    const auto* bytes = static_cast<const std::byte*>(c.code->GetBufferPointer());
    return hlsl::TranslateToGlsl({bytes, c.code->GetBufferSize()}).shader;
}

TEST(D3dCompilerTest, ReflectionGivesTheRegisterSlotsOfBothStages) {
    const Compiled vs = Compile(kVertexShader, "vs_5_0"), ps = Compile(kPixelShader, "ps_5_0");
    // ASSERT ends the test here, before the missing code of a failed compile would be dereferenced
    // below.
    ASSERT_EQ(vs.hr, dxgi::kOk) << vs.ErrorText();
    ASSERT_EQ(ps.hr, dxgi::kOk) << ps.ErrorText();
    // The bytecode is SPIR-V.
    std::uint32_t magic = 0;
    std::memcpy(&magic, vs.code->GetBufferPointer(), 4);
    EXPECT_EQ(magic, 0x07230203u);

    const auto vertex = Translate(vs);
    ASSERT_TRUE(vertex);
    EXPECT_EQ(vertex->stage, hlsl::Stage::Vertex);
    ASSERT_EQ(vertex->constantBuffers.size(), 1u);
    EXPECT_EQ(vertex->constantBuffers[0].reg, 2u);
    // scale + offset share the first register, then four of the matrix.
    EXPECT_EQ(vertex->constantBuffers[0].vec4Count, 5u);
    ASSERT_EQ(vertex->inputs.size(), 2u);
    // The source writes POSITION and TEXCOORD without an index; reflection reports them with the
    // implied index 0.
    EXPECT_EQ(vertex->inputs[0].semantic, "POSITION0");
    EXPECT_EQ(vertex->inputs[1].semantic, "TEXCOORD0");
    EXPECT_NE(vertex->inputs[0].location, vertex->inputs[1].location);

    const auto pixel = Translate(ps);
    ASSERT_TRUE(pixel);
    ASSERT_EQ(pixel->textures.size(), 2u);
    // Both flags start false and are checked after the loop, so a texture missing from the list
    // fails the test too.
    bool sampled = false, loaded = false;
    for (const auto& t : pixel->textures) {
        // Comparing with an optional makes an absent sampler fail as well as a wrong register.
        if (t.textureReg == 1) sampled = t.samplerReg == std::optional<std::uint32_t>(2u);
        if (t.textureReg == 3) loaded = !t.samplerReg.has_value();
        EXPECT_NE(pixel->source.find(t.uniform), std::string::npos);
    }
    EXPECT_TRUE(sampled);
    EXPECT_TRUE(loaded);
    ASSERT_EQ(pixel->constantBuffers.size(), 1u);
    EXPECT_EQ(pixel->constantBuffers[0].reg, 0u);
}

TEST(D3dCompilerTest, HlslPackingIsKeptInTheFlattenedBuffer) {
    // `offset` starts 4 bytes into the first register, where no GLSL block layout can put it.
    const Compiled vs = Compile(kVertexShader, "vs_5_0");
    ASSERT_EQ(vs.hr, dxgi::kOk) << vs.ErrorText();
    const auto vertex = Translate(vs);
    ASSERT_TRUE(vertex);
    // `scale` fills bytes 0 to 3 and `offset` bytes 4 to 15 of register 0, so `offset.xy` covers
    // bytes 4 to 11, which are components y and z.
    EXPECT_NE(vertex->source.find("orvane_vs_cb2[0].yz"), std::string::npos) << vertex->source;
}

TEST(D3dCompilerTest, StagesOfOneProgramNameTheirRegistersApart) {
    // Both stages of one GL program may use b0 for different blocks.
    constexpr std::string_view kVertex = R"(
cbuffer Screen : register(b0) { float4 screen; };
float4 main(float2 pos : POSITION) : SV_Position { return float4(pos * screen.xy, 0, 1); }
)";
    constexpr std::string_view kPixel = R"(
cbuffer Colour : register(b0) { float4 matrices[7]; };
float4 main(float4 pos : SV_Position) : SV_Target { return matrices[6]; }
)";
    const auto vertex = Translate(Compile(kVertex, "vs_5_0"));
    const auto pixel = Translate(Compile(kPixel, "ps_5_0"));
    ASSERT_TRUE(vertex && pixel);
    ASSERT_EQ(vertex->constantBuffers.size(), 1u);
    ASSERT_EQ(pixel->constantBuffers.size(), 1u);
    // The register is the same but the uniform names must differ: GL treats equal names in two
    // linked stages as one uniform, and here the blocks hold one and seven vec4s.
    EXPECT_EQ(vertex->constantBuffers[0].reg, pixel->constantBuffers[0].reg);
    EXPECT_NE(vertex->constantBuffers[0].uniform, pixel->constantBuffers[0].uniform);
}

// Only an alpha that is 1 on every path makes a target opaque; blending is skipped on it.
TEST(D3dCompilerTest, OpaqueTargetsAreThoseWhoseAlphaIsAlwaysOne) {
    struct Case {
        const char* name;
        std::string_view body;
        bool opaque;
    };
    // The 0.999 case would still round to 255 in an 8-bit target (0.999 * 255 = 254.7), yet it
    // must not count as opaque. An alpha from `tint` is unknown until the draw, so it cannot count
    // either.
    const Case cases[] = {
        {"constant alpha", "return float4(tint.rgb * image.Sample(s, uv).rgb, 1.0);", true},
        {"sampled alpha", "return image.Sample(s, uv);", false},
        {"constant alpha below 1", "return float4(image.Sample(s, uv).rgb, 0.999);", false},
        {"alpha from constants", "return float4(image.Sample(s, uv).rgb, tint.a);", false},
        {"alpha 1 on one path only",
         "if (uv.x > tint.x) return float4(1, 0, 0, 1); return float4(image.Sample(s, uv).rgb, 0.5);", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = "Texture2D image : register(t0); SamplerState s : register(s0);\n"
                                   "cbuffer Tint : register(b0) { float4 tint; };\n"
                                   "float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0) : SV_Target {\n" +
                                   std::string(c.body) + "\n}\n";
        const Compiled ps = Compile(source, "ps_5_0");
        ASSERT_EQ(ps.hr, dxgi::kOk) << ps.ErrorText();
        const auto pixel = Translate(ps);
        ASSERT_TRUE(pixel);
        EXPECT_EQ(pixel->opaqueTarget, c.opaque);
    }
    // A vertex stage has no render target.
    const auto vertex = Translate(Compile(kVertexShader, "vs_5_0"));
    ASSERT_TRUE(vertex);
    EXPECT_FALSE(vertex->opaqueTarget);
}

TEST(D3dCompilerTest, BadSourcesFailWithTheCompilersText) {
    struct Case {
        const char* what;
        std::string_view source;
        const char* target;
        const char* entry;
        const char* expected;  // part of the error text
    };
    // "test.hlsl: " is the source name that Compile passes in, so the first case also shows that
    // the name reaches the error text. The last case mixes float and int in one buffer, which
    // cannot become a single array of one type.
    const Case cases[] = {
        {"syntax error", "float4 main( : SV_Target { return 1; }", "ps_5_0", "main", "test.hlsl: "},
        {"unknown identifier", "float4 main() : SV_Target { return nothing; }", "ps_5_0", "main", "nothing"},
        {"missing entry point", kPixelShader, "ps_5_0", "other", "Entry point not found"},
        {"unsupported target", kPixelShader, "gs_5_0", "main", "gs_5_0"},
        {"mixed-type constant buffer",
         "cbuffer C : register(b0) { float f; int i; }; float4 main() : SV_Target { return f * i; }", "ps_5_0",
         "main", "flattened"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Compiled result = Compile(c.source, c.target, c.entry);
        EXPECT_EQ(result.hr, dxgi::kFail);
        // A failed compile must leave no code behind, besides returning kFail.
        EXPECT_FALSE(result.code);
        EXPECT_NE(result.ErrorText().find(c.expected), std::string::npos) << result.ErrorText();
    }
}

TEST(D3dCompilerTest, NullArgumentsAreInvalid) {
    RefPtr<Blob> code, errors;
    // Unusable arguments give kInvalidArg, distinct from the kFail of a source that does not
    // compile. The first call has no source, the second no entry point.
    EXPECT_EQ(D3DCompile(nullptr, 0, nullptr, "main", "ps_5_0", 0, code, errors), dxgi::kInvalidArg);
    EXPECT_EQ(D3DCompile(kPixelShader.data(), kPixelShader.size(), nullptr, nullptr, "ps_5_0", 0, code, errors),
              dxgi::kInvalidArg);
}

TEST(D3dCompilerTest, EachSourceIsCompiledOncePerProcess) {
    const auto first = hlsl::CompileToSpirv(kPixelShader, "main", "ps_5_0");
    // The std::string copy has another address, so getting the same object back means the lookup
    // goes by content, not by pointer.
    const auto again = hlsl::CompileToSpirv(std::string(kPixelShader), "main", "ps_5_0");
    EXPECT_EQ(first.get(), again.get());
    EXPECT_NE(first.get(), hlsl::CompileToSpirv(kVertexShader, "main", "vs_5_0").get());
    const auto bytes = std::as_bytes(std::span(first->words));
    // Both temporary results live until the end of the comparison, so equal addresses cannot come
    // from one object being freed and its memory reused.
    EXPECT_EQ(hlsl::TranslateToGlsl(bytes).shader.get(), hlsl::TranslateToGlsl(bytes).shader.get());
}

}  // namespace
}  // namespace vaxo::platform::d3d11
