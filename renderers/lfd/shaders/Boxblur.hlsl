// One level of the box-blur pyramid: the mean of a box of input texels, scaled down by `scale`.
cbuffer BoxBlur : register(b1) { int scale; int boxSize; int inputWidth; int inputHeight; };
Texture2D inputImage : register(t0);
RWTexture2D<float4> outputImage : register(u0);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (Outside(outputImage, id.xy)) return;
    const int s = max(1, scale), n = max(1, boxSize);
    const int2 start = s * int2(id.xy) + (s - n) / 2;
    const int2 last = max(int2(1, 1), int2(inputWidth, inputHeight)) - 1;
    float4 sum = float4(0, 0, 0, 0);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < n; ++k) sum += LoadClamped(inputImage, clamp(start + int2(k, j), int2(0, 0), last));
    outputImage[id.xy] = sum / float(n * n);
}
