/*
 * Turns a set of draw settings into the data the XGL passes read. The two map builders derive
 * sizes for each tag from a width and height, the Gaussian template lays out its weights in padded
 * slots, and the table builders start from the subset of settings held in LutBuilderParameters.
 * GetRenderingPass stands apart from these and maps a level to a pass. The declarations use no
 * graphics API types, so the results can be shared by renderers of different APIs.
 */
#pragma once
// CPU side of the XGL pass chain: the draw settings a weaving renderer is built from, the per-pass
// parameter maps, the Gaussian kernels, the two crosstalk look-up tables and the pass selection.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vaxo::zorq::xgl {

// Each member has a default, so a fresh instance is complete and a caller changes only what
// differs, such as width and height.
struct XglDrawSettings {
    std::int32_t width = 3840;
    std::int32_t height = 2160;
    double gamma = 2.2;
    double ratio = 0.994;
    double lower = 0.0;
    double upper = 1.0;
    std::int32_t scaleToRange = 0;
    // Even and odd tags have separate lists here, while BoxBlurParameterMapBuilder takes all eight
    // sizes in one array, evens first.
    std::array<std::int32_t, 4> evenBoxSizes{3, 3, 5, 5};
    std::array<std::int32_t, 4> oddBoxSizes{3, 3, 5, 5};
    // Two rows of twelve, each the same read backwards; the second row is the first with 5 added
    // to every entry.
    std::array<std::int32_t, 24> rendererTable{4, 4, 3, 0, 0, 0, 0, 0, 0, 3, 4, 4,
                                               9, 9, 8, 5, 5, 5, 5, 5, 5, 8, 9, 9};
    std::array<std::int32_t, 2> pickMinValues{3, 3};
    std::int32_t rendererCount = 7;
    float rendererScaleA = 18.0f;
    float rendererScaleB = 18.0f;
    float gaussian5x5Sigma = 2.0f;
    std::array<float, 4> rendererRangeA{0.0f, 0.0f, 22.0f, 1.0f};
    std::array<float, 4> rendererRangeB{0.0f, 0.0f, 1.0f, 1.0f};
    std::int32_t threshold = 0;
    std::int32_t dropPositive = 0;
    // With the usual exp(-r²/(2·sigma²)) weight, a sigma of 10 puts a corner of the 3x3 kernel at
    // about 0.99 of the centre, so it is close to a plain average.
    float gaussian3x3Sigma = 10.0f;
    std::array<float, 4> rendererRangeC{0.0f, 0.0f, 20.0f, 1.0f};
    // The weights sum to zero (eight ones and -8), so an area of constant value gives 0 and only
    // changes remain.
    std::array<float, 9> laplacianKernel{1, 1, 1, 1, -8, 1, 1, 1, 1};
    std::int32_t rendererFlag = 1;
};

// The built-in instance the compositors copy before writing their panel size.
const XglDrawSettings& DefaultXglDrawSettings();

struct BoxBlurParameter {
    enum class Tag : std::int32_t { T0, T1, T2, T3, T4, T5, T6, T7 };
    std::int32_t width, height;
    std::int32_t groupsX, groupsY, groupsZ;
    std::int32_t resizeFactor;
    std::int32_t boxSize;
    std::int32_t outputWidth, outputHeight;
};

struct DR_pick_min_Parameter {
    enum class Tag : std::int32_t { T0, T1, T2, T3 };
    std::int32_t width, height;
    std::int32_t width2, height2;
    std::int32_t doubleWidth, doubleHeight;
    std::int32_t firstValue, secondValue;
};

using BoxBlurParameterMap = std::unordered_map<BoxBlurParameter::Tag, BoxBlurParameter>;
using DR_pick_min_ParameterMap = std::unordered_map<DR_pick_min_Parameter::Tag, DR_pick_min_Parameter>;

class BoxBlurParameterMapBuilder {
public:
    // boxSizes: the even-tag sizes followed by the odd-tag sizes.
    BoxBlurParameterMapBuilder(std::int32_t width, std::int32_t height, const std::int32_t (&boxSizes)[8]);
    BoxBlurParameterMap Build() const;
    BoxBlurParameter BuildBoxBlurParameter(BoxBlurParameter::Tag tag) const;
    static std::int32_t GetScaledSize(std::int32_t size, BoxBlurParameter::Tag tag);
    std::int32_t GetBoxSize(BoxBlurParameter::Tag tag) const;

private:
    std::int32_t width_, height_;
    // Evens take indices 0 to 3 and odds 4 to 7. With the sizes in rising tag order, T5 is the
    // third odd tag and sits at index 6.
    std::array<std::int32_t, 8> boxSizes_;
};

class DR_pick_min_MapBuilder {
public:
    // The pointer carries no length. Two numbers are kept, first_ and second_, so it must address
    // at least two, as pickMinValues does.
    DR_pick_min_MapBuilder(std::int32_t width, std::int32_t height, const std::int32_t* values);
    DR_pick_min_ParameterMap Build() const;
    DR_pick_min_Parameter BuildParameter(DR_pick_min_Parameter::Tag tag) const;
    static std::int32_t GetScaledSize(std::int32_t size, DR_pick_min_Parameter::Tag tag);

private:
    std::int32_t width_, height_;
    std::int32_t first_, second_;
};

// One kernel weight in the first float of every four-float slot, row by row.
template <int Radius>
class GaussianParameter {
public:
    static constexpr int kSide = 2 * Radius + 1;
    using Block = std::array<std::array<float, 4>, kSide * kSide>;
    explicit GaussianParameter(float sigma);
    const Block& Get() const { return block_; }

private:
    Block block_{};
};
using Gaussian3x3Parameter = GaussianParameter<1>;
using Gaussian5x5Parameter = GaussianParameter<2>;
// Radius 1 gives 3 x 3 = 9 slots of 16 bytes, 144 in all, and radius 2 gives 25 slots, 400 bytes.
// HLSL starts each constant-buffer array element on a 16-byte boundary, so a tightly packed float
// array would be read wrongly.
static_assert(sizeof(Gaussian3x3Parameter::Block) == 144);
static_assert(sizeof(Gaussian5x5Parameter::Block) == 400);

// Holds no width or height, so a table built from it does not depend on the panel size.
struct LutBuilderParameters {
    double ratio = 0.994;
    double gamma = 2.2;
    double lower = 0.0;
    double upper = 1.0;
    std::int32_t threshold = 0;
    std::int32_t dropPositive = 0;
    std::int32_t scaleToRange = 0;

    // Returns the base part, not a builder. Both builders are aggregates, so either can be
    // initialised with this result in braces.
    static LutBuilderParameters FromDrawSettings(const XglDrawSettings& s);
};

inline constexpr int kLutSide = 256;
// `own` varies fastest: LutIndex(10, 2) is 10 + 256 * 2 = 522. Both arguments must lie in 0..255,
// since own = 256 with other = 0 would land on the entry for own = 0, other = 1. A full table has
// 65536 entries.
inline constexpr std::size_t LutIndex(int own, int other) { return std::size_t(own) + kLutSide * std::size_t(other); }

// The deconvolution table: 8-bit levels, indexed own + 256 * other.
struct XglParameterBuilder : LutBuilderParameters {
    std::vector<std::uint8_t> Build() const;
};

// The difference table: float level errors, indexed own + 256 * other.
struct XglAndDRpre_LUT_gray_ParameterBuilder : LutBuilderParameters {
    std::vector<float> Build() const;
};

std::uint8_t Clip0_255(std::int32_t value);
double Gamma(double value, double power, double scale, double factor);
double iGamma(double value, double power, double scale, double factor);

struct RenderingPass {
    std::int32_t kind = 0;
    bool enabled = false;
};

struct RenderingPassEntry {
    std::int32_t level;
    RenderingPass pass;
};
// Kind 0 appears both disabled (levels 0 and 1) and enabled (level 2), so test `enabled` before
// using `kind`.
inline constexpr std::array<RenderingPassEntry, 5> kRenderingPasses{{
    {0, {0, false}}, {1, {0, false}}, {2, {0, true}}, {3, {1, true}}, {4, {2, true}},
}};

RenderingPass GetRenderingPass(std::int32_t level);

// The renderers' per-pass parameter record; the renderers append their own fields.
struct ShaderDependencies {
    ShaderDependencies();
    BoxBlurParameterMap boxBlurParameters;
    DR_pick_min_ParameterMap pickMinParameters;
};

}  // namespace vaxo::zorq::xgl
