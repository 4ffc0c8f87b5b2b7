// The display window's textured quad. b0 `flip` = 1 flips the texture vertically (OpenGL
// images are stored bottom row first); b2 `useTransform` = 1 places the quad through
// `transform`, applied to row vectors.
cbuffer FlipConstants : register(b0) {
    float flip;
};
cbuffer TransformConstants : register(b2) {
    float useTransform;
    float4x4 transform;
};

struct VertexOut {
    float4 position : SV_Position;
    float2 texcoord : TEXCOORD0;
};

VertexOut main(float3 position : POSITION, float2 texcoord : TEXCOORD0) {
    VertexOut o;
    o.position = float4(position, 1.0);
    if (useTransform == 1.0) o.position = mul(o.position, transform);
    o.texcoord = float2(texcoord.x, flip == 1.0 ? 1.0 - texcoord.y : texcoord.y);
    return o;
}
