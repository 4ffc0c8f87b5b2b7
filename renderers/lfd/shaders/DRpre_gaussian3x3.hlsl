// A 3 x 3 Gaussian of the two Laplacian channels.
cbuffer Gaussian3x3 : register(b1) { float4 weights[9]; };
Texture2D inputImage : register(t0);

float4 main(QuadVertexOutput i) : SV_Target {
    const int2 p = int2(floor(i.position.xy));
    float2 sum = float2(0, 0);
    for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k)
            sum += weights[(j + 1) * 3 + k + 1].x * LoadClamped(inputImage, p + int2(k, j)).rg;
    return float4(sum, 0.0, 1.0);
}
