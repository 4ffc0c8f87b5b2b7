// Drawn with a viewport twice the width of the split texture: its u runs over the left half of
// the side-by-side image, offset by one half for the right view.
cbuffer Split : register(b0) { int side; };  // 1 for the left view
Texture2D sideBySide : register(t0);
SamplerState pointSampler : register(s0);

float4 main(QuadVertexOutput i) : SV_Target {
    return sideBySide.Sample(pointSampler, float2(side == 1 ? i.uv.x : i.uv.x + 0.5, i.uv.y));
}
