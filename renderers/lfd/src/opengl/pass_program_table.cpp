// The catalogue of the OpenGL light-field passes and the generator of their program texts.
// The pass maths is the same on every graphics API; colour values are 0..1, lookup-table and
// correction values are 8-bit levels.
#include <stdexcept>

#include "lfd/opengl_pass_programs.hpp"

namespace vaxo::zorq::lfd_renderer_opengl {

namespace {

constexpr std::string_view kCommonHelpers = R"(
float Luma(vec4 c) { return dot(c.rgb, vec3(0.299, 0.587, 0.114)); }
int Level(float v) { return int(floor(clamp(v, 0.0, 1.0) * 255.0 + 0.5)); }
vec4 Load(sampler2D s, ivec2 p) { return texelFetch(s, clamp(p, ivec2(0), textureSize(s, 0) - 1), 0); }
// C-style division (towards zero) for the window offsets.
int DivTowardsZero(int a, int b) { return a >= 0 ? a / b : -((-a) / b); }
// Colour management of words 28-55 (rows 0 to 6 here): when word 52 is 1 the colour is
// linearised with the gamma of word 54, multiplied by the first matrix (word 53 == 1) or the
// second, and encoded again.
vec3 ManageColour(vec4 rows[7], vec3 rgb) {
    if (floatBitsToInt(rows[6].x) != 1) return rgb;
    float gamma = rows[6].z;
    if (!(gamma > 0.0) || isinf(gamma)) return rgb;
    int first = floatBitsToInt(rows[6].y) == 1 ? 0 : 3;
    vec3 linear = pow(clamp(rgb, 0.0, 1.0), vec3(gamma));
    vec3 managed;
    for (int r = 0; r < 3; ++r) managed[r] = pow(clamp(dot(rows[first + r].xyz, linear), 0.0, 1.0), 1.0 / gamma);
    return managed;
}
)";

// The shared lens model: which eye (x) and which of its 12 zone bins (y) a subpixel shows,
// from the viewer position, lens pitch, slant, gap and index of the XGL constants. `pos` is the
// panel pixel with rows from the top (the screen vertex stage flips the bottom-up GL rows).
constexpr std::string_view kWeaveHelpers = R"(
layout(location = 1) in vec2 pos;
float Entry(int i) { return xgl[i >> 2][i & 3]; }
vec4 ColourRows[7];
void LoadColourRows() { for (int i = 0; i < 7; ++i) ColourRows[i] = xgl[7 + i]; }
ivec2 SelectView(int column, int row) {
    float subpixelPitch = Entry(12), columns = Entry(15);
    float lensSubpixels = subpixelPitch > 0.0 ? Entry(8) / subpixelPitch : 0.0;
    if (!(lensSubpixels > 0.0) || isinf(lensSubpixels)) return ivec2(0);
    float x = (float(column) + 0.5 - 0.5 * columns) * subpixelPitch;
    float dx = Entry(0) - x;
    float n = Entry(10);
    float below = n * n * (dx * dx + Entry(2) * Entry(2)) - dx * dx;
    float shift = below > 0.0 ? Entry(9) * dx / sqrt(below) : 0.0;
    float lensPoint = (x + shift) / subpixelPitch + 0.5 * columns;
    float u = (lensPoint + Entry(3) * (float(row) + 0.5) + Entry(5)) / lensSubpixels;
    float phase = u - floor(u);
    if (isnan(phase) || isinf(phase) || phase >= 1.0) phase = 0.0;
    int eye = phase < 0.5 ? 0 : 1;
    return ivec2(eye, clamp(int((phase - 0.5 * float(eye)) * 2.0 * 12.0), 0, 11));
}
)";

constexpr std::string_view kSideBySide[] = {"sideBySide"};
constexpr std::string_view kOneInput[] = {"inputImage"};
constexpr std::string_view kTwoViews[] = {"leftImage", "rightImage"};
constexpr std::string_view kLutGrayInputs[] = {"leftImage", "rightImage", "lutDiff"};
constexpr std::string_view kBlendInputs[] = {"gaussianImage", "differenceImage"};
constexpr std::string_view kMinMaxInputs[] = {"leftImage", "rightImage", "blendImage"};
constexpr std::string_view kXglInputs[] = {"colgammaLeft", "colgammaRight", "lutDiff",    "deconvLut", "blurLeft0",
                                           "blurLeft1",    "blurLeft2",     "blurLeft3",  "blurRight0", "blurRight1",
                                           "blurRight2",   "blurRight3",    "drBaseUp"};

constexpr ImageBinding kRgba8Filter[] = {{3, GL_READ_ONLY, GL_RGBA8, "inputImage"},
                                         {4, GL_WRITE_ONLY, GL_RGBA8, "outputImage"}};
constexpr ImageBinding kLaplacianImages[] = {{3, GL_READ_ONLY, GL_RGBA8, "leftImage"},
                                             {4, GL_READ_ONLY, GL_RGBA8, "rightImage"},
                                             {5, GL_WRITE_ONLY, GL_RG32F, "outputImage"}};

constexpr UniformBlockSpec B1(GLsizeiptr bytes) { return {bytes, 1}; }
constexpr std::array<UniformBlockSpec, 2> kNoBlocks{};

constexpr PassProgramSpec kPassPrograms[kPassProgramCount] = {
    {PassProgram::split_side_by_side, "split_side_by_side", GL_FRAGMENT_SHADER, {B1(16)}, 1, kSideBySide, {},
     R"(layout(std140, binding = 1) uniform Split { int side; };)",
     R"(
// Drawn with a viewport twice the width of the split texture: its texture coordinates run over
// the left half of the image, offset by one half for the right view.
void main() { colour = texture(sideBySide, vec2(texcoord.x + (side == 1 ? 0.0 : 0.5), texcoord.y)); })"},
    {PassProgram::xgl, "xgl", GL_FRAGMENT_SHADER, {B1(688)}, 1, kXglInputs, {},
     R"(layout(std140, binding = 1) uniform Xgl {
    vec4 xgl[14];
    int xglTable[24];
    float xglTail[4];
    int crosstalkMode;
};)",
     R"(
vec4 BlurLevel(int eye, int level) {
    if (eye == 0) {
        if (level == 1) return texture(blurLeft0, texcoord);
        if (level == 2) return texture(blurLeft1, texcoord);
        if (level == 3) return texture(blurLeft2, texcoord);
        return texture(blurLeft3, texcoord);
    }
    if (level == 1) return texture(blurRight0, texcoord);
    if (level == 2) return texture(blurRight1, texcoord);
    if (level == 3) return texture(blurRight2, texcoord);
    return texture(blurRight3, texcoord);
}
// The corrected weave: own level lifted by the dark-region passes, the other eye's crosstalk
// read at the blur level of the subpixel's zone bin, inverted through the deconvolution table.
void main() {
    ivec2 p = ivec2(floor(pos));
    vec4 views[2] = vec4[2](texture(colgammaLeft, texcoord), texture(colgammaRight, texcoord));
    vec4 base = crosstalkMode == 2 ? vec4(0.0) : texture(drBaseUp, texcoord);
    vec3 woven;
    for (int c = 0; c < 3; ++c) {
        ivec2 view = SelectView(3 * p.x + c, p.y);
        int eye = view.x, other = 1 - view.x;
        int level = clamp(xglTable[view.y], 0, 4);
        float strength = clamp(float(xglTable[12 + view.y]) * 0.1, 0.0, 1.0);
        float own = views[eye][c];
        float seen = level == 0 ? views[other][c] : BlurLevel(other, level)[c];
        // Mode 0 lifts both eyes alike so that they stay matched; mode 1 lifts each on its own.
        float lift = crosstalkMode == 0 ? max(base.x, base.y) : base[eye];
        float deconvolved = texelFetch(deconvLut, ivec2(Level(own + lift), Level(seen)), 0).r;
        float lifted = clamp(own + lift, 0.0, 1.0);
        woven[c] = clamp(xglTail[eye] + xglTail[2 + eye] * (lifted + strength * (deconvolved - lifted)), 0.0, 1.0);
    }
    colour = vec4(woven, 1.0);
})"},
    {PassProgram::xgl_plan_a, "xgl_plan_a", GL_FRAGMENT_SHADER, {B1(224), UniformBlockSpec{16, 2}}, 2, kTwoViews, {},
     R"(layout(std140, binding = 1) uniform XglConstants { vec4 xgl[14]; };
layout(std140, binding = 2) uniform Stereo { int mono; };)",
     R"(
void main() {
    LoadColourRows();
    vec3 l = ManageColour(ColourRows, texture(leftImage, texcoord).rgb);
    vec3 r = ManageColour(ColourRows, texture(rightImage, texcoord).rgb);
    ivec2 p = ivec2(floor(pos));
    vec3 woven;
    for (int c = 0; c < 3; ++c) woven[c] = mono == 0 && SelectView(3 * p.x + c, p.y).x == 1 ? r[c] : l[c];
    colour = vec4(woven, 1.0);
})"},
    {PassProgram::xgl_plan_a_with_homography, "xgl_plan_a_with_homography", GL_FRAGMENT_SHADER, {B1(320)}, 1,
     kTwoViews, {},
     R"(layout(std140, binding = 1) uniform XglHomography {
    vec4 xgl[14];
    vec4 homographyLeft[3];
    vec4 homographyRight[3];
};)",
     R"(
// Points the homography sends outside the image read opaque black.
vec3 Warped(sampler2D image, vec4 h[3]) {
    vec3 q = vec3(dot(h[0].xyz, vec3(texcoord, 1.0)), dot(h[1].xyz, vec3(texcoord, 1.0)),
                  dot(h[2].xyz, vec3(texcoord, 1.0)));
    if (q.z == 0.0) return vec3(0.0);
    vec2 uv = q.xy / q.z;
    if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0)))) return vec3(0.0);
    return ManageColour(ColourRows, texture(image, uv).rgb);
}
void main() {
    LoadColourRows();
    vec3 l = Warped(leftImage, homographyLeft);
    vec3 r = Warped(rightImage, homographyRight);
    ivec2 p = ivec2(floor(pos));
    vec3 woven;
    for (int c = 0; c < 3; ++c) woven[c] = SelectView(3 * p.x + c, p.y).x == 1 ? r[c] : l[c];
    colour = vec4(woven, 1.0);
})"},
    {PassProgram::Boxblur, "Boxblur", GL_COMPUTE_SHADER, {B1(16)}, 1, {}, kRgba8Filter,
     R"(layout(std140, binding = 1) uniform BoxBlur { int scale; int boxSize; int inputWidth; int inputHeight; };)",
     R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    int s = max(1, scale), n = max(1, boxSize);
    ivec2 start = s * p + DivTowardsZero(s - n, 2);
    ivec2 last = max(ivec2(1), ivec2(inputWidth, inputHeight)) - 1;
    vec4 sum = vec4(0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) sum += imageLoad(inputImage, clamp(start + ivec2(i, j), ivec2(0), last));
    imageStore(outputImage, p, sum / float(n * n));
})"},
    {PassProgram::DRpre_LUT_gray, "DRpre_LUT_gray", GL_FRAGMENT_SHADER, kNoBlocks, 0, kLutGrayInputs, {}, "",
     R"(
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    int l = Level(Luma(Load(leftImage, p))), r = Level(Luma(Load(rightImage, p)));
    colour = vec4(texelFetch(lutDiff, ivec2(l, r), 0).r / 255.0, texelFetch(lutDiff, ivec2(r, l), 0).r / 255.0,
                  0.0, 1.0);
})"},
    {PassProgram::DRpre_gaussian5x5, "DRpre_gaussian5x5", GL_COMPUTE_SHADER, {B1(400)}, 1, {}, kRgba8Filter,
     R"(layout(std140, binding = 1) uniform Gaussian5x5 { float weights5[25]; };)",
     R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    ivec2 last = imageSize(inputImage) - 1;
    vec2 sum = vec2(0.0);
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            sum += weights5[(j + 2) * 5 + i + 2] * imageLoad(inputImage, clamp(p + ivec2(i, j), ivec2(0), last)).rg;
    imageStore(outputImage, p, vec4(sum, 0.0, 1.0));
})"},
    {PassProgram::DRpre_blend, "DRpre_blend", GL_FRAGMENT_SHADER, {B1(128)}, 1, kBlendInputs, {},
     R"(layout(std140, binding = 1) uniform Blend { float blendA[4]; float blendB[4]; };)",
     R"(
// Edges (a strong Laplacian) weaken the residual, so that the lift does not halo around them.
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 residual = Load(gaussianImage, p), edges = Load(differenceImage, p);
    float weakenLeft = clamp(blendA[2] * (edges.x - blendA[1]) + blendA[0], 0.0, 1.0) * blendA[3];
    float weakenRight = clamp(blendB[2] * (edges.y - blendB[1]) + blendB[0], 0.0, 1.0) * blendB[3];
    colour = vec4(residual.x * (1.0 - weakenLeft), residual.y * (1.0 - weakenRight), 0.0, 1.0);
})"},
    {PassProgram::DRpre_gray_laplacian, "DRpre_gray_laplacian", GL_COMPUTE_SHADER, {B1(144)}, 1, {},
     kLaplacianImages, R"(layout(std140, binding = 1) uniform Laplacian { float laplacian[9]; };)",
     R"(
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(outputImage)))) return;
    ivec2 lastLeft = imageSize(leftImage) - 1, lastRight = imageSize(rightImage) - 1;
    vec2 sum = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float k = laplacian[(j + 1) * 3 + i + 1];
            sum += k * vec2(Luma(imageLoad(leftImage, clamp(p + ivec2(i, j), ivec2(0), lastLeft))),
                            Luma(imageLoad(rightImage, clamp(p + ivec2(i, j), ivec2(0), lastRight))));
        }
    imageStore(outputImage, p, vec4(sum, 0.0, 1.0));
})"},
    {PassProgram::DR_pick_min, "DR_pick_min", GL_FRAGMENT_SHADER, {B1(16)}, 1, kOneInput, {},
     R"(layout(std140, binding = 1) uniform PickMin {
    int pickInputWidth;
    int pickInputHeight;
    int pickExtentX;
    int pickExtentY;
};)",
     R"(
void main() {
    ivec2 extent = max(ivec2(1), ivec2(pickExtentX, pickExtentY));
    ivec2 start = 2 * ivec2(gl_FragCoord.xy) + 1 - extent / 2;
    ivec2 last = max(ivec2(1), ivec2(pickInputWidth, pickInputHeight)) - 1;
    vec4 low = vec4(3.0e38);
    for (int j = 0; j < extent.y; ++j)
        for (int i = 0; i < extent.x; ++i)
            low = min(low, texelFetch(inputImage, clamp(start + ivec2(i, j), ivec2(0), last), 0));
    colour = low;
})"},
    {PassProgram::DRpre_diff, "DRpre_diff", GL_FRAGMENT_SHADER, kNoBlocks, 0, kOneInput, {}, "",
     R"(
void main() { colour = vec4(abs(Load(inputImage, ivec2(gl_FragCoord.xy)).rg), 0.0, 1.0); })"},
    {PassProgram::DRpre_gaussian3x3, "DRpre_gaussian3x3", GL_FRAGMENT_SHADER, {B1(144)}, 1, kOneInput, {},
     R"(layout(std140, binding = 1) uniform Gaussian3x3 { float weights3[9]; };)",
     R"(
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec2 sum = vec2(0.0);
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) sum += weights3[(j + 1) * 3 + i + 1] * Load(inputImage, p + ivec2(i, j)).rg;
    colour = vec4(sum, 0.0, 1.0);
})"},
    {PassProgram::DR_gray_minmax, "DR_gray_minmax", GL_FRAGMENT_SHADER, {B1(16)}, 1, kMinMaxInputs, {},
     R"(layout(std140, binding = 1) uniform MinMax { float minmax0; float minmax1; };)",
     R"(
// The lift a dark subpixel needs: the residual in levels up to the first constant, fading out
// over the dark levels below the second.
float Lift(float residual, float gray) {
    float dark = minmax1 > 0.0 ? clamp(1.0 - gray * 255.0 / minmax1, 0.0, 1.0) : 1.0;
    return min(residual * 255.0, max(0.0, minmax0)) / 255.0 * dark;
}
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    float grayLeft = Luma(Load(leftImage, p)), grayRight = Luma(Load(rightImage, p));
    vec4 residual = Load(blendImage, p);
    colour = vec4(Lift(residual.x, grayLeft), Lift(residual.y, grayRight), grayLeft, grayRight);
})"},
    {PassProgram::DR_boxblur_min, "DR_boxblur_min", GL_FRAGMENT_SHADER, {B1(16)}, 1, kOneInput, {},
     R"(layout(std140, binding = 1) uniform BoxMin { int reducedWidth; int reducedHeight; int boxMinSize; };)",
     R"(
void main() {
    if (reducedWidth <= 0 || reducedHeight <= 0) {
        colour = vec4(0.0);
        return;
    }
    int n = max(1, boxMinSize), halfBox = n / 2;
    vec2 p = floor(gl_FragCoord.xy), size = vec2(reducedWidth, reducedHeight);
    vec4 sum = vec4(0.0);
    for (int j = -halfBox; j < n - halfBox; ++j)
        for (int i = -halfBox; i < n - halfBox; ++i) sum += texture(inputImage, (p + vec2(i, j) + 0.5) / size);
    colour = sum / float(n * n);
})"},
    {PassProgram::DR_base_up, "DR_base_up", GL_FRAGMENT_SHADER, kNoBlocks, 0, kOneInput, {}, "",
     R"(
void main() { colour = texture(inputImage, texcoord); })"},
    {PassProgram::colgamma, "colgamma", GL_FRAGMENT_SHADER, {B1(112)}, 1, kOneInput, {},
     R"(layout(std140, binding = 1) uniform Colgamma { vec4 colgammaRows[7]; };)",
     R"(
void main() {
    vec4 c = texture(inputImage, texcoord);
    colour = vec4(ManageColour(colgammaRows, c.rgb), c.a);
})"},
};

constexpr bool UploadsFit() {
    for (const PassProgramSpec& spec : kPassPrograms)
        for (std::size_t i = 0; i < spec.blockCount; ++i)
            if (spec.blocks[i].uploadBytes > GLsizeiptr(kMaxUploadBytes)) return false;
    return true;
}
static_assert(UploadsFit(), "a pass uploads more than the staging area holds");

bool ReadsWeaveConstants(PassProgram pass) {
    return pass == PassProgram::xgl || pass == PassProgram::xgl_plan_a ||
           pass == PassProgram::xgl_plan_a_with_homography;
}

}  // namespace

const PassProgramSpec& GetPassProgramSpec(PassProgram pass) {
    const auto i = static_cast<std::size_t>(pass);
    if (i >= kPassProgramCount || kPassPrograms[i].pass != pass) throw std::out_of_range("Unknown pass program.");
    return kPassPrograms[i];
}

std::string GeneratePassSource(const PassProgramSpec& spec) {
    std::string source = "#version 450 core\n";
    if (spec.stage == GL_COMPUTE_SHADER) {
        source += "layout(local_size_x = 16, local_size_y = 16) in;\n";
        for (const ImageBinding& image : spec.images)
            source += "layout(binding = " + std::to_string(image.unit) + ", " +
                      (image.format == GL_RG32F ? "rg32f" : "rgba8") + ") " +
                      (image.access == GL_READ_ONLY ? "readonly" : "writeonly") + " uniform image2D " +
                      std::string(image.name) + ";\n";
    } else {
        source += "layout(location = 2) in vec2 texcoord;\nlayout(location = 0) out vec4 colour;\n";
        for (std::size_t i = 0; i < spec.textures.size(); ++i)
            source += "layout(location = " + std::to_string(3 + i) + ") uniform sampler2D " +
                      std::string(spec.textures[i]) + ";\n";
    }
    source += spec.declarations;
    source += kCommonHelpers;
    if (ReadsWeaveConstants(spec.pass)) source += kWeaveHelpers;
    source += spec.body;
    source += "\n";
    return source;
}

}  // namespace vaxo::zorq::lfd_renderer_opengl
