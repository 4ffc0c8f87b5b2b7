// Colour and gamma of one view seen through its homography, which works on panel coordinates
// (rows from the top); points sent outside the image read opaque black.
cbuffer Colour : register(b0) { float4 rows[7]; };
cbuffer Flags : register(b2) { int topDown; };  // 1 when the image is not from OpenGL
cbuffer Homography : register(b3) { float4 homography[3]; float4 homographyAgain[3]; };
Texture2D inputImage : register(t0);
SamplerState pointSampler : register(s0);

float4 main(QuadVertexOutput i) : SV_Target {
    const float2 uv = float2(i.uv.x, topDown != 0 ? i.uv.y : 1.0 - i.uv.y);
    float2 mapped;
    if (!ApplyHomography(homography[0], homography[1], homography[2], uv, mapped)) return float4(0, 0, 0, 1);
    const float4 c = inputImage.Sample(pointSampler, float2(mapped.x, topDown != 0 ? mapped.y : 1.0 - mapped.y));
    return float4(ManageColour(ColourOf(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]), c.rgb), c.a);
}
