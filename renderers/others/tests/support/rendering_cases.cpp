/*
 * Supplies the shared inputs and references of the renderer tests. A test draws a pattern image
 * with a block from StartBlock that a colour case has changed, and PixelsMatch then holds the
 * read-back against what Expected computes from that case's own formula. The formulas are written
 * out by hand for each setting instead of evaluating the block's matrices, so they do not repeat
 * the renderer's arithmetic.
 */
#include "support/rendering_cases.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "compositor/panel_bounds_provider.hpp"

namespace vaxo::zorq::renderer_testing {

Rgba8 Image::At(int x, int y) const {
    // The checked access throws past the end of the image, but an x beyond the width lands in the
    // next row: at width 8, (9, 0) reads the same texel as (1, 1).
    const auto* p = &bytes.at(4 * (static_cast<std::size_t>(y) * width + x));
    return {p[0], p[1], p[2], p[3]};
}

Image PatternImage(int width, int height, int seed) {
    Image image{width, height, std::vector<std::uint8_t>(4 * static_cast<std::size_t>(width) * height)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            auto* p = &image.bytes[4 * (static_cast<std::size_t>(y) * width + x)];
            p[0] = static_cast<std::uint8_t>((x * 37 + seed * 11) % 256);
            p[1] = static_cast<std::uint8_t>((y * 53 + seed * 29 + x) % 256);
            // The product is zero in row 0 and column 0, so blue is constant there and red, green
            // and alpha tell the texels apart.
            p[2] = static_cast<std::uint8_t>((x * y * 13 + seed * 101) % 256);
            // Alpha stays within 192 to 255, so no texel is fully transparent.
            p[3] = static_cast<std::uint8_t>(255 - (x + y + seed) % 64);
        }
    return image;
}

xr_compositor_if::ConstantBufferParam StartBlock(int width, int height) {
    return xr_compositor_if::StartConstantBuffer(width, height);
}

const std::vector<ColourCase>& ColourCases() {
    using Block = xr_compositor_if::ConstantBufferParam;
    // GarnetCases() refers to entries 1 and 2 by index, so new cases belong at the end.
    static const std::vector<ColourCase> cases{
        {"start block shows the image unchanged", [](Block&) {}, [](const Float4& c) { return c; }},
        {"colour management off ignores the matrices",
         [](Block& b) {
             b.colorManagement = 0;
             // A renderer that applied this matrix despite the switch would darken the image and
             // fail.
             b.matrix1 = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}}};
         },
         [](const Float4& c) { return c; }},
        {"channel swap with an offset at gamma 1",
         [](Block& b) {
             // At gamma 1 the matrices act directly on the stored values, which keeps the expected
             // colour plain arithmetic.
             b.gamma = 1.0f;
             b.matrix1 = {{{0, 0, 1, 0}, {0, 1, 0, 0.1f}, {1, 0, 0, 0}}};
         },
         [](const Float4& c) { return Float4{c.z, std::min(c.y + 0.1f, 1.0f), c.x, c.w}; }},
        {"second matrix halves linear light at gamma 2.2",
         [](Block& b) { b.matrix2 = {{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.5f, 0}}}; },
         [](const Float4& c) {
             // Halving linear light scales the encoded value by 0.5^(1/2.2), about 0.73, so level
             // 200 becomes 146. Gamma is left as the start block has it and must be 2.2 for this
             // to hold.
             const float k = std::pow(0.5f, 1.0f / 2.2f);
             return Float4{c.x * k, c.y * k, c.z * k, c.w};
         }},
        {"matrix 1 is applied before matrix 2",
         [](Block& b) {
             b.gamma = 1.0f;
             b.matrix1 = {{{0, 0, 1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}}};
             // Halving red after the swap halves what was blue; in the opposite order the halved
             // value would end up in blue.
             b.matrix2 = {{{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}};
         },
         [](const Float4& c) { return Float4{0.5f * c.z, c.y, c.x, c.w}; }},
        {"results above one are clamped",
         [](Block& b) {
             b.gamma = 1.0f;
             b.matrix1 = {{{3, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 3, 0}}};
         },
         [](const Float4& c) {
             return Float4{std::min(3 * c.x, 1.0f), std::min(3 * c.y, 1.0f), std::min(3 * c.z, 1.0f), c.w};
         }},
    };
    return cases;
}

Rgba8 Expected(const ColourCase& colourCase, const Rgba8& input) {
    const Float4 in{input[0] / 255.0f, input[1] / 255.0f, input[2] / 255.0f, input[3] / 255.0f};
    const Float4 out = colourCase.expected(in);
    // Clamping comes before the cast, which would otherwise wrap a value above 255.
    auto encode = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    return {encode(out.x), encode(out.y), encode(out.z), encode(out.w)};
}

Rgba8 OverMagenta(const Rgba8& colour) {
    const float a = colour[3] / 255.0f;
    const Rgba8 magenta{255, 0, 255, 255};
    Rgba8 out{};
    for (int c = 0; c < 3; ++c)
        out[c] = static_cast<std::uint8_t>(std::lround(colour[c] * a + magenta[c] * (1.0f - a)));
    out[3] = 255;
    return out;
}

::testing::AssertionResult PixelsMatch(const std::vector<std::uint8_t>& actual, int width, int height,
                                       const std::function<Rgba8(int x, int y)>& expected) {
    // Checking the size first keeps the indexing below in bounds and makes an empty read-back fail
    // for any non-empty image.
    if (actual.size() != 4 * static_cast<std::size_t>(width) * height)
        return ::testing::AssertionFailure() << "read-back holds " << actual.size() << " bytes";
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba8 want = expected(x, y);
            for (int c = 0; c < 4; ++c) {
                const int got = actual[4 * (static_cast<std::size_t>(y) * width + x) + c];
                if (std::abs(got - int(want[c])) > 1)
                    return ::testing::AssertionFailure()
                           << "texel (" << x << ", " << y << ") channel " << c << ": got " << got << ", want "
                           << int(want[c]);
            }
        }
    return ::testing::AssertionSuccess();
}

}  // namespace vaxo::zorq::renderer_testing
