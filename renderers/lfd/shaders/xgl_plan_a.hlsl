// The weave without crosstalk correction.
cbuffer Xgl : register(b0) { float4 xgl[14]; };
cbuffer Flags : register(b1) { int4 flags; };  // {0, mono, blend, 0}
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
SamplerState imageSampler : register(s0);

float4 main(ScreenVertexOutput i) : SV_Target {
    const Colour colour = ColourOf(xgl[7], xgl[8], xgl[9], xgl[10], xgl[11], xgl[12], xgl[13]);
    const float4 left = leftImage.Sample(imageSampler, i.uv), right = rightImage.Sample(imageSampler, i.uv);
    const bool mono = flags.y != 0;
    const float3 woven = Weave(LensOf(xgl[0], xgl[1], xgl[2], xgl[3]), i.panel, ManageColour(colour, left.rgb),
                               ManageColour(colour, right.rgb), mono);
    const float alpha = flags.z == 0 ? 1.0 : mono ? left.a : 0.5 * (left.a + right.a);
    return float4(woven, alpha);
}
