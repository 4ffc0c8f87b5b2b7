/*
 * Implements the pass programs as C++ functions for the software pipeline and registers each under
 * a token made from its wrapper name. ScreenVertex hands the pixel programs image coordinates in
 * values[0] and panel pixel coordinates in values[1]; compute programs write 16 x 16 tiles through
 * ForTile. Input comes through ShaderBindings, and no program keeps state between calls. The
 * register and slot numbers used here are a contract with the code that binds them, and an empty
 * constant register reads as zeros, so programs guard against zero sizes.
 */
#include "pass_programs.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "lfd/xgl_weave.hpp"
#include "pass_blocks.hpp"
#include "platform/d3d11/software_pipeline.hpp"

namespace vaxo::zorq::lfd_renderer_d3d11 {
namespace {

namespace gpu = platform::gpu;
using gpu::Float4;
using gpu::ShaderBindings;
using gpu::Varyings;
using lfd_renderer::XglBlock;

// ---- access to what a program is bound to ----

// A constant block, or zeros when the register is empty or holds less than the block.
// Built from the bytes alone: no default constructor of a block runs per pixel.
template <class Block>
Block ReadBlock(const ShaderBindings& b, std::size_t reg) {
    std::array<std::byte, sizeof(Block)> bytes{};
    if (reg < b.constants.size() && b.constants[reg].size() >= sizeof(Block))
        std::memcpy(bytes.data(), b.constants[reg].data(), sizeof(Block));
    return std::bit_cast<Block>(bytes);
}

// Returns null both for a slot beyond the list and for an empty one, so callers test a single
// condition.
const gpu::TexelSurface* Resource(const ShaderBindings& b, std::size_t slot) {
    return slot < b.resources.size() && b.resources[slot] ? &*b.resources[slot] : nullptr;
}

// A texel with clamped coordinates; an unbound view reads zero.
Float4 Load(const ShaderBindings& b, std::size_t slot, std::int64_t x, std::int64_t y) {
    const gpu::TexelSurface* s = Resource(b, slot);
    if (s == nullptr || s->Width() == 0 || s->Height() == 0) return {};
    return s->Load(std::clamp<std::int64_t>(x, 0, s->Width() - 1), std::clamp<std::int64_t>(y, 0, s->Height() - 1));
}

// Sampling through s0; an empty s0 is the default sampler state, linear with clamping.
Float4 Sample(const ShaderBindings& b, std::size_t slot, float u, float v) {
    const gpu::TexelSurface* s = Resource(b, slot);
    if (s == nullptr) return {};
    gpu::SamplerSettings sampler{true, gpu::AddressMode::Clamp};
    if (!b.samplers.empty() && b.samplers[0]) sampler = *b.samplers[0];
    return gpu::Sample(sampler, *s, u, v);
}

// Floor, not a plain cast, because a cast rounds towards zero: -0.5 has to become pixel -1, not 0.
// A pixel centre such as 10.5 gives 10.
std::int64_t PixelOf(float coordinate) { return static_cast<std::int64_t>(std::floor(coordinate)); }

// The weights add up to 1, so a grey colour keeps its own level.
float Luma(const Float4& c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }
float Saturate(float v) { return std::clamp(v, 0.0f, 1.0f); }
// Rounds to the nearest of 256 levels, so 0.5 becomes 128. Saturating first keeps the result
// within 0 to 255, as the table lookups need.
int Level(float v) { return static_cast<int>(std::lround(Saturate(v) * 255.0f)); }
float Channel(const Float4& c, int i) { return i == 0 ? c.x : i == 1 ? c.y : i == 2 ? c.z : c.w; }

// Only the colour is managed; alpha passes through unchanged.
Float4 ManagedColour(const std::uint32_t* colourRows, const Float4& c) {
    const auto rgb = lfd_renderer::ManageColour(colourRows, {c.x, c.y, c.z});
    return {rgb[0], rgb[1], rgb[2], c.w};
}

// The point a homography sends (u, v) to, or nothing when it leaves the image.
std::optional<std::pair<float, float>> ApplyHomography(const HomographyRows& h, float u, float v) {
    // Each row is multiplied by (u, v, 1), and the division by w below makes the mapping
    // projective.
    const float x = h[0].x * u + h[0].y * v + h[0].z;
    const float y = h[1].x * u + h[1].y * v + h[1].z;
    const float w = h[2].x * u + h[2].y * v + h[2].z;
    if (w == 0.0f || !std::isfinite(w)) return std::nullopt;
    const float mu = x / w, mv = y / w;
    // The test is written as a negated range check so that NaN also counts as outside. A first row
    // of {2, 0, -0.5} with w = 1 sends u = 0.5 to 0.5, but u = 0.2 to -0.1, which is dropped.
    if (!(mu >= 0.0f && mu <= 1.0f && mv >= 0.0f && mv <= 1.0f)) return std::nullopt;
    return std::pair{mu, mv};
}

// A point mapped outside the image turns opaque black; sampling there would smear the edge texels
// under clamping.
Float4 SampleThroughHomography(const ShaderBindings& b, std::size_t slot, const HomographyRows& h, float u, float v) {
    const auto mapped = ApplyHomography(h, u, v);
    return mapped ? Sample(b, slot, mapped->first, mapped->second) : Float4{0, 0, 0, 1};
}

// Runs `texel` for every output texel of the 16 x 16 tile of one thread group.
template <class PerTexel>
void ForTile(const ShaderBindings& b, std::array<std::uint32_t, 3> group, PerTexel texel) {
    if (b.unorderedAccess.empty() || !b.unorderedAccess[0]) return;
    const gpu::TexelSurface& out = *b.unorderedAccess[0];
    for (std::uint32_t ty = 0; ty < 16; ++ty) {
        const std::int64_t y = std::int64_t(group[1]) * 16 + ty;
        // Group counts are rounded up, so the last tiles can overhang the output. At a height of
        // 1080 the 68th group starts at row 1072 and stops after 8 rows.
        if (y >= out.Height()) break;
        for (std::uint32_t tx = 0; tx < 16; ++tx) {
            const std::int64_t x = std::int64_t(group[0]) * 16 + tx;
            if (x >= out.Width()) break;
            out.Store(x, y, texel(x, y));
        }
    }
}

// ---- weaving ----

struct WeaveInput {
    // Borrowed for the duration of one Weave call; the caller's block must stay alive until it
    // returns.
    const XglShaderConstants* constants;
    Float4 left, right;  // the two views at this pixel
    bool mono;
};

// Each subpixel shows the channel of the eye whose lens zone it lies in.
Float4 Weave(const WeaveInput& in, std::int64_t px, std::int64_t py) {
    const auto geometry = lfd_renderer::WeaveGeometry::FromConstants(*in.constants);
    Float4 out{0, 0, 0, 1};
    float* channels[3] = {&out.x, &out.y, &out.z};
    for (int c = 0; c < 3; ++c) {
        // Columns are counted in subpixels, red first: pixel 10 covers columns 30, 31 and 32. One
        // pixel can therefore mix channels of both eyes.
        const auto view = lfd_renderer::SelectView(geometry, int(3 * px + c), int(py));
        const bool right = !in.mono && view.eye == 1;
        *channels[c] = Channel(right ? in.right : in.left, c);
    }
    return out;
}

// Reads what ScreenVertex stored in values[1]. The coordinates are interpolated and fractional, so
// callers pass them through PixelOf.
Float4 PanelPixel(const Varyings& in) { return in.values[1]; }

// ---- programs ----

gpu::VertexOutput ScreenVertex(std::span<const float> attributes, const ShaderBindings& b) {
    const auto s = ReadBlock<XglVertexShaderSettings>(b, 0);
    // Missing attributes count as 0, which places the vertex at the centre of the screen.
    const float x = attributes.size() > 0 ? attributes[0] : 0.0f, y = attributes.size() > 1 ? attributes[1] : 0.0f;
    gpu::VertexOutput out;
    out.position = {x, y, 0.0f, 1.0f};
    // Maps clip space to image coordinates with v running downwards: the corner (-1, 1) becomes
    // (0, 0) and (1, -1) becomes (1, 1).
    const float u = (1.0f + x) * 0.5f, v = 1.0f - (1.0f + y) * 0.5f;
    out.varyings.values[0] = {u, v, 0, 0};
    // Panel pixel coordinates, rows from the top of the panel; OpenGL images run bottom-up.
    out.varyings.values[1] = {u * float(s.width), (s.flag != 0 ? 1.0f - v : v) * float(s.height), 0, 0};
    return out;
}

Float4 SplitSideBySide(const Float4&, const Varyings& in, const ShaderBindings& b) {
    // Just the value 1 selects the left half; any other value, including the zero of an empty
    // register, selects the right.
    const bool left = ReadBlock<std::int32_t>(b, 0) == 1;
    const float u = in.values[0].x, v = in.values[0].y;
    // The coordinate is shifted but not halved, so u from 0 to 0.5 spans one eye's half. Beyond
    // that the right eye's lookup passes 1 and follows the sampler's address mode.
    return Sample(b, 0, left ? u : u + 0.5f, v);
}

Float4 PlanA(const Float4&, const Varyings& in, const ShaderBindings& b) {
    const auto constants = ReadBlock<XglShaderConstants>(b, 0);
    const auto flags = ReadBlock<PassFlags>(b, 1);
    const float u = in.values[0].x, v = in.values[0].y;
    // Word 28 is the start of row 7, where the colour settings that ManageColour expects begin.
    const std::uint32_t* colour = constants.words.data() + 28;
    // Colour is managed before weaving because the matrix needs all three channels of one eye, and
    // a woven pixel can hold channels of both.
    const Float4 left = ManagedColour(colour, Sample(b, 0, u, v));
    const Float4 right = ManagedColour(colour, Sample(b, 1, u, v));
    const Float4 p = PanelPixel(in);
    Float4 out = Weave({&constants, left, right, flags.y != 0}, PixelOf(p.x), PixelOf(p.y));
    // Without the blend flag, alpha stays at the 1 set by Weave. With it, mono takes the left
    // view's alpha, since the right view is not shown.
    if (flags.z != 0) out.w = flags.y != 0 ? left.w : 0.5f * (left.w + right.w);
    return out;
}

Float4 PlanAWithHomography(const Float4&, const Varyings& in, const ShaderBindings& b) {
    // Constants and both matrices share register 0 in this variant. It reads no flags, so it
    // weaves in stereo and leaves alpha at 1.
    const auto c = ReadBlock<PlanAHomographyConstants>(b, 0);
    const float u = in.values[0].x, v = in.values[0].y;
    const std::uint32_t* colour = c.constants.words.data() + 28;
    const Float4 left = ManagedColour(colour, SampleThroughHomography(b, 0, c.left, u, v));
    const Float4 right = ManagedColour(colour, SampleThroughHomography(b, 1, c.right, u, v));
    const Float4 p = PanelPixel(in);
    return Weave({&c.constants, left, right, false}, PixelOf(p.x), PixelOf(p.y));
}

// The corrected weave: own level lifted by the dark-region passes, the other eye's crosstalk
// read at the blur level of the subpixel's zone bin, inverted through the deconvolution table.
Float4 XglFinal(const Float4&, const Varyings& in, const ShaderBindings& b) {
    const auto block = ReadBlock<XglBlock>(b, 1);
    const auto flags = ReadBlock<PassFlags>(b, 2);
    const float u = in.values[0].x, v = in.values[0].y;
    const Float4 p = PanelPixel(in);
    const std::int64_t px = PixelOf(p.x), py = PixelOf(p.y);
    // Both views are sampled up front because each channel needs its own eye's level as well as
    // the other eye's.
    const Float4 views[2] = {Sample(b, 0, u, v), Sample(b, 1, u, v)};
    // In mode 2 the base stays zero, so the lift is zero for either eye and slot 10 is not read.
    const Float4 base = block.crosstalkMode == 2 ? Float4{} : Sample(b, 10, u, v);
    std::int32_t table[24];
    for (std::size_t i = 0; i < 24; ++i) table[i] = block.table[i].x;
    const auto geometry = lfd_renderer::WeaveGeometry::FromConstants(block.constants);
    Float4 out{0, 0, 0, 1};
    float* channels[3] = {&out.x, &out.y, &out.z};
    for (int c = 0; c < 3; ++c) {
        const auto view = lfd_renderer::SelectView(geometry, int(3 * px + c), int(py));
        const int eye = view.eye, other = 1 - eye;
        const auto step = lfd_renderer::CorrectionForBin(table, view.bin);
        const float own = Channel(views[eye], c);
        // Level 0 reads the other view unblurred. Levels 1 to 4 are in slots 2 to 5 for the left
        // view and 6 to 9 for the right: other = 1 with level 3 reads slot 2 + 4 + 2 = 8.
        const float seen = step.otherLevel == 0
                               ? Channel(views[other], c)
                               : Channel(Sample(b, 2 + 4 * other + (step.otherLevel - 1), u, v), c);
        // Mode 0 lifts both eyes alike so that they stay matched; mode 1 lifts each on its own.
        const float lift = block.crosstalkMode == 0 ? std::max(base.x, base.y) : Channel(base, eye);
        // The table's column is the lifted own level and its row the level seen from the other
        // eye. Load reads one exact entry, where Sample could blend neighbouring entries.
        const float deconvolved = Load(b, 12, Level(own + lift), Level(seen)).x;
        // Afterwards the tail applies an offset (entries 0 and 1) and a gain (entries 2 and 3) for
        // the eye, and only then is the result limited to 0..1.
        const float corrected = lfd_renderer::CorrectSubpixel(own, lift, deconvolved, step.strength);
        *channels[c] = Saturate(block.tail[eye].x + block.tail[2 + eye].x * corrected);
    }
    if (flags.z != 0) out.w = 0.5f * (views[0].w + views[1].w);
    return out;
}

Float4 Colgamma(const Float4&, const Varyings& in, const ShaderBindings& b) {
    // This register holds the 28 colour words alone, so no offset into a larger block is needed as
    // in PlanA.
    const auto colour = ReadBlock<ColourRows>(b, 0);
    return ManagedColour(colour.data(), Sample(b, 0, in.values[0].x, in.values[0].y));
}

Float4 ColgammaWithHomography(const Float4&, const Varyings& in, const ShaderBindings& b) {
    const auto colour = ReadBlock<ColourRows>(b, 0);
    const bool topDown = ReadBlock<std::int32_t>(b, 2) != 0;
    // Only the first copy of the rows is used.
    const auto h = ReadBlock<EyeHomography>(b, 3);
    // The homography works on panel coordinates, rows from the top.
    const float u = in.values[0].x, v = topDown ? in.values[0].y : 1.0f - in.values[0].y;
    const auto mapped = ApplyHomography(h.first, u, v);
    if (!mapped) return {0, 0, 0, 1};
    // Turns the mapped row back into the image's own order. For a bottom-up image, v = 0.25
    // becomes 0.75 for the homography, and an identity matrix brings it back to 0.25 here.
    const float mv = topDown ? mapped->second : 1.0f - mapped->second;
    return ManagedColour(colour.data(), Sample(b, 0, mapped->first, mv));
}

void BoxBlur(std::array<std::uint32_t, 3> group, const ShaderBindings& b) {
    const auto c = ReadBlock<BoxBlurConstants>(b, 1);
    // An empty register gives zeros; at least 1 keeps the divisor below from being zero.
    const int scale = std::max(1, c.x), box = std::max(1, c.y);
    ForTile(b, group, [&](std::int64_t x, std::int64_t y) {
        // Centres the box on the scale x scale cell of input texels that the output texel stands
        // for. With scale 4 and box 8 it starts at 4x - 2 and ends at 4x + 5, two texels beyond
        // the cell on either side.
        const std::int64_t x0 = scale * x + (scale - box) / 2, y0 = scale * y + (scale - box) / 2;
        Float4 sum;
        for (int dy = 0; dy < box; ++dy) {
            // Clamping uses the input size from the constants. Edge texels are counted repeatedly,
            // so dividing by the full box area stays right at the borders.
            const std::int64_t sy = std::clamp<std::int64_t>(y0 + dy, 0, std::max(1, c.w) - 1);
            for (int dx = 0; dx < box; ++dx) {
                const Float4 t = Load(b, 0, std::clamp<std::int64_t>(x0 + dx, 0, std::max(1, c.z) - 1), sy);
                sum = {sum.x + t.x, sum.y + t.y, sum.z + t.z, sum.w + t.w};
            }
        }
        const float n = float(box * box);
        return Float4{sum.x / n, sum.y / n, sum.z / n, sum.w / n};
    });
}

Float4 LutGray(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const std::int64_t x = PixelOf(position.x), y = PixelOf(position.y);
    // Both views are reduced to grey levels of 0 to 255, which serve directly as table
    // coordinates.
    const int left = Level(Luma(Load(b, 0, x, y))), right = Level(Luma(Load(b, 1, x, y)));
    // One table serves both eyes: swapping the coordinates puts the eye's own level first each
    // time. Its entries are levels, hence the division by 255.
    return {Load(b, 2, left, right).x / 255.0f, Load(b, 2, right, left).x / 255.0f, 0, 1};
}

// Applies one square kernel to two values at once, so both eyes are filtered in a single walk.
// Weights are stored row by row; with Radius 2 the centre is entry 2 * 5 + 2 = 12. Nothing is
// normalised here, so a flat area is scaled by the sum of the weights.
template <int Radius, class Value>
void Convolve(const std::array<FloatSlot, (2 * Radius + 1) * (2 * Radius + 1)>& weights, Value value, float& outX,
              float& outY) {
    outX = outY = 0;
    for (int dy = -Radius; dy <= Radius; ++dy) {
        for (int dx = -Radius; dx <= Radius; ++dx) {
            const float w = weights[std::size_t((dy + Radius) * (2 * Radius + 1) + (dx + Radius))].x;
            const auto [vx, vy] = value(dx, dy);
            outX += w * vx;
            outY += w * vy;
        }
    }
}

void Gaussian5x5(std::array<std::uint32_t, 3> group, const ShaderBindings& b) {
    const auto weights = ReadBlock<std::array<FloatSlot, 25>>(b, 1);
    ForTile(b, group, [&](std::int64_t x, std::int64_t y) {
        Float4 out{0, 0, 0, 1};
        Convolve<2>(weights, [&](int dx, int dy) {
            // x and y carry the two eyes. Load clamps the coordinates, so neighbours beyond the
            // border repeat the edge texel.
            const Float4 t = Load(b, 0, x + dx, y + dy);
            return std::pair{t.x, t.y};
        }, out.x, out.y);
        return out;
    });
}

void GrayLaplacian(std::array<std::uint32_t, 3> group, const ShaderBindings& b) {
    // The kernel is in register 0 here, whereas the Gaussian programs read theirs from register 1.
    const auto kernel = ReadBlock<std::array<FloatSlot, 9>>(b, 0);
    ForTile(b, group, [&](std::int64_t x, std::int64_t y) {
        Float4 out{0, 0, 0, 1};
        Convolve<1>(kernel, [&](int dx, int dy) {
            // The two eyes come from separate colour views and leave together as x and y, the
            // layout that the following two-channel programs work on.
            return std::pair{Luma(Load(b, 0, x + dx, y + dy)), Luma(Load(b, 1, x + dx, y + dy))};
        }, out.x, out.y);
        return out;
    });
}

Float4 Gaussian3x3(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const auto weights = ReadBlock<std::array<FloatSlot, 9>>(b, 1);
    // The position is the output pixel itself, so input and output texels match one to one and no
    // scaling takes place.
    const std::int64_t x = PixelOf(position.x), y = PixelOf(position.y);
    Float4 out{0, 0, 0, 1};
    Convolve<1>(weights, [&](int dx, int dy) {
        const Float4 t = Load(b, 0, x + dx, y + dy);
        return std::pair{t.x, t.y};
    }, out.x, out.y);
    return out;
}

Float4 Diff(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const Float4 t = Load(b, 0, PixelOf(position.x), PixelOf(position.y));
    // Dropping the sign lets values on either side of zero count alike by their size.
    return {std::abs(t.x), std::abs(t.y), 0, 1};
}

// Edges (a strong Laplacian) weaken the residual, so that the lift does not halo around them.
Float4 Blend(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const auto k = ReadBlock<std::array<FloatSlot, 8>>(b, 1);
    const std::int64_t x = PixelOf(position.x), y = PixelOf(position.y);
    const Float4 residual = Load(b, 0, x, y), edges = Load(b, 1, x, y);
    // Each eye has four constants, starting at 0 and 4: value at the threshold, threshold, slope
    // and maximum. With {0, 0.1, 5, 0.8} an edge of 0.2 gives 5 * 0.1 = 0.5, times 0.8 is 0.4, so
    // 60 percent of the residual remains.
    auto weaken = [&](std::size_t first, float edge) {
        return Saturate(k[first + 2].x * (edge - k[first + 1].x) + k[first].x) * k[first + 3].x;
    };
    return {residual.x * (1.0f - weaken(0, edges.x)), residual.y * (1.0f - weaken(4, edges.y)), 0, 1};
}

// The lift a dark subpixel needs: the residual in levels up to the first constant, fading out
// over the dark levels below the second.
Float4 GrayMinmax(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const auto k = ReadBlock<lfd_renderer::MinmaxConstants>(b, 1);
    const std::int64_t x = PixelOf(position.x), y = PixelOf(position.y);
    const float grayL = Luma(Load(b, 0, x, y)), grayR = Luma(Load(b, 1, x, y));
    const Float4 residual = Load(b, 2, x, y);
    auto lift = [&](float r, float gray) {
        // The fade is linear in grey levels: with a second constant of 50, level 25.5 gives 0.49
        // and level 50 or more gives 0. A second constant of zero or less switches the fade off.
        const float dark = k.second > 0 ? Saturate(1.0f - gray * 255.0f / k.second) : 1.0f;
        // The cap is in levels too: with a first constant of 20, a residual of 0.2 is 51 levels
        // and is cut to 20. A negative cap counts as 0, so no lift remains.
        return std::min(r * 255.0f, std::max(0.0f, k.first)) / 255.0f * dark;
    };
    // The lifts fill x and y, and the grey values of the two views travel with them in z and w.
    return {lift(residual.x, grayL), lift(residual.y, grayR), grayL, grayR};
}

Float4 PickMin(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const auto k = ReadBlock<PickMinConstants>(b, 1);
    const int ex = std::max(1, k.z), ey = std::max(1, k.w);
    // The output has half the input's resolution, and the window is centred on the matching 2 x 2
    // block. Extent 2 covers 2x to 2x + 1, extent 4 covers 2x - 1 to 2x + 2.
    const std::int64_t x0 = 2 * PixelOf(position.x) + 1 - ex / 2, y0 = 2 * PixelOf(position.y) + 1 - ey / 2;
    // Starting at infinity lets the first texel win; extents of at least 1 ensure that one is
    // read. The minimum is taken per channel, so the four results may come from different texels.
    Float4 low{INFINITY, INFINITY, INFINITY, INFINITY};
    for (int dy = 0; dy < ey; ++dy) {
        const std::int64_t sy = std::clamp<std::int64_t>(y0 + dy, 0, std::max(1, k.y) - 1);
        for (int dx = 0; dx < ex; ++dx) {
            const Float4 t = Load(b, 0, std::clamp<std::int64_t>(x0 + dx, 0, std::max(1, k.x) - 1), sy);
            low = {std::min(low.x, t.x), std::min(low.y, t.y), std::min(low.z, t.z), std::min(low.w, t.w)};
        }
    }
    return low;
}

Float4 BoxblurMin(const Float4& position, const Varyings&, const ShaderBindings& b) {
    const auto k = ReadBlock<lfd_renderer::BoxblurMinConstants>(b, 1);
    // The size is a divisor below, and an empty register would make it zero.
    if (k.width <= 0 || k.height <= 0) return {};
    // An even box reaches one texel further to the left and top: box 4 runs from -2 to 1, box 5
    // from -2 to 2.
    const int box = std::max(1, k.boxSize), half = box / 2;
    const float px = std::floor(position.x), py = std::floor(position.y);
    Float4 sum;
    for (int dy = -half; dy < box - half; ++dy) {
        for (int dx = -half; dx < box - half; ++dx) {
            // Adding 0.5 aims at texel centres, and dividing by the size gives normalised
            // coordinates. What lies beyond the border is left to the sampler's address mode,
            // while the divisor remains the full box area.
            const Float4 t = Sample(b, 0, (px + float(dx) + 0.5f) / float(k.width), (py + float(dy) + 0.5f) / float(k.height));
            sum = {sum.x + t.x, sum.y + t.y, sum.z + t.z, sum.w + t.w};
        }
    }
    const float n = float(box * box);
    return {sum.x / n, sum.y / n, sum.z / n, sum.w / n};
}

Float4 BaseUp(const Float4&, const Varyings& in, const ShaderBindings& b) {
    // The change of size comes from sampling at the output's own coordinates; smoothness depends
    // on the filter bound to sampler 0.
    return Sample(b, 0, in.values[0].x, in.values[0].y);
}

// Pairs a program with the wrapper name from which its token is made. The name must match the one
// used to create the shader, or the lookup finds another token.
struct PixelProgram {
    std::string_view wrapper;
    gpu::PixelShaderFn function;
};
struct ComputeProgram {
    std::string_view wrapper;
    gpu::ComputeShaderFn function;
};

// Registers the one vertex program first, then walks a table for each of the other stages. A new
// program needs a row in the table of its stage.
void RegisterAll() {
    gpu::ShaderFunction vertex;
    vertex.stage = gpu::ShaderStage::Vertex;
    vertex.vertex = ScreenVertex;
    gpu::RegisterShader(PassProgramToken("screen_VertexShader"), vertex);
    const PixelProgram pixel[] = {
        {"split_side_by_side_PixelShader", SplitSideBySide},
        {"xgl_PixelShader", XglFinal},
        {"xgl_plan_a_PixelShader", PlanA},
        {"xgl_plan_a_with_homography_PixelShader", PlanAWithHomography},
        {"colgamma_PixelShader", Colgamma},
        {"colgamma_with_homography_PixelShader", ColgammaWithHomography},
        {"DR_base_up_PixelShader", BaseUp},
        {"DR_boxblur_min_PixelShader", BoxblurMin},
        {"DR_gray_minmax_PixelShader", GrayMinmax},
        {"DR_pick_min_PixelShader", PickMin},
        {"DRpre_blend_PixelShader", Blend},
        {"DRpre_diff_PixelShader", Diff},
        {"DRpre_gaussian3x3_PixelShader", Gaussian3x3},
        {"DRpre_LUT_gray_PixelShader", LutGray},
    };
    for (const auto& p : pixel) {
        // A fresh record for each entry, with only the function of its own stage set.
        gpu::ShaderFunction f;
        f.stage = gpu::ShaderStage::Pixel;
        f.pixel = p.function;
        gpu::RegisterShader(PassProgramToken(p.wrapper), f);
    }
    const ComputeProgram compute[] = {
        {"Boxblur_ComputeShader", BoxBlur},
        {"DRpre_gaussian5x5_ComputeShader", Gaussian5x5},
        {"DRpre_gray_laplacian_ComputeShader", GrayLaplacian},
    };
    for (const auto& p : compute) {
        gpu::ShaderFunction f;
        f.stage = gpu::ShaderStage::Compute;
        f.compute = p.function;
        gpu::RegisterShader(PassProgramToken(p.wrapper), f);
    }
}

}  // namespace

// Can be called repeatedly and from several threads: the first call registers, and others wait
// until it has finished. If registration throws, a later call tries again.
void RegisterPassPrograms() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace vaxo::zorq::lfd_renderer_d3d11
