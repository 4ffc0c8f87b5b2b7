/*
 * Computes on the CPU the numbers that the image passes consume: sizes for the scaled blur and
 * pick-min passes, normalised Gaussian weights, and two lookup tables indexed by a pair of levels.
 * The map builders walk their tags and derive one parameter set per tag from the full width and
 * height. Both tables share Deconvolve, which undoes the mixing of two views in linear light; one
 * stores the corrected level, the other the error that remains after correction.
 */
#include "compositor/xgl_builders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::xgl {

using chrome_tracing_profiler::TraceScope;

const XglDrawSettings& DefaultXglDrawSettings() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const XglDrawSettings settings{};
    return settings;
}

namespace {

constexpr std::int32_t kScaleDivisors[4] = {2, 4, 8, 16};

// The result indexes kScaleDivisors and boxSizes_, so a tag outside 0 to 7 must throw before it
// reaches them.
std::int32_t BoxTagIndex(BoxBlurParameter::Tag tag) {
    const auto t = static_cast<std::int32_t>(tag);
    if (t < 0 || t > 7) throw std::runtime_error("Unexpected BoxBlurParameter::Tag.");
    return t;
}

std::int32_t PickMinTagIndex(DR_pick_min_Parameter::Tag tag) {
    const auto t = static_cast<std::int32_t>(tag);
    if (t < 0 || t > 3) throw std::runtime_error("Unexpected DR_pick_min_Parameter::Tag.");
    return t;
}

// Divides by 16 and rounds up so that a partly filled group still covers the edge: 1080 / 16 =
// 67.5 becomes 68.
std::int32_t ThreadGroups(std::int32_t size) { return static_cast<std::int32_t>(std::ceil(float(size) * 0.0625f)); }

template <class Map>
Map MakeParameterMap() {
    // Eight buckets at a load factor of 1 hold the largest tag set, eight entries, without a
    // rehash.
    Map map(8);
    map.max_load_factor(1.0f);
    return map;
}

}  // namespace

BoxBlurParameterMapBuilder::BoxBlurParameterMapBuilder(std::int32_t width, std::int32_t height,
                                                       const std::int32_t (&boxSizes)[8])
    : width_(width), height_(height) {
    TraceScope scope("BoxBlurParameterMapBuilder::", "BoxBlurParameterMapBuilder");
    std::copy(std::begin(boxSizes), std::end(boxSizes), boxSizes_.begin());
}

BoxBlurParameterMap BoxBlurParameterMapBuilder::Build() const {
    TraceScope scope("BoxBlurParameterMapBuilder::", "Build");
    auto map = MakeParameterMap<BoxBlurParameterMap>();
    for (std::int32_t t = 0; t < 8; ++t) {
        const auto tag = static_cast<BoxBlurParameter::Tag>(t);
        map.emplace(tag, BuildBoxBlurParameter(tag));
    }
    return map;
}

// Even tags shrink their input by two, while odd tags work at an unchanged size. For a width of
// 1920, tag 2 gives w = 480 with 960 in the source field, and tag 3 gives 480 for both. The source
// size is doubled from the truncated w, not divided again from width_.
BoxBlurParameter BoxBlurParameterMapBuilder::BuildBoxBlurParameter(BoxBlurParameter::Tag tag) const {
    TraceScope scope("BoxBlurParameterMapBuilder::", "BuildBoxBlurParameter");
    const std::int32_t t = BoxTagIndex(tag);
    const std::int32_t w = GetScaledSize(width_, tag);
    const std::int32_t h = GetScaledSize(height_, tag);
    const bool resized = t % 2 == 0;
    return BoxBlurParameter{w,
                            h,
                            ThreadGroups(w),
                            ThreadGroups(h),
                            1,
                            resized ? 2 : 1,
                            GetBoxSize(tag),
                            resized ? 2 * w : w,
                            resized ? 2 * h : h};
}

std::int32_t BoxBlurParameterMapBuilder::GetScaledSize(std::int32_t size, BoxBlurParameter::Tag tag) {
    TraceScope scope("BoxBlurParameterMapBuilder::", "GetScaledSize");
    // Two neighbouring tags share a divisor, so tags 0 and 1 halve the size and tags 6 and 7
    // divide it by 16. The division truncates: 1080 / 16 = 67.
    return size / kScaleDivisors[BoxTagIndex(tag) / 2];
}

std::int32_t BoxBlurParameterMapBuilder::GetBoxSize(BoxBlurParameter::Tag tag) const {
    TraceScope scope("BoxBlurParameterMapBuilder::", "GetBoxSize");
    const std::int32_t t = BoxTagIndex(tag);
    // Even tags read the first half of boxSizes_ and odd tags the second: tag 6 takes index 3, tag
    // 5 takes index 6.
    return t % 2 == 0 ? boxSizes_[t / 2] : boxSizes_[4 + (t - 1) / 2];
}

// Reads two elements here and does not keep the pointer, so values must hold at least two entries
// but may be freed afterwards.
DR_pick_min_MapBuilder::DR_pick_min_MapBuilder(std::int32_t width, std::int32_t height, const std::int32_t* values)
    : width_(width), height_(height), first_(values[0]), second_(values[1]) {
    TraceScope scope("DR_pick_min_MapBuilder::", "DR_pick_min_MapBuilder");
}

DR_pick_min_ParameterMap DR_pick_min_MapBuilder::Build() const {
    TraceScope scope("DR_pick_min_MapBuilder::", "Build");
    auto map = MakeParameterMap<DR_pick_min_ParameterMap>();
    for (std::int32_t t = 0; t < 4; ++t) {
        const auto tag = static_cast<DR_pick_min_Parameter::Tag>(t);
        map.emplace(tag, BuildParameter(tag));
    }
    return map;
}

DR_pick_min_Parameter DR_pick_min_MapBuilder::BuildParameter(DR_pick_min_Parameter::Tag tag) const {
    TraceScope scope("DR_pick_min_MapBuilder::", "BuildParameter");
    const std::int32_t w = GetScaledSize(width_, tag);
    const std::int32_t h = GetScaledSize(height_, tag);
    // The doubled sizes come from the truncated ones: a width of 1366 at tag 2 gives 170 and 340,
    // although 1366 / 4 is 341.
    return DR_pick_min_Parameter{w, h, w, h, 2 * w, 2 * h, first_, second_};
}

std::int32_t DR_pick_min_MapBuilder::GetScaledSize(std::int32_t size, DR_pick_min_Parameter::Tag tag) {
    TraceScope scope("DR_pick_min_MapBuilder::", "GetScaledSize");
    // Here each tag has its own divisor, unlike the paired tags of the box blur.
    return size / kScaleDivisors[PickMinTagIndex(tag)];
}

// Fills a square of (2 * Radius + 1) squared weights row by row, then divides by their sum so that
// filtering keeps the brightness. The usual Gaussian prefactor is left out because that division
// cancels it. Sigma must not be 0, which would make the centre weight 0 / 0. With a radius of 1
// and a sigma of 1 the sum is about 4.898 and the centre weight about 0.204.
template <int Radius>
GaussianParameter<Radius>::GaussianParameter(float sigma) {
    TraceScope scope("GaussianParameter::", "GaussianParameter");
    float sum = 0.0f;
    std::size_t slot = 0;
    for (int i = -Radius; i <= Radius; ++i) {
        for (int j = -Radius; j <= Radius; ++j) {
            const double s = double(sigma);
            const float w = static_cast<float>(std::exp(-double(i * i + j * j) / (2.0 * s * s)));
            block_[slot++][0] = w;
            sum += w;
        }
    }
    for (auto& entry : block_) entry[0] /= sum;
}
// The constructor body is visible in this source file alone, so a new radius needs its own
// instantiation here.
template class GaussianParameter<1>;
template class GaussianParameter<2>;

LutBuilderParameters LutBuilderParameters::FromDrawSettings(const XglDrawSettings& s) {
    TraceScope scope("LutBuilderParameters::", "FromDrawSettings");
    // The values are matched by position, so their order must follow the member order of
    // LutBuilderParameters.
    return LutBuilderParameters{s.ratio, s.gamma, s.lower, s.upper, s.threshold, s.dropPositive, s.scaleToRange};
}

std::uint8_t Clip0_255(std::int32_t value) {
    TraceScope scope("Clip0_255");
    // Limits the upper end alone; the callers below pass a TruncateLevel result, which is never
    // negative.
    return value > 255 ? 255 : static_cast<std::uint8_t>(value);
}

double Gamma(double value, double power, double scale, double factor) {
    TraceScope scope("Gamma");
    return std::pow(value / scale, power) * factor;
}

double iGamma(double value, double power, double scale, double factor) {
    TraceScope scope("iGamma");
    return Gamma(value, 1.0 / power, scale, factor);
}

namespace {

// Own and other levels in linear light, and the values the crosstalk would mix into them.
struct Corrected {
    double c, d, x, y, s;
};

// Solves c = r*x + k*y and d = k*x + r*y for x and y, the levels to show so that the mix yields c
// and d. With r = 0.9, c = 0.5 and d = 0.98, den is 0.8, x is 0.44 and y is 1.04.
Corrected Deconvolve(const LutBuilderParameters& p, int own, int other) {
    const double r = p.ratio;
    const double k = 1.0 - r;
    Corrected v{};
    v.c = Gamma(own, p.gamma, 255.0, 1.0);
    v.d = Gamma(other, p.gamma, 255.0, 1.0);
    const double den = r * r - k * k;
    if (den == 0.0 || !std::isfinite(den)) {
        // A ratio of 0.5 mixes both views equally: nothing can be undone, so leave the levels.
        v.x = v.c;
        v.y = v.d;
    } else {
        v.x = (r * v.c - k * v.d) / den;
        v.y = (r * v.d - k * v.c) / den;
    }
    // A correction of zero would divide by zero below, so the scale stays 1.
    if (v.x - v.c == 0.0 || v.y - v.d == 0.0) {
        v.s = 1.0;
    } else {
        const double sy = std::abs((std::min(p.upper, std::max(p.lower, v.y)) - v.d) / (v.y - v.d));
        const double sx = std::abs((std::min(p.upper, std::max(p.lower, v.x)) - v.c) / (v.x - v.c));
        // The smaller fraction keeps both views within lower and upper. For y = 1.04, d = 0.98 and
        // an upper of 1, 0.02 / 0.06 allows a third of the correction.
        v.s = std::min(sy, sx);
    }
    return v;
}

// The argument order matters for NaN: std::max returns its first argument then, so the result is
// 0.
double Clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

double ToDisplayLevel(const LutBuilderParameters& p, double linear) {
    // The added 0.5 turns the later truncation into rounding to nearest; the linear branch goes
    // without it.
    return p.gamma == 1.0 ? linear * 255.0 : iGamma(linear, p.gamma, 1.0, 255.0) + 0.5;
}

// Truncation toward zero that never feeds NaN or an out-of-range value into the integer cast.
std::int32_t TruncateLevel(double v) {
    if (!(v > 0.0)) return 0;
    // 256 is enough to make Clip0_255 return 255, whatever the size of v.
    if (v >= 256.0) return 256;
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::vector<std::uint8_t> XglParameterBuilder::Build() const {
    TraceScope scope("XglParameterBuilder::", "Build");
    std::vector<std::uint8_t> table(std::size_t(kLutSide) * kLutSide, 0);
    for (int j = 0; j < kLutSide; ++j) {
        for (int i = 0; i < kLutSide; ++i) {
            Corrected v = Deconvolve(*this, i, j);
            if (scaleToRange == 1) v.x = v.c + v.s * (v.x - v.c);
            table[LutIndex(i, j)] = Clip0_255(TruncateLevel(ToDisplayLevel(*this, Clamp01(v.x))));
        }
    }
    return table;
}

std::vector<float> XglAndDRpre_LUT_gray_ParameterBuilder::Build() const {
    TraceScope scope("XglAndDRpre_LUT_gray_ParameterBuilder::", "Build");
    std::vector<float> table(std::size_t(kLutSide) * kLutSide, 0.0f);
    const double r = ratio;
    const double k = 1.0 - r;
    for (int j = 0; j < kLutSide; ++j) {
        for (int i = 0; i < kLutSide; ++i) {
            Corrected v = Deconvolve(*this, i, j);
            if (scaleToRange == 1) {
                v.x = v.c + v.s * (v.x - v.c);
                v.y = v.d + v.s * (v.y - v.d);
            }
            // Mixes the clamped levels again to predict what is seen. The result misses the wanted
            // level where clamping or scaling cut the correction short.
            const double seen = r * Clamp01(v.x) + k * Clamp01(v.y);
            // Positive when the predicted level is darker than the wanted level i.
            const std::int32_t e = i - Clip0_255(TruncateLevel(ToDisplayLevel(*this, seen)));
            const std::int32_t magnitude = std::abs(e);
            // The comparison is strict, so an error equal to the threshold is stored as 0.
            float entry = magnitude > threshold ? float(magnitude) : 0.0f;
            if (dropPositive == 1 && e > 0) entry = 0.0f;
            table[LutIndex(i, j)] = entry;
        }
    }
    return table;
}

RenderingPass GetRenderingPass(std::int32_t level) {
    TraceScope scope("GetRenderingPass");
    for (const auto& entry : kRenderingPasses) {
        if (entry.level == level) return entry.pass;
    }
    // A level absent from the table yields a zero, false pass instead of an error.
    return RenderingPass{0, false};
}

ShaderDependencies::ShaderDependencies()
    : boxBlurParameters(MakeParameterMap<BoxBlurParameterMap>()),
      pickMinParameters(MakeParameterMap<DR_pick_min_ParameterMap>()) {
    TraceScope scope("ShaderDependencies::", "ShaderDependencies");
}

}  // namespace vaxo::zorq::xgl
