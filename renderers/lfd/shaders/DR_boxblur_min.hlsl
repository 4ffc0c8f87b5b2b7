// A box blur of the smallest minimum level, through the linear sampler.
cbuffer BoxMin : register(b1) { int reducedWidth; int reducedHeight; int boxSize; };
Texture2D inputImage : register(t0);
SamplerState linearSampler : register(s0);

float4 main(ScreenVertexOutput i) : SV_Target {
    if (reducedWidth <= 0 || reducedHeight <= 0) return float4(0, 0, 0, 0);
    const int n = max(1, boxSize), halfBox = n / 2;
    const float2 p = floor(i.position.xy), size = float2(reducedWidth, reducedHeight);
    float4 sum = float4(0, 0, 0, 0);
    for (int j = -halfBox; j < n - halfBox; ++j)
        for (int k = -halfBox; k < n - halfBox; ++k)
            sum += inputImage.Sample(linearSampler, (p + float2(k, j) + 0.5) / size);
    return sum / float(n * n);
}
