// Colour and gamma of one view.
cbuffer Colour : register(b0) { float4 rows[7]; };  // rows 7 to 13 of the XGL constants
cbuffer Flags : register(b2) { int notFromOpengl; };
Texture2D inputImage : register(t0);
SamplerState pointSampler : register(s0);

float4 main(QuadVertexOutput i) : SV_Target {
    const float4 c = inputImage.Sample(pointSampler, i.uv);
    return float4(ManageColour(ColourOf(rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]), c.rgb), c.a);
}
