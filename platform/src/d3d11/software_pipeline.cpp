/*
 * Runs shaders written as C++ functions on the CPU, for both triangle drawing and compute
 * dispatch. Functions are registered under a token; CompileShader wraps that token as bytecode,
 * and BytecodeToken unwraps it so the function can be looked up again. A draw fetches vertex
 * attributes, runs the vertex shader, maps positions to the viewport and then shades, blends and
 * stores each covered pixel. Surfaces are accessed through bounds-checked Load and Store, while
 * the registry is guarded by a mutex.
 */
#include "platform/d3d11/software_pipeline.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

namespace vaxo::platform::gpu {

Float4 TexelSurface::Load(std::int64_t x, std::int64_t y) const {
    // Coordinates are signed so that shaders may compute positions left of or above the surface;
    // those give a default value here and are ignored by Store.
    if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return {};
    return dxgi::DecodeTexel(format_, data_ + std::size_t(y) * rowPitch_ + std::size_t(x) * dxgi::BytesPerTexel(format_));
}

void TexelSurface::Store(std::int64_t x, std::int64_t y, const Float4& value) const {
    if (data_ == nullptr || x < 0 || y < 0 || x >= width_ || y >= height_) return;
    dxgi::EncodeTexel(format_, value,
                      data_ + std::size_t(y) * rowPitch_ + std::size_t(x) * dxgi::BytesPerTexel(format_));
}

namespace {

// Brings a texel index into range for a size of at least 1, which Sample checks first. The
// remainder of a negative number is negative in C++, so wrapping adds the size once more: -1 with
// size 4 gives (-1 + 4) % 4 = 3. The other modes clamp, giving 0.
std::int64_t Address(std::int64_t i, std::uint32_t size, AddressMode mode) {
    if (mode == AddressMode::Wrap) return ((i % size) + size) % size;
    return std::clamp<std::int64_t>(i, 0, std::int64_t(size) - 1);
}

Float4 Lerp(const Float4& a, const Float4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

}  // namespace

Float4 Sample(const SamplerSettings& sampler, const TexelSurface& surface, float u, float v) {
    if (surface.Width() == 0 || surface.Height() == 0 || !std::isfinite(u) || !std::isfinite(v)) return {};
    // Texel centres lie at half positions, so half a texel is subtracted to make whole numbers
    // fall on centres. With u = 0.25 and a width of 4, fx is 0.5, halfway between texels 0 and 1.
    const float fx = u * float(surface.Width()) - 0.5f;
    const float fy = v * float(surface.Height()) - 0.5f;
    if (!sampler.linear) {
        // Adding the half back makes this floor(u * width), the texel that contains the point; in
        // the example above that is texel 1.
        const auto x = Address(static_cast<std::int64_t>(std::floor(fx + 0.5f)), surface.Width(), sampler.address);
        const auto y = Address(static_cast<std::int64_t>(std::floor(fy + 0.5f)), surface.Height(), sampler.address);
        return surface.Load(x, y);
    }
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const auto x0 = static_cast<std::int64_t>(x0f), y0 = static_cast<std::int64_t>(y0f);
    auto at = [&](std::int64_t x, std::int64_t y) {
        return surface.Load(Address(x, surface.Width(), sampler.address), Address(y, surface.Height(), sampler.address));
    };
    // Neighbours are addressed one by one, so at a border the second texel wraps round or repeats
    // according to the mode. The two rows are blended in x first and then with each other in y.
    const Float4 top = Lerp(at(x0, y0), at(x0 + 1, y0), fx - x0f);
    const Float4 bottom = Lerp(at(x0, y0 + 1), at(x0 + 1, y0 + 1), fx - x0f);
    return Lerp(top, bottom, fy - y0f);
}

namespace {

std::mutex& RegistryMutex() {
    // Function-local statics are created on first use, so shaders can be registered during static
    // initialisation whatever the order of the translation units.
    static std::mutex m;
    return m;
}
// Hold RegistryMutex while using the result. The transparent comparator lets FindShader search by
// string_view without building a string.
std::map<std::string, ShaderFunction, std::less<>>& Registry() {
    static std::map<std::string, ShaderFunction, std::less<>> r;
    return r;
}

constexpr char kBytecodeMagic[4] = {'O', 'S', 'B', '1'};

struct TargetStage {
    std::string_view target;
    ShaderStage stage;
};
constexpr TargetStage kTargets[] = {
    {"vs_5_0", ShaderStage::Vertex}, {"ps_5_0", ShaderStage::Pixel}, {"cs_5_0", ShaderStage::Compute}};

}  // namespace

void RegisterShader(std::string token, ShaderFunction function) {
    std::lock_guard lock(RegistryMutex());
    // Registering a token again replaces the earlier function.
    Registry()[std::move(token)] = std::move(function);
}

std::optional<ShaderFunction> FindShader(std::string_view token) {
    std::lock_guard lock(RegistryMutex());
    const auto it = Registry().find(token);
    if (it == Registry().end()) return std::nullopt;
    // Returns a copy, so the caller can run the function after the lock is released and is not
    // affected by a later registration.
    return it->second;
}

// Generates no code: the source is itself the token of a registered function, and target and entry
// point are only checked. The first failing check sets errors and returns without bytecode.
CompileResult CompileShader(std::string_view source, std::string_view entryPoint, std::string_view target) {
    CompileResult result;
    const TargetStage* stage = nullptr;
    for (const auto& t : kTargets) {
        if (t.target == target) stage = &t;
    }
    if (stage == nullptr) {
        result.errors = "error X3501: unsupported target '" + std::string(target) + "'";
        return result;
    }
    if (entryPoint != "main") {
        result.errors = "error X3501: entry point '" + std::string(entryPoint) + "' not found";
        return result;
    }
    const auto function = FindShader(source);
    if (!function) {
        result.errors = "error X3000: unknown shader '" + std::string(source) + "'";
        return result;
    }
    if (function->stage != stage->stage) {
        result.errors = "error X3502: shader '" + std::string(source) + "' does not fit target " + std::string(target);
        return result;
    }
    // The layout is the four magic bytes followed by the token without a terminator; BytecodeToken
    // gets the token's length from the total size.
    result.bytecode.resize(sizeof kBytecodeMagic + source.size());
    std::memcpy(result.bytecode.data(), kBytecodeMagic, sizeof kBytecodeMagic);
    std::memcpy(result.bytecode.data() + sizeof kBytecodeMagic, source.data(), source.size());
    result.ok = true;
    return result;
}

std::string BytecodeToken(std::span<const std::byte> bytecode) {
    // An empty result means that this is not our bytecode, or that nothing follows the magic;
    // CreateShader refuses both.
    if (bytecode.size() <= sizeof kBytecodeMagic || std::memcmp(bytecode.data(), kBytecodeMagic, 4) != 0) return {};
    return std::string(reinterpret_cast<const char*>(bytecode.data()) + 4, bytecode.size() - 4);
}

namespace {

// Every factor depends on the source colour alone, including those applied to the destination.
float Factor(BlendFactor f, const Float4& src) {
    switch (f) {
        case BlendFactor::Zero: return 0.0f;
        case BlendFactor::One: return 1.0f;
        case BlendFactor::SrcAlpha: return src.w;
        case BlendFactor::InvSrcAlpha: return 1.0f - src.w;
    }
    return 0.0f;
}

Float4 Blend(const BlendSettings& b, const Float4& src, const Float4& dst) {
    Float4 out = src;
    if (b.enabled) {
        const float sc = Factor(b.srcColor, src), dc = Factor(b.dstColor, src);
        const float sa = Factor(b.srcAlpha, src), da = Factor(b.dstAlpha, src);
        // Colour and alpha have separate factors. With SrcAlpha and InvSrcAlpha and a source alpha
        // of 0.25, a source red of 1 over a destination red of 0 gives 0.25.
        out = {src.x * sc + dst.x * dc, src.y * sc + dst.y * dc, src.z * sc + dst.z * dc, src.w * sa + dst.w * da};
    }
    // Mask bits 1, 2, 4 and 8 enable red, green, blue and alpha. A disabled channel keeps the
    // destination's value, even when blending is off.
    return {(b.writeMask & 1) ? out.x : dst.x, (b.writeMask & 2) ? out.y : dst.y, (b.writeMask & 4) ? out.z : dst.z,
            (b.writeMask & 8) ? out.w : dst.w};
}

struct ScreenVertex {
    float x, y, invW;
    VertexOutput out;
};

// Edges going right along the top or up along the left own their pixels (counter-clockwise
// in screen space with y down).
bool IsTopLeft(const ScreenVertex& a, const ScreenVertex& b) {
    // With the winding RasterizeTriangle sets up, a horizontal edge with negative dx has the
    // interior below it and an edge with positive dy has it to the right. Ownership by these edges
    // alone means that a pixel centre on an edge shared by two triangles is drawn once.
    const float dx = b.x - a.x, dy = b.y - a.y;
    return (dy == 0.0f && dx < 0.0f) || dy > 0.0f;
}

// Twice the signed area of the triangle a, b, p: the sign tells on which side of the edge the
// point lies, and 0 means on the line.
float Edge(const ScreenVertex& a, const ScreenVertex& b, float px, float py) {
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

void RasterizeTriangle(const TriangleDraw& draw, ScreenVertex v0, ScreenVertex v1, ScreenVertex v2) {
    float area = Edge(v0, v1, v2.x, v2.y);
    // Drops triangles without area, which would cause a division by zero below, and those with
    // infinite or NaN corners.
    if (area == 0.0f || !std::isfinite(area)) return;
    if (area > 0.0f) {
        // Both windings are drawn. Swapping whole vertices keeps each corner's varyings with its
        // position.
        std::swap(v1, v2);
        area = -area;
    }
    // Now every edge function is negative inside; flip signs so inside is positive.
    const float inv = -1.0f / area;
    float minX = draw.viewport.x, minY = draw.viewport.y;
    float maxX = draw.viewport.x + draw.viewport.width, maxY = draw.viewport.y + draw.viewport.height;
    if (draw.scissor) {
        minX = std::max(minX, float(draw.scissor->left));
        minY = std::max(minY, float(draw.scissor->top));
        maxX = std::min(maxX, float(draw.scissor->right));
        maxY = std::min(maxY, float(draw.scissor->bottom));
    }
    // The triangle's bounding box is cut to viewport, scissor and target, so the loops stay small
    // and on the surface. An empty intersection leaves nothing to visit.
    minX = std::max({minX, 0.0f, std::min({v0.x, v1.x, v2.x})});
    minY = std::max({minY, 0.0f, std::min({v0.y, v1.y, v2.y})});
    maxX = std::min({maxX, float(draw.target.Width()), std::max({v0.x, v1.x, v2.x})});
    maxY = std::min({maxY, float(draw.target.Height()), std::max({v0.y, v1.y, v2.y})});
    const bool tl0 = IsTopLeft(v1, v2), tl1 = IsTopLeft(v2, v0), tl2 = IsTopLeft(v0, v1);
    const auto x0 = static_cast<std::int64_t>(std::floor(minX)), x1 = static_cast<std::int64_t>(std::ceil(maxX));
    const auto y0 = static_cast<std::int64_t>(std::floor(minY)), y1 = static_cast<std::int64_t>(std::ceil(maxY));
    for (std::int64_t y = y0; y < y1; ++y) {
        const float py = float(y) + 0.5f;
        // The loop bounds were rounded outwards, so centres beyond the exact limits are skipped
        // here: with minX at 1.6 the loop starts at column 1, whose centre 1.5 is left out.
        if (py < minY || py >= maxY) continue;
        for (std::int64_t x = x0; x < x1; ++x) {
            const float px = float(x) + 0.5f;
            if (px < minX || px >= maxX) continue;
            const float e0 = -Edge(v1, v2, px, py), e1 = -Edge(v2, v0, px, py), e2 = -Edge(v0, v1, px, py);
            const bool inside = (e0 > 0 || (e0 == 0 && tl0)) && (e1 > 0 || (e1 == 0 && tl1)) &&
                                (e2 > 0 || (e2 == 0 && tl2));
            if (!inside) continue;
            // Each edge value belongs to the corner opposite that edge, and scaling makes the
            // three weights sum to 1. For corners (0,0), (0,4), (4,0) and the centre (0.5, 0.5),
            // the values 12, 2 and 2 over 16 give 0.75, 0.125 and 0.125.
            const float b0 = e0 * inv, b1 = e1 * inv, b2 = e2 * inv;
            const float w = b0 * v0.invW + b1 * v1.invW + b2 * v2.invW;
            Varyings varyings;
            for (std::size_t i = 0; i < kMaxVaryings; ++i) {
                const Float4 &a = v0.out.varyings.values[i], &b = v1.out.varyings.values[i],
                             &c = v2.out.varyings.values[i];
                auto mix = [&](float fa, float fb, float fc) {
                    // Perspective-correct: value / w is linear on screen, so it is interpolated
                    // and then divided by the interpolated 1 / w. Midway between value 0 at w = 1
                    // and value 1 at w = 3 this gives 0.25, not 0.5.
                    return (fa * b0 * v0.invW + fb * b1 * v1.invW + fc * b2 * v2.invW) / w;
                };
                varyings.values[i] = {mix(a.x, b.x, c.x), mix(a.y, b.y, c.y), mix(a.z, b.z, c.z), mix(a.w, b.w, c.w)};
            }
            const Float4 position{px, py, b0 * v0.out.position.z + b1 * v1.out.position.z + b2 * v2.out.position.z, w};
            const Float4 colour = draw.pixelShader(position, varyings, *draw.pixelBindings);
            // Reads the target again for each pixel, so overlapping triangles blend in the order
            // they were submitted.
            draw.target.Store(x, y, Blend(draw.blend, colour, draw.target.Load(x, y)));
        }
    }
}

}  // namespace

void DrawTriangles(const TriangleDraw& draw) {
    std::vector<ScreenVertex> screen;
    screen.reserve(draw.vertexCount);
    std::vector<float> attributes;
    for (std::uint32_t i = 0; i < draw.vertexCount; ++i) {
        const std::size_t base = std::size_t(draw.firstVertex + i) * draw.stride;
        attributes.clear();
        for (const auto& a : draw.attributes) {
            for (std::uint32_t c = 0; c < a.components; ++c) {
                float value = 0.0f;
                const std::size_t at = base + a.offset + 4 * c;
                // Attributes that reach past the end of the vertex data read as 0 instead of
                // failing the draw. The shader still gets the full number of floats, in the order
                // of the layout.
                if (at + 4 <= draw.vertexData.size()) std::memcpy(&value, draw.vertexData.data() + at, 4);
                attributes.push_back(value);
            }
        }
        const VertexOutput out = draw.vertexShader(attributes, *draw.vertexBindings);
        const float invW = 1.0f / out.position.w;
        const float nx = out.position.x * invW, ny = out.position.y * invW;
        // Maps -1..1 to the viewport with y flipped, since clip space points up and rows run down.
        // In a 200 x 100 viewport at the origin, (0.5, 0.5) lands at (150, 25).
        screen.push_back({draw.viewport.x + (nx + 1.0f) * 0.5f * draw.viewport.width,
                          draw.viewport.y + (1.0f - ny) * 0.5f * draw.viewport.height, invW, out});
    }
    // Each three vertices form a triangle, and one or two left over at the end are ignored.
    for (std::size_t i = 0; i + 2 < screen.size(); i += 3) {
        // There is no clipping against the near plane, so a triangle with a corner at w <= 0 is
        // dropped whole. The negated form also catches NaN, and corners whose 1 / w was infinite
        // because w was 0 never reach the rasteriser.
        if (!(screen[i].out.position.w > 0 && screen[i + 1].out.position.w > 0 && screen[i + 2].out.position.w > 0))
            continue;
        RasterizeTriangle(draw, screen[i], screen[i + 1], screen[i + 2]);
    }
}

void DispatchGroups(const ComputeShaderFn& shader, const ShaderBindings& bindings, std::uint32_t x, std::uint32_t y,
                    std::uint32_t z) {
    // Calls the shader once per group, one after another with x changing fastest. A count of 0 in
    // any dimension runs nothing.
    for (std::uint32_t gz = 0; gz < z; ++gz)
        for (std::uint32_t gy = 0; gy < y; ++gy)
            for (std::uint32_t gx = 0; gx < x; ++gx) shader({gx, gy, gz}, bindings);
}

}  // namespace vaxo::platform::gpu
