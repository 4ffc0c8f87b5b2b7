// The weave without crosstalk correction, each eye's image seen through its homography.
cbuffer XglHomography : register(b0) {
    float4 xgl[14];
    float4 homographyLeft[3];
    float4 homographyRight[3];
};
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
SamplerState imageSampler : register(s0);

// Points the homography sends outside the image read opaque black.
float3 Warped(Texture2D image, float4 h0, float4 h1, float4 h2, float2 uv, Colour colour) {
    float2 mapped;
    if (!ApplyHomography(h0, h1, h2, uv, mapped)) return float3(0.0, 0.0, 0.0);
    return ManageColour(colour, image.Sample(imageSampler, mapped).rgb);
}

float4 main(ScreenVertexOutput i) : SV_Target {
    const Colour colour = ColourOf(xgl[7], xgl[8], xgl[9], xgl[10], xgl[11], xgl[12], xgl[13]);
    const float3 left = Warped(leftImage, homographyLeft[0], homographyLeft[1], homographyLeft[2], i.uv, colour);
    const float3 right = Warped(rightImage, homographyRight[0], homographyRight[1], homographyRight[2], i.uv, colour);
    return float4(Weave(LensOf(xgl[0], xgl[1], xgl[2], xgl[3]), i.panel, left, right, false), 1.0);
}
