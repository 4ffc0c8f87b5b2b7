// The weave without crosstalk correction.
cbuffer Xgl : register(b0) { float4 xgl[14]; };
cbuffer Flags : register(b1) { int4 flags; };  // {0, mono, blend, side by side}
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
SamplerState imageSampler : register(s0);

float4 main(ScreenVertexOutput i) : SV_Target {
    const Colour colour = ColourOf(xgl[7], xgl[8], xgl[9], xgl[10], xgl[11], xgl[12], xgl[13]);
    // A side-by-side image (bound as both views) is read in place, each view from its half, as
    // a split into two images and a read of those would give it, without the split's passes.
    const bool sideBySide = flags.w != 0;
    const float2 leftUv = sideBySide ? float2(0.5 * i.uv.x, i.uv.y) : i.uv;
    const float2 rightUv = sideBySide ? float2(0.5 + 0.5 * i.uv.x, i.uv.y) : i.uv;
    const float4 left = leftImage.Sample(imageSampler, leftUv), right = rightImage.Sample(imageSampler, rightUv);
    const bool mono = flags.y != 0;
    const float3 woven = Weave(LensOf(xgl[0], xgl[1], xgl[2], xgl[3]), i.panel, ManageColour(colour, left.rgb),
                               ManageColour(colour, right.rgb), mono);
    const float alpha = flags.z == 0 ? 1.0 : mono ? left.a : 0.5 * (left.a + right.a);
    return float4(woven, alpha);
}
