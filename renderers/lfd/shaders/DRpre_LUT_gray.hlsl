// The difference table read at the two views' grey levels, both ways round.
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
Texture2D lutDiff : register(t2);

float4 main(QuadVertexOutput i) : SV_Target {
    const int2 p = int2(floor(i.position.xy));
    const int l = Level(Luma(LoadClamped(leftImage, p))), r = Level(Luma(LoadClamped(rightImage, p)));
    return float4(lutDiff.Load(int3(l, r, 0)).r / 255.0, lutDiff.Load(int3(r, l, 0)).r / 255.0, 0.0, 1.0);
}
