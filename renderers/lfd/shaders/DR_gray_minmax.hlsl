// The lift a dark subpixel needs: the residual in levels up to the first constant, fading out
// over the dark levels below the second.
cbuffer MinMax : register(b1) { float limit; float darkLevels; };
Texture2D leftImage : register(t0);
Texture2D rightImage : register(t1);
Texture2D blendImage : register(t2);

float Lift(float residual, float gray) {
    const float dark = darkLevels > 0.0 ? saturate(1.0 - gray * 255.0 / darkLevels) : 1.0;
    return min(residual * 255.0, max(0.0, limit)) / 255.0 * dark;
}

float4 main(QuadVertexOutput i) : SV_Target {
    const int2 p = int2(floor(i.position.xy));
    const float grayLeft = Luma(LoadClamped(leftImage, p)), grayRight = Luma(LoadClamped(rightImage, p));
    const float4 residual = LoadClamped(blendImage, p);
    return float4(Lift(residual.x, grayLeft), Lift(residual.y, grayRight), grayLeft, grayRight);
}
