// The magnitude of the smoothed Laplacian: how strong an edge is.
Texture2D inputImage : register(t0);

float4 main(QuadVertexOutput i) : SV_Target {
    return float4(abs(LoadClamped(inputImage, int2(floor(i.position.xy))).rg), 0.0, 1.0);
}
