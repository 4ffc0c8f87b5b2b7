#pragma once
// What the HLSL pixel programs share. Their input: the position and TEXCOORD0 (the place in the
// quad, row 0 at the top), at the location the vertex stage writes it to: 0 for the Direct3D
// quad vertex shader, 2 for the OpenGL utility's screen vertex program. And the nearest-texel
// read of the point sampler the passes are given (or of none): with Load only, each texture is
// one sampler uniform on GL, also where the program asks for its size.
namespace vaxo::zorq::renderer_parts {

inline constexpr char kQuadPixelInputHlsl[] = R"(
struct VsToPs {
    float4 vpos : SV_Position;
    [[vk::location(0)]] float2 texcoord : TEXCOORD0;
};
)";

inline constexpr char kScreenPixelInputHlsl[] = R"(
struct VsToPs {
    float4 vpos : SV_Position;
    [[vk::location(2)]] float2 texcoord : TEXCOORD0;
};
)";

// The nearest texel of `uv`, clamped at the edges.
inline constexpr char kLoadNearestHlsl[] = R"(
float4 LoadNearest(Texture2D image, float2 uv) {
    uint width = 0, height = 0;
    image.GetDimensions(width, height);
    int2 size = int2(width, height);
    int2 texel = clamp(int2(floor(uv * float2(size))), int2(0, 0), max(size - 1, int2(0, 0)));
    return image.Load(int3(texel, 0));
}
)";

}  // namespace vaxo::zorq::renderer_parts
