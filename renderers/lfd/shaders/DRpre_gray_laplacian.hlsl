// The Laplacian of each view's grey levels, left in x and right in y.
cbuffer Laplacian : register(b0) { float4 kernel[9]; };
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
RWTexture2D<float4> outputImage : register(u0);

[numthreads(16, 16, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    if (Outside(outputImage, id.xy)) return;
    float2 sum = float2(0, 0);
    for (int j = -1; j <= 1; ++j)
        for (int k = -1; k <= 1; ++k) {
            const int2 p = int2(id.xy) + int2(k, j);
            const float2 grey = float2(Luma(LoadClamped(leftImage, p)), Luma(LoadClamped(rightImage, p)));
            sum += kernel[(j + 1) * 3 + k + 1].x * grey;
        }
    outputImage[id.xy] = float4(sum, 0.0, 1.0);
}
