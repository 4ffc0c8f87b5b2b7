// The display window's textured quad: t0 through s0; b1's second float = 1 forces opaque alpha.
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
cbuffer PixelConstants : register(b1) {
    float colourSpace;
    float opaqueAlpha;
};

float4 main(float4 position : SV_Position, float2 texcoord : TEXCOORD0) : SV_Target {
    float4 colour = image.Sample(imageSampler, texcoord);
    if (opaqueAlpha == 1.0) colour.a = 1.0;
    return colour;
}
