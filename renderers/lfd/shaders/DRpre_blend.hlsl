// Edges (a strong Laplacian) weaken the residual, so that the lift does not halo around them.
cbuffer Blend : register(b1) { float4 k[8]; };  // {offset, threshold, slope, weight} per eye
Texture2D gaussianImage : register(t0);
Texture2D differenceImage : register(t1);

float Weaken(int first, float edge) {
    return saturate(k[first + 2].x * (edge - k[first + 1].x) + k[first].x) * k[first + 3].x;
}

float4 main(QuadVertexOutput i) : SV_Target {
    const int2 p = int2(floor(i.position.xy));
    const float4 residual = LoadClamped(gaussianImage, p), edges = LoadClamped(differenceImage, p);
    return float4(residual.x * (1.0 - Weaken(0, edges.x)), residual.y * (1.0 - Weaken(4, edges.y)), 0.0, 1.0);
}
