// The full-screen quad of every pass drawn without panel coordinates.
QuadVertexOutput main(float2 position : POSITION) {
    QuadVertexOutput o;
    o.position = float4(position, 0.0, 1.0);
    o.uv = float2((1.0 + position.x) * 0.5, 1.0 - (1.0 + position.y) * 0.5);
    return o;
}
