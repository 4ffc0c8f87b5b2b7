/*
 * Runs small HLSL programs through TranslateForGlProgram and checks the returned GLSL as text, so
 * no GL context is needed. Two tests cover a pixel and a compute program that must translate; the
 * third covers source that must fail. Failure is read from an empty glsl string, so the successful
 * cases assert on that first and print the errors. Later mismatches print the full GLSL.
 */
#include "platform/hlsl/gl_program_source.hpp"

#include <gtest/gtest.h>

namespace vaxo::platform::hlsl {
namespace {

// The gap at t1 is deliberate input: it separates a location derived from the register from one
// counted in declaration order.
constexpr std::string_view kPixel = R"(
cbuffer Colour : register(b0) { float4 rows[3]; };
cbuffer Flags : register(b1) { float4 flags; };
Texture2D image : register(t0);
Texture2D lookup : register(t2);
SamplerState pointSampler : register(s0);
struct VsToPs { float4 vpos : SV_Position; [[vk::location(2)]] float2 uv : TEXCOORD0; };
float4 main(VsToPs input) : SV_Target {
    return image.Sample(pointSampler, input.uv) * rows[2] + lookup.Load(int3(0, 0, 0)) * flags.x;
}
)";

TEST(GlProgramSourceTest, BlocksStayAtTheirRegistersAndSamplersTakeLocationsFromTheBase) {
    const auto out = TranslateForGlProgram(kPixel, "ps_5_0", 3);
    ASSERT_FALSE(out.glsl.empty()) << out.errors;
    // With base 3, t0 gives 3 + 0 = 3 and t2 gives 3 + 2 = 5; plain counting would give 4 for the
    // second.
    for (const char* expected : {"layout(binding = 0, std140) uniform Colour",
                                 "layout(binding = 1, std140) uniform Flags",
                                 "layout(location = 3) uniform sampler2D image;",
                                 "layout(location = 5) uniform sampler2D lookup;", "layout(location = 2) in vec2"})
        EXPECT_NE(out.glsl.find(expected), std::string::npos) << expected << "\n" << out.glsl;
}

// A compute program whose pipeline shares block bindings with another program: its blocks move
// up, its storage image keeps its u-register and takes the bound texture's format.
TEST(GlProgramSourceTest, ComputeBlocksShiftAndStorageImagesLoseTheGuessedFormat) {
    constexpr std::string_view kCompute = R"(
cbuffer Scale : register(b1) { float4 scale; };
Texture2D image : register(t0);
RWTexture2D<float4> result : register(u0);
[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) { result[id.xy] = image.Load(int3(id.xy, 0)) * scale; }
)";
    const auto out = TranslateForGlProgram(kCompute, "cs_5_0", GlProgramLayout{3, 1});
    ASSERT_FALSE(out.glsl.empty()) << out.errors;
    // The block at b1 moves by 1 to binding 2, while u0 stays at binding 0 because the shift
    // applies to blocks alone.
    for (const char* expected : {"layout(binding = 2, std140) uniform Scale", "layout(location = 3) uniform sampler2D image;",
                                 "layout(binding = 0) uniform writeonly image2D result"})
        EXPECT_NE(out.glsl.find(expected), std::string::npos) << expected << "\n" << out.glsl;
    // GLSL lets an image omit its format qualifier only when it is writeonly, so the two checks
    // belong together.
    EXPECT_EQ(out.glsl.find("rgba32f"), std::string::npos) << out.glsl;
}

TEST(GlProgramSourceTest, BadSourceGivesTheCompilersText) {
    const auto out = TranslateForGlProgram("float4 main( : SV_Target { return 0; }", "ps_5_0", 3);
    EXPECT_TRUE(out.glsl.empty());
    EXPECT_NE(out.errors.find("error"), std::string::npos) << out.errors;
}

}  // namespace
}  // namespace vaxo::platform::hlsl
