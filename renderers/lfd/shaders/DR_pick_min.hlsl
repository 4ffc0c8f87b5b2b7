// One level of the minimum pyramid: each output texel takes the minimum of a window of the
// input at twice its position.
cbuffer PickMin : register(b1) { int inputWidth; int inputHeight; int extentX; int extentY; };
Texture2D inputImage : register(t0);

float4 main(QuadVertexOutput i) : SV_Target {
    const int2 extent = max(int2(1, 1), int2(extentX, extentY));
    const int2 start = 2 * int2(floor(i.position.xy)) + 1 - extent / 2;
    const int2 last = max(int2(1, 1), int2(inputWidth, inputHeight)) - 1;
    float4 low = float4(3.0e38, 3.0e38, 3.0e38, 3.0e38);
    for (int j = 0; j < extent.y; ++j)
        for (int k = 0; k < extent.x; ++k)
            low = min(low, LoadClamped(inputImage, clamp(start + int2(k, j), int2(0, 0), last)));
    return low;
}
