/*
 * Fits a set of face landmarks by cutting a scaled, roll-corrected grey patch around a box,
 * smoothing it, placing the mean shape in it and letting the dictionary's stages push the points.
 * The box comes from StartBox for a new face or from TrackBox for a tracked one. Working memory
 * comes from the caller's arena, and its scratch buffer first serves the smoothing and then holds
 * the start shapes. Points and tracking state end up in one record array, from which ReadSdmState
 * takes what the next call needs.
 */
#include "qmien_sdm.hpp"
#include "qmien_shared_layout.hpp"

#include "vision/image_ops.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace qmien {
namespace {

constexpr int32_t kPatchLimit = 256;
constexpr int64_t kPatchFloats = int64_t{kPatchLimit} * kPatchLimit;
constexpr int32_t kGradientRange = 255;
// Each gradient component runs from -255 to 255, hence 511 values and a table index of (dx + 255)
// * 511 + dy + 255. The corners (-255, -255) and (255, 255) give 0 and 261120, the first and last
// entries.
constexpr int32_t kGradientSide = 2 * kGradientRange + 1;
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kLandmarkWord = 100;
constexpr int32_t kStateRecord = 70;
constexpr int32_t kCells = 16, kBins = 8, kDescriptorValues = kCells * kBins;
constexpr int32_t kHistogramBytes = 640;  // 16 cell pointers, then the 16 cells
// Each window pixel owns four consecutive (cell, weight) entries, so a stage's table covers a
// quarter as many pixels as it has entries.
constexpr int32_t kPixelsPerStage = kDescriptorTableEntries / 4;
constexpr float kAgreementSquared = 49.0f;  // mirrored and direct fits 7 patch pixels apart

// Point i of the mirrored face is point kMirror68[i].
constexpr int32_t kMirror68[68] = {16, 15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                                   26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 27, 28, 29, 30, 35, 34, 33,
                                   32, 31, 45, 44, 43, 42, 47, 46, 39, 38, 37, 36, 41, 40, 54, 53, 52,
                                   51, 50, 49, 48, 59, 58, 57, 56, 55, 64, 63, 62, 61, 60, 67, 66, 65};

// The state travels as raw bytes inside the landmark array, so padding or a new field would change
// what writer and reader agree on.
static_assert(sizeof(SdmState) == 40);

// Magnitude and angle of every integer gradient, so that the descriptor takes no roots or arc
// tangents; filled once, on first use, under the language's once-only guard.
struct GradientTable {
    std::array<float, kGradientSide * kGradientSide> magnitude;
    std::array<float, kGradientSide * kGradientSide> angle;
    GradientTable() {
        for (int32_t dx = -kGradientRange; dx <= kGradientRange; ++dx) {
            for (int32_t dy = -kGradientRange; dy <= kGradientRange; ++dy) {
                const size_t at = static_cast<size_t>((dx + kGradientRange) * kGradientSide + dy + kGradientRange);
                magnitude[at] = std::sqrt(static_cast<float>(dx * dx + dy * dy));
                angle[at] = std::atan2(static_cast<float>(dy), static_cast<float>(dx));
            }
        }
    }
};
const GradientTable& Gradients() {
    static const GradientTable table;
    return table;
}

// Truncation toward zero that stays defined for any float (NaN gives 0).
int32_t trunc_i(float v) {
    if (!(v == v)) return 0;
    // 2^30 is exact in float and fits int32_t. INT32_MAX would round up to 2^31, which the cast
    // cannot represent.
    constexpr float kLimit = 1 << 30;
    return static_cast<int32_t>(std::clamp(v, -kLimit, kLimit));
}

// Views into the arena, not owners: they hold only until FitLandmarks releases its reservation.
struct FitBuffers {
    float* x;
    float* y;
    float* patch;
    float* scratch;
    float* features;
    float* delta;
};

// Separable (1, 4, 6, 4, 1) / 16: rows first into the scratch, then columns back; the two
// outermost columns and rows keep their values.
void Smooth(float* patch, float* scratch, int32_t pw, int32_t ph) {
    // The weights sum to 1, so an area of even brightness keeps its level.
    constexpr float k[5] = {0.0625f, 0.25f, 0.375f, 0.25f, 0.0625f};
    // The row pass skips two columns at either side, yet the column pass reads them, so the
    // scratch must already hold their values.
    std::memcpy(scratch, patch, sizeof(float) * static_cast<size_t>(pw) * ph);
    for (int32_t y = 0; y < ph; ++y) {
        const float* row = patch + static_cast<ptrdiff_t>(y) * pw;
        for (int32_t x = 2; x < pw - 2; ++x) {
            scratch[y * pw + x] = k[0] * row[x - 2] + k[1] * row[x - 1] + k[2] * row[x] + k[3] * row[x + 1] + k[4] * row[x + 2];
        }
    }
    // Reading from the scratch keeps rows already written here out of the sums for the rows below.
    for (int32_t y = 2; y < ph - 2; ++y) {
        for (int32_t x = 0; x < pw; ++x) {
            const float* c = scratch + x;
            patch[y * pw + x] = k[0] * c[(y - 2) * pw] + k[1] * c[(y - 1) * pw] + k[2] * c[y * pw] +
                                k[3] * c[(y + 1) * pw] + k[4] * c[(y + 2) * pw];
        }
    }
}

// The stages of the dictionary, moving the P points in (x, y).
void Regress(const SdmDictionary& d, const FitBuffers& b, const float* patch, int32_t pw, int32_t ph, float* x,
             float* y) {
    const int32_t p = d.points;
    for (int32_t s = 0; s < d.stages; ++s) {
        const float* weights = d.descriptorWeights + int64_t{s} * kDescriptorTableEntries;
        const int32_t* cells = d.descriptorCells + int64_t{s} * kDescriptorTableEntries;
        // All descriptors of a stage are taken before any point moves, so its regression sees one
        // consistent shape; the next stage then samples at the moved positions.
        for (int32_t i = 0; i < p; ++i) {
            SdmDescriptor(patch, pw, ph, trunc_i(x[i]), trunc_i(y[i]), d.stageScale[s], weights, cells,
                          b.features + int64_t{kDescriptorValues} * i);
        }
        const int32_t columns = d.featureLength[s];
        const float* matrix = d.matrix(s);
        const float* offsets = d.offsets(s);
        // Row 2 * i of the matrix yields the x step of point i and row 2 * i + 1 its y step, each
        // from the features of the whole face. The stage's feature length must fit the 128 * p
        // floats reserved.
        for (int32_t k = 0; k < 2 * p; ++k) {
            const float* row = matrix + int64_t{k} * columns;
            float sum = 0;
            for (int32_t j = 0; j < columns; ++j) sum += row[j] * b.features[j];
            b.delta[k] = sum + offsets[k];
        }
        for (int32_t i = 0; i < p; ++i) {
            x[i] += b.delta[2 * i];
            y[i] += b.delta[2 * i + 1];
        }
    }
}

// Fractions, the landmark centre, the roll of the eye line and the extent across it.
void Summarise(const float* X, const float* Y, int32_t p, int32_t width, int32_t height, SdmState& state,
               qMienLandmarkRecord* out) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    float cx = 0, cy = 0;
    for (int32_t i = 0; i < p; ++i) {
        out[i] = {kLandmarkWord, X[i] / w, Y[i] / h};
        cx += out[i].x;
        cy += out[i].y;
    }
    cx /= static_cast<float>(p);
    cy /= static_cast<float>(p);
    // The records hold fractions, so they are scaled back to pixels: in an image that is not
    // square, fractions alone would distort the angle. Reading point 45 requires at least 46
    // points.
    const auto mid = [&](int32_t a, int32_t b, bool vertical) {
        return vertical ? (out[a].y + out[b].y) * h / 2 : (out[a].x + out[b].x) * w / 2;
    };
    // Image y grows downward, so the y difference is taken the other way round. Eye midpoints (40,
    // 60) and (80, 20) give atan2(40, 40), about 0.785.
    const float roll = std::atan2(mid(36, 39, true) - mid(42, 45, true), mid(42, 45, false) - mid(36, 39, false));
    const float c = std::cos(roll), s = std::sin(roll), mx = cx * w, my = cy * h;
    float lowX = INFINITY, highX = -INFINITY, lowY = INFINITY, highY = -INFINITY;
    for (int32_t i = 0; i < p; ++i) {
        const float dx = out[i].x * w - mx, dy = out[i].y * h - my;
        // Turning by the roll about the landmark centre levels the eye line: the eye vector (40,
        // -40) at 0.785 becomes about (56.6, 0). The extents are therefore those of the upright
        // face.
        const float rx = dx * c - dy * s + mx, ry = dy * c + dx * s + my;
        lowX = std::min(lowX, rx);
        highX = std::max(highX, rx);
        lowY = std::min(lowY, ry);
        highY = std::max(highY, ry);
    }
    state.centreX = cx;
    state.centreY = cy;
    // Stored as fractions, so that TrackBox can apply them to an image of another size.
    state.extentX = (highX - lowX) / w;
    state.extentY = (highY - lowY) / h;
    state.roll = roll;
    if (p == 68) {
        out[68] = {kLandmarkWord, (out[36].x + out[39].x) / 2, (out[36].y + out[39].y) / 2};
        out[69] = {kLandmarkWord, (out[42].x + out[45].x) / 2, (out[42].y + out[45].y) / 2};
    }
    std::memcpy(reinterpret_cast<uint8_t*>(out + kStateRecord), &state, sizeof state);
}

}  // namespace

// Must equal the sum of the Reserve calls in FitLandmarks, which checks and releases this total in
// one go. For 68 points it is 1088 + 640 + 34816 + 524288 = 560832 bytes.
int64_t SdmArenaBytes(int32_t points) {
    return 8 * int64_t{points} + kHistogramBytes + 8 * int64_t{points} + 512 * int64_t{points} + 8 * kPatchFloats;
}

// Shrinks the face box about its centre by 1.34, because 1 - 2 * 0.17 / 1.34 equals 1 / 1.34. A
// face 134 pixels wide becomes 100 wide, with its left edge moved in by 17.
SdmBox StartBox(const qMienFaceRecord& f, int32_t width, int32_t height) {
    const float bw = static_cast<float>(width) * f.width, dx = bw * 0.17f;
    const float bh = static_cast<float>(height) * f.height, dy = bh * 0.17f;
    return {static_cast<float>(width) * f.x + dx / 1.34f, static_cast<float>(height) * f.y + dy / 1.34f,
            bw - 2 * dx / 1.34f, bh - 2 * dy / 1.34f, f.angle1};
}

// The box is centred on the mean of the landmarks, not on the middle of their extent. With width
// 200, centre 0.5 and extent 0.25 it is 50 wide and starts at 75.
SdmBox TrackBox(const SdmState& s, int32_t width, int32_t height) {
    const float w = static_cast<float>(width) * s.extentX, h = static_cast<float>(height) * s.extentY;
    return {static_cast<float>(width) * s.centreX - w * 0.5f, static_cast<float>(height) * s.centreY - h * 0.5f, w, h,
            s.roll};
}

// Meaningful only for an array that FitLandmarks has filled, since the bytes are taken as they
// are.
SdmState ReadSdmState(const qMienLandmarkRecord* landmarks) {
    SdmState s;
    std::memcpy(&s, reinterpret_cast<const uint8_t*>(landmarks + kStateRecord), sizeof s);
    return s;
}

void SdmDescriptor(const float* patch, int32_t pw, int32_t ph, int32_t px, int32_t py, float scale,
                   const float* weights, const int32_t* cells, float* out) {
    const GradientTable& g = Gradients();
    float hist[kCells][kBins] = {};
    // Half the window side, 7.5 * scale rounded: a scale of 2 gives 15, a window of 31 x 31
    // pixels.
    const int32_t radius = trunc_i(scale * 3.0f * (4 + 1) * 0.5f + 0.5f);
    // Window pixels outside the patch interior take no table entry: the walk skips them.
    const int64_t top = std::max<int64_t>(int64_t{py} - radius, 1), bottom = std::min<int64_t>(int64_t{py} + radius, ph - 2);
    // The limits 1 and size - 2 keep the four neighbours read below inside the patch. A point far
    // outside, or a patch under three pixels, leaves the window empty and the descriptor zero. The
    // 64-bit sums matter because trunc_i can return 2^30 for both terms.
    const int64_t left = std::max<int64_t>(int64_t{px} - radius, 1), right = std::min<int64_t>(int64_t{px} + radius, pw - 2);
    int32_t entry = 0;
    // The entry limit keeps a large window from reading into the next stage's table.
    for (int64_t y = top; y <= bottom && entry < kPixelsPerStage; ++y) {
        for (int64_t x = left; x <= right && entry < kPixelsPerStage; ++x, ++entry) {
            const float* at = patch + y * pw + x;
            const int32_t dx = std::clamp(trunc_i(at[1] - at[-1] + 0.5f), -kGradientRange, kGradientRange);
            // The row above minus the row below, so a positive dy means brighter upward. The clamp
            // keeps the table index in range.
            const int32_t dy = std::clamp(trunc_i(at[-pw] - at[pw] + 0.5f), -kGradientRange, kGradientRange);
            const size_t cell = static_cast<size_t>((dx + kGradientRange) * kGradientSide + dy + kGradientRange);
            const float angle = g.angle[cell];
            // Moves the angle from -pi .. pi to 0 .. 2 pi and then to bin units: -pi / 2 becomes
            // 6.
            const float b = (angle < 0 ? angle + kTwoPi : angle) * kBins / kTwoPi;
            // The vote is split between neighbouring bins, and the modulo closes the circle. At b
            // = 7.25, bin 7 takes three quarters and bin 0 one quarter.
            const int32_t low = trunc_i(b) % kBins, high = (low + 1) % kBins;
            const float fraction = b - static_cast<float>(trunc_i(b));
            for (int32_t t = 0; t < 4; ++t) {
                const int32_t c = cells[4 * entry + t];
                // An entry whose cell lies outside 0 .. 15 adds nothing, and the test also guards
                // the histogram index.
                if (c < 0 || c >= kCells) continue;
                const float v = g.magnitude[cell] * weights[4 * entry + t];
                hist[c][low] += v - v * fraction;
                hist[c][high] += v * fraction;
            }
        }
    }
    float squares = 0;
    for (int32_t k = 0; k < kDescriptorValues; ++k) {
        out[k] = hist[k / kBins][k % kBins];
        squares += out[k] * out[k];
    }
    // A nearly flat window has almost no energy; it is left unscaled to avoid dividing by zero or
    // blowing up noise.
    const float norm = squares > 1e-11f ? 1.0f / std::sqrt(squares) : 1.0f;
    for (int32_t k = 0; k < kDescriptorValues; ++k) {
        // Capping at 0.2 keeps one strong edge from dominating. A normalised 0.1 becomes 51, while
        // 0.5 is capped and becomes 102.
        out[k] = std::min(255.0f, std::floor(std::min(out[k] * norm, 0.2f) * 512.0f));
    }
}

// shift and ratio come from an earlier state; 0 and 1 are neutral. A mirrored fit needs a 68-point
// dictionary, because kMirror68 is indexed by every point.
int32_t FitLandmarks(const ImageView& image, const SdmDictionary& d, WorkArena& arena, const SdmBox& box,
                     float k, float shift, float ratio, bool mirrored, qMienLandmarkRecord* out) {
    const int32_t p = d.points;
    const int64_t total = SdmArenaBytes(p);
    if (const int32_t rc = arena.Check(total); rc != 0) return rc;

    const float c = box.left, dtop = box.top, e = box.width, f = box.height, g = box.roll;
    // 64-bit, so that the crop of any box stays defined; only small patches pass the size test.
    const int64_t l = trunc_i(c - k * e), m = int64_t{trunc_i((k + 1) * e + c)} - l + 1;
    // The crop extends the box by k sides in each direction. Top 100, height 100 and k = 0.5 give
    // u = 50 and v = 250 - 50 + 1 = 201.
    const int64_t u = trunc_i(dtop - k * f), v = int64_t{trunc_i((k + 1) * f + dtop)} - u + 1;
    // Patch pixels per image pixel, chosen so that the mean box side becomes referenceSize. For a
    // box without size this is infinite or NaN, and the size test below then refuses it.
    const float o = d.referenceSize / ((e + f) * 0.5f);
    const int32_t pw = trunc_i(static_cast<float>(m) * o + 0.5f), ph = trunc_i(static_cast<float>(v) * o + 0.5f);
    // This test precedes the first Reserve, so the early return has nothing to release.
    if (pw > kPatchLimit || ph > kPatchLimit || pw < 1 || ph < 1) return -2;

    FitBuffers b;
    b.x = reinterpret_cast<float*>(arena.Reserve(4 * int64_t{p}));
    b.y = reinterpret_cast<float*>(arena.Reserve(4 * int64_t{p}));
    arena.Reserve(kHistogramBytes);  // the descriptor keeps its cells on the stack
    b.patch = reinterpret_cast<float*>(arena.Reserve(4 * kPatchFloats));
    b.scratch = reinterpret_cast<float*>(arena.Reserve(4 * kPatchFloats));
    b.features = reinterpret_cast<float*>(arena.Reserve(512 * int64_t{p}));
    b.delta = reinterpret_cast<float*>(arena.Reserve(8 * int64_t{p}));

    // The sampler takes 1/256 radian, with the opposite sign: a roll of 0.5 becomes -128. The
    // remainder keeps the sign.
    const int32_t angle = trunc_i(g * -256.0f) % kHalfTurn;
    // Centre and size of the crop are passed in 1/256 pixel, so a centre of 150.5 becomes 38528.
    qLumo::SampleRotatedGrey(image.pixels, image.width, image.height, image.stride,
                             trunc_i((static_cast<float>(m) * 0.5f + static_cast<float>(l)) * 256.0f),
                             trunc_i((static_cast<float>(v) * 0.5f + static_cast<float>(u)) * 256.0f), m * 256,
                             v * 256, angle, b.patch, pw, ph);
    Smooth(b.patch, b.scratch, pw, ph);

    // The initial shape; its copy and the mirrored fit live in the scratch after smoothing.
    float* x0 = b.scratch;
    // x0, y0, mx and my lie back to back in the scratch, 4 * p floats in all. Smoothing again
    // after this point would overwrite them.
    float* y0 = x0 + p;
    const float E = o * e, G = o * f;
    const float cx = static_cast<float>(c - static_cast<float>(l)) * o + E * 0.5f + shift;
    const float cy = static_cast<float>(dtop - static_cast<float>(u)) * o + G * 0.5f + d.verticalOffset;
    for (int32_t i = 0; i < p; ++i) {
        float ei = E * d.horizontalScale;
        // Stretches one side of the jaw and narrows the other to follow a turned head: ratio 1.2
        // scales points left of the mean's centre by 1.2 and the others by 0.8.
        if (i <= 16) ei *= d.meanX[i] < 0 ? ratio : 2 - ratio;
        b.x[i] = x0[i] = ei * d.meanX[i] + cx;
        b.y[i] = y0[i] = G * d.verticalScale * d.meanY[i] + cy;
    }
    Regress(d, b, b.patch, pw, ph, b.x, b.y);

    const float fw = static_cast<float>(pw);
    if (mirrored) {
        float* mx = y0 + p;
        float* my = mx + p;
        for (int32_t i = 0; i < p; ++i) {
            // The mirrored run begins from the reflected start shape, not from the direct result,
            // so the two fits stay independent. Reflection also swaps labels: point 0 is stored as
            // point 16.
            mx[kMirror68[i]] = fw - x0[i];
            my[kMirror68[i]] = y0[i];
        }
        for (int32_t row = 0; row < ph; ++row) std::reverse(b.patch + row * pw, b.patch + (row + 1) * pw);
        Regress(d, b, b.patch, pw, ph, mx, my);
        for (int32_t i = 0; i < p; ++i) {
            const int32_t j = kMirror68[i];
            const float ax = fw - mx[j];
            // Offsets of 3 and 6 pixels give 45 and are averaged; 5 and 5 give 50, and the direct
            // fit stands.
            if ((b.y[i] - my[j]) * (b.y[i] - my[j]) + (b.x[i] - ax) * (b.x[i] - ax) < kAgreementSquared) {
                b.x[i] = (ax + b.x[i]) / 2;
                b.y[i] = (my[j] + b.y[i]) / 2;
            }
        }
    }

    SdmState state{};
    const float centre = ((b.x[45] + b.x[42]) / 2 + (b.x[39] + b.x[36]) / 2) / 2;
    // Taken while the points are still in patch pixels, the unit in which the next call adds the
    // shift. A patch 160 wide with the eye centre at 88 gives shift 8 and ratio 1.1.
    state.shift = centre - fw / 2;
    state.ratio = centre / (fw / 2);
    float jaw = 0, inner = 0;
    for (int32_t i = 0; i < p; ++i) {
        const float s = (b.x[i] - x0[i]) * (b.x[i] - x0[i]) + (b.y[i] - y0[i]) * (b.y[i] - y0[i]);
        (i <= 16 ? jaw : inner) += s;
    }
    const float fp = static_cast<float>(p);
    // The errors measure how far the points moved from the start shape. All three divide by the
    // full point count, so the squares of the jaw and inner errors add up to that of the overall
    // error.
    state.jawError = std::sqrt(jaw / fp);
    state.innerError = std::sqrt(inner / fp);
    state.overallError = std::sqrt((jaw + inner) / fp);

    // Back to the image: about the patch centre by the roll, then out of the patch scale.
    const float cg = std::cos(g), sg = std::sin(g), hx = fw / 2, hy = static_cast<float>(ph) / 2;
    for (int32_t i = 0; i < p; ++i) {
        // Undoes the sampler's rotation. With roll 0, a patch x of 80 at scale 0.5 and crop start
        // 50 ends at 210 in the image.
        const float rx = (b.x[i] - hx) * cg + (b.y[i] - hy) * sg + hx;
        const float ry = (b.y[i] - hy) * cg - (b.x[i] - hx) * sg + hy;
        b.x[i] = rx / o + static_cast<float>(l);
        b.y[i] = ry / o + static_cast<float>(u);
    }
    // The coordinates still live in the arena, so they must be written out before the release.
    Summarise(b.x, b.y, p, image.width, image.height, state, out);
    arena.Release(total);
    return 0;
}

}  // namespace qmien
