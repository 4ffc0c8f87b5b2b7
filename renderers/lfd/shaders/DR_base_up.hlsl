// The reduced dark-region lift brought up to the panel size.
Texture2D inputImage : register(t0);
SamplerState pointSampler : register(s0);

float4 main(QuadVertexOutput i) : SV_Target { return inputImage.Sample(pointSampler, i.uv); }
