// Shared by every light-field pass. Colour values are 0..1; lookup-table and correction values
// are 8-bit levels. Constant buffers that hold ints beside floats are declared as float4 rows
// and read with asint, so that they keep the byte layout the renderers fill.

// The OpenGL renderer draws these programs after the OpenGL utility's vertex programs, which
// write the panel pixel at location 1 and the texture coordinates at location 2 (GL_STAGE_LOCATIONS
// is defined for it); the Direct3D layers pair them with quad.hlsl and screen.hlsl instead.
#ifdef GL_STAGE_LOCATIONS
#define UV_LOCATION [[vk::location(2)]]
#define PANEL_LOCATION [[vk::location(1)]]
#else
#define UV_LOCATION
#define PANEL_LOCATION
#endif

struct QuadVertexOutput {
    float4 position : SV_Position;
    UV_LOCATION float2 uv : TEXCOORD0;  // v runs down the rows of the image in memory
};

// The vertex stage of the final passes adds the panel pixel, rows from the top of the panel.
struct ScreenVertexOutput {
    float4 position : SV_Position;
    UV_LOCATION float2 uv : TEXCOORD0;
    PANEL_LOCATION float2 panel : TEXCOORD1;
};

float Luma(float4 c) { return dot(c.rgb, float3(0.299, 0.587, 0.114)); }

int Level(float v) { return int(floor(saturate(v) * 255.0 + 0.5)); }

// A texel with its coordinates clamped to the texture.
float4 LoadClamped(Texture2D t, int2 p) {
    uint width, height;
    t.GetDimensions(width, height);
    return t.Load(int3(clamp(p, int2(0, 0), int2(width, height) - 1), 0));
}

// The compute passes run 16 x 16 tiles; the threads of a tile past the output's edge do nothing.
bool Outside(RWTexture2D<float4> output, uint2 p) {
    uint width, height;
    output.GetDimensions(width, height);
    return p.x >= width || p.y >= height;
}

// Colour management of words 28-55 of the XGL constants (rows 7 to 13): when word 52 is 1 the
// colour is linearised with the gamma of word 54, multiplied by the first matrix (word 53 is 1)
// or the second, and encoded again. An identity matrix gives the colour back unchanged.
// (Constant-buffer arrays are passed row by row: GL receives them flattened.)
struct Colour {
    bool managed;
    float gamma;
    float3x3 m;
};

Colour ColourOf(float4 first0, float4 first1, float4 first2, float4 second0, float4 second1, float4 second2,
                float4 flags) {
    Colour c;
    c.gamma = flags.z;
    c.m = asint(flags.y) == 1 ? float3x3(first0.xyz, first1.xyz, first2.xyz)
                              : float3x3(second0.xyz, second1.xyz, second2.xyz);
    const bool identity = all(c.m[0] == float3(1, 0, 0)) && all(c.m[1] == float3(0, 1, 0)) &&
                          all(c.m[2] == float3(0, 0, 1));
    c.managed = asint(flags.x) == 1 && c.gamma > 0.0 && !isinf(c.gamma) && !identity;
    return c;
}

// A renderer that builds its program with COLOUR_MANAGEMENT fixes the step for the program's
// life (0 passes colours through, 1 always converts them) and picks the variant from the
// constants each frame, which saves the per-fragment test; without it every fragment decides.
float3 ManageColour(Colour c, float3 rgb) {
#if defined(COLOUR_MANAGEMENT) && COLOUR_MANAGEMENT == 0
    return rgb;
#else
#ifndef COLOUR_MANAGEMENT
    if (!c.managed) return rgb;
#endif
    return pow(saturate(mul(c.m, pow(saturate(rgb), c.gamma))), 1.0 / c.gamma);
#endif
}

// The lens model, from the viewer position (words 0, 2), slant (3), phase offset (5), lens pitch
// (8), gap (9), refractive index (10), subpixel pitch (12) and subpixels per row (15) of the XGL
// constants (rows 0 to 3).
struct Lens {
    float viewerX, viewerZ, slant, phaseOffset, lensPitch, gap, n, subpixelPitch, columns;
};

Lens LensOf(float4 row0, float4 row1, float4 row2, float4 row3) {
    Lens l;
    l.viewerX = row0.x;
    l.viewerZ = row0.z;
    l.slant = row0.w;
    l.phaseOffset = row1.y;
    l.lensPitch = row2.x;
    l.gap = row2.y;
    l.n = row2.z;
    l.subpixelPitch = row3.x;
    l.columns = row3.w;
    return l;
}

// Which eye (x, 0 left) and which of its 12 zone bins (y) the subpixel at `column` (3 per pixel,
// red first) of panel row `row` shows.
int2 SelectView(Lens l, int column, int row) {
    const float lensSubpixels = l.subpixelPitch > 0.0 ? l.lensPitch / l.subpixelPitch : 0.0;
    if (!(lensSubpixels > 0.0) || isinf(lensSubpixels)) return int2(0, 0);
    const float x = (float(column) + 0.5 - 0.5 * l.columns) * l.subpixelPitch;
    const float dx = l.viewerX - x;
    const float below = l.n * l.n * (dx * dx + l.viewerZ * l.viewerZ) - dx * dx;
    const float shift = below > 0.0 ? l.gap * dx / sqrt(below) : 0.0;
    const float lensPoint = (x + shift) / l.subpixelPitch + 0.5 * l.columns;
    const float u = (lensPoint + l.slant * (float(row) + 0.5) + l.phaseOffset) / lensSubpixels;
    float phase = u - floor(u);
    if (!isfinite(phase) || phase >= 1.0) phase = 0.0;
    const int eye = phase < 0.5 ? 0 : 1;
    return int2(eye, clamp(int((phase - 0.5 * float(eye)) * 2.0 * 12.0), 0, 11));
}

// Each subpixel of the panel pixel shows the channel of the eye whose lens zone it lies in.
float3 Weave(Lens lens, float2 panel, float3 left, float3 right, bool mono) {
    const int2 p = int2(floor(panel));
    float3 woven = left;
    [unroll] for (int c = 0; c < 3; ++c)
        if (!mono && SelectView(lens, 3 * p.x + c, p.y).x == 1) woven[c] = right[c];
    return woven;
}

// The point a homography (three rows) sends uv to; false when it leaves the image.
bool ApplyHomography(float4 h0, float4 h1, float4 h2, float2 uv, out float2 mapped) {
    const float3 q = float3(dot(h0.xyz, float3(uv, 1.0)), dot(h1.xyz, float3(uv, 1.0)), dot(h2.xyz, float3(uv, 1.0)));
    mapped = float2(0.0, 0.0);
    if (q.z == 0.0 || !isfinite(q.z)) return false;
    mapped = q.xy / q.z;
    return all(mapped >= 0.0) && all(mapped <= 1.0);
}
