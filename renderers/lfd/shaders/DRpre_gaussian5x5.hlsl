// A 5 x 5 Gaussian of the two channels of the grey-level differences.
cbuffer Gaussian5x5 : register(b1) { float4 weights[25]; };
Texture2D inputImage : register(t0);
RWTexture2D<float4> outputImage : register(u0);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (Outside(outputImage, id.xy)) return;
    float2 sum = float2(0, 0);
    for (int j = -2; j <= 2; ++j)
        for (int k = -2; k <= 2; ++k)
            sum += weights[(j + 2) * 5 + k + 2].x * LoadClamped(inputImage, int2(id.xy) + int2(k, j)).rg;
    outputImage[id.xy] = float4(sum, 0.0, 1.0);
}
