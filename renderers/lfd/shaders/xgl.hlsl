// The corrected weave: own level lifted by the dark-region passes, the other eye's crosstalk read
// at the blur level of the subpixel's zone bin, inverted through the deconvolution table.
cbuffer XglBlock : register(b1) {
    float4 xgl[14];
    float4 xglTable[24];   // int32 per row: 12 blur levels, then 12 strengths in tenths
    float4 xglTail[4];     // offset left, offset right, gain left, gain right
    float4 crosstalkRow;   // int32 mode: 0 full, 1 two-channel, 2 no dark-region data
};
cbuffer Flags : register(b2) { int4 flags; };  // {not from OpenGL, 0, blend, 0}
Texture2D colgammaLeft : register(t0);
Texture2D colgammaRight : register(t1);
Texture2D blurLeft1 : register(t2);
Texture2D blurLeft2 : register(t3);
Texture2D blurLeft3 : register(t4);
Texture2D blurLeft4 : register(t5);
Texture2D blurRight1 : register(t6);
Texture2D blurRight2 : register(t7);
Texture2D blurRight3 : register(t8);
Texture2D blurRight4 : register(t9);
Texture2D drBaseUp : register(t10);
Texture2D deconvLut : register(t12);
SamplerState imageSampler : register(s0);

float4 BlurLevel(int eye, int level, float2 uv) {
    if (eye == 0) {
        if (level == 1) return blurLeft1.Sample(imageSampler, uv);
        if (level == 2) return blurLeft2.Sample(imageSampler, uv);
        if (level == 3) return blurLeft3.Sample(imageSampler, uv);
        return blurLeft4.Sample(imageSampler, uv);
    }
    if (level == 1) return blurRight1.Sample(imageSampler, uv);
    if (level == 2) return blurRight2.Sample(imageSampler, uv);
    if (level == 3) return blurRight3.Sample(imageSampler, uv);
    return blurRight4.Sample(imageSampler, uv);
}

float4 main(ScreenVertexOutput i) : SV_Target {
    const int mode = asint(crosstalkRow.x);
    const Lens lens = LensOf(xgl[0], xgl[1], xgl[2], xgl[3]);
    const int2 p = int2(floor(i.panel));
    const float4 views[2] = {colgammaLeft.Sample(imageSampler, i.uv), colgammaRight.Sample(imageSampler, i.uv)};
    const float4 base = mode == 2 ? float4(0, 0, 0, 0) : drBaseUp.Sample(imageSampler, i.uv);
    float3 woven;
    [unroll] for (int c = 0; c < 3; ++c) {
        const int2 view = SelectView(lens, 3 * p.x + c, p.y);
        const int eye = view.x, other = 1 - view.x;
        const int level = clamp(asint(xglTable[view.y].x), 0, 4);
        const float strength = clamp(float(asint(xglTable[12 + view.y].x)) * 0.1, 0.0, 1.0);
        const float own = views[eye][c];
        const float seen = level == 0 ? views[other][c] : BlurLevel(other, level, i.uv)[c];
        // Mode 0 lifts both eyes alike so that they stay matched; mode 1 lifts each on its own.
        const float lift = mode == 0 ? max(base.x, base.y) : base[eye];
        const float deconvolved = deconvLut.Load(int3(Level(own + lift), Level(seen), 0)).r;
        const float lifted = saturate(own + lift);
        woven[c] = saturate(xglTail[eye].x + xglTail[2 + eye].x * (lifted + strength * (deconvolved - lifted)));
    }
    return float4(woven, flags.z != 0 ? 0.5 * (views[0].a + views[1].a) : 1.0);
}
