// The full-screen quad of the final passes; the flag is 1 when the image comes from OpenGL, whose
// rows run bottom-up.
cbuffer Screen : register(b0) {
    int width;
    int height;
    int flag;
};

ScreenVertexOutput main(float2 position : POSITION) {
    ScreenVertexOutput o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = float2((1.0 + position.x) * 0.5, 1.0 - (1.0 + position.y) * 0.5);
    o.panel = float2(o.uv.x * float(width), (flag != 0 ? 1.0 - o.uv.y : o.uv.y) * float(height));
    return o;
}
