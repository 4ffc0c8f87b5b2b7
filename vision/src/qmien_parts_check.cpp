/*
 * Scores how plausible four part positions are for a given pose, and searches candidate lists for
 * a combination whose score exceeds the body's threshold. The search starts with the first entry
 * of each list, then admits one further entry at a time, the one that loses least value, and tests
 * it against everything already admitted. Each test places the entries by letter and evaluates the
 * mixture; the chosen parts are written only on success.
 */
#include "qmien_parts_check.hpp"

#include "qmien_dictionary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace qmien {
namespace {

constexpr int32_t kMaxTestedCombinations = 150;
constexpr int32_t kFeatureCount = 10;

// Entries take the place of their letter's part; any other letter takes part 1's.
std::array<PartPoint, 4> place(const std::array<const PartPoint*, 4>& entries) {
    std::array<PartPoint, 4> parts{};
    // Of two entries for the same part the later wins, and a part nobody fills stays all zero.
    for (const PartPoint* e : entries) parts[static_cast<size_t>(std::max(PartIdOfLetter(e->letter), 1) - 1)] = *e;
    return parts;
}

}  // namespace

int32_t PartIdOfLetter(int32_t letter) {
    switch (letter) {
        case '<': return 1;
        case '=': return 2;
        case '&': return 3;
        case '>': return 4;
        default: return 0;
    }
}

float CheckScore(const uint8_t* body, const std::array<PartPoint, 4>& p, const FaceAngles& a) {
    // The comparison with the threshold is strict, so this value fails for any finite threshold.
    constexpr float kNone = -std::numeric_limits<float>::max();
    if (body == nullptr) return kNone;
    const int32_t m = ReadAt<int32_t>(body), d = std::min(ReadAt<int32_t>(body + 4), kFeatureCount);
    if (m <= 0) return kNone;
    constexpr float kPi = std::numbers::pi_v<float>;
    // Tilt of the line between the first two parts, 0 when level. The y difference is reversed
    // because y grows downwards.
    const float e = std::atan2(p[0].y - p[1].y, p[1].x - p[0].x);
    // A face turned the other way is scored mirrored, from the other eye.
    const bool left = a.a3 >= 0;
    const PartPoint& r = left ? p[0] : p[1];
    const PartPoint& other = left ? p[1] : p[0];
    const float sx = left ? 1.0f : -1.0f;
    // Offsets are relative to the reference eye. With eyes at x = 0.3 and 0.7 and a negative a3,
    // the reference is 0.7 and -1 * (0.3 - 0.7) = 0.4, the same as unmirrored.
    const float f[kFeatureCount] = {sx * (other.x - r.x), other.y - r.y, sx * (p[2].x - r.x), p[2].y - r.y,
                                    sx * (p[3].x - r.x),  p[3].y - r.y,  sx * a.a1 / kPi,     a.a2 / kPi,
                                    sx * a.a3 / kPi,      std::fabs(e - a.a1) / kPi};
    const uint8_t* means = ReadPointer(body + 8);
    const uint8_t* precisions = ReadPointer(body + 16);
    const uint8_t* constants = ReadPointer(body + 24);
    float h[8];
    float best = kNone;
    for (int32_t i = 0; i < m; ++i) {
        float z[kFeatureCount];
        for (int32_t k = 0; k < d; ++k) z[k] = f[k] - ReadAt<float>(means + 4 * (int64_t{i} * d + k));
        float q = 0;
        const uint8_t* matrix = precisions + 4 * int64_t{i} * d * d;
        for (int32_t r0 = 0; r0 < d; ++r0) {
            // Quadratic form over a full row-major d x d matrix, one per component.
            for (int32_t c = 0; c < d; ++c) q += z[r0] * ReadAt<float>(matrix + 4 * (int64_t{r0} * d + c)) * z[c];
        }
        h[i] = ReadAt<float>(constants + 4 * i) - 0.5f * q;
        best = std::max(best, h[i]);
    }
    float sum = 0;
    // Subtracting the largest exponent makes its term 1, so the sum cannot underflow to zero. For
    // h = {-200, -200} the sum is 2 and the result about -199.3, while exp(-200) is 0 in float.
    for (int32_t i = 0; i < m; ++i) sum += std::exp(h[i] - best);
    return std::log(sum) + best;
}

bool SearchCombination(const uint8_t* body, const std::array<PartCandidates, 4>& lists, const FaceAngles& angles,
                       std::array<PartPoint, 4>& chosen) {
    for (const PartCandidates& l : lists) {
        if (l.count == 0) return false;  // a part no classifier covered
    }
    // Read without a null test, so body must be valid here.
    const float threshold = ReadAt<float>(body + 32);
    auto passes = [&](const std::array<const PartPoint*, 4>& entries) {
        const std::array<PartPoint, 4> parts = place(entries);
        if (!(CheckScore(body, parts, angles) > threshold)) return false;
        chosen = parts;
        return true;
    };
    auto entry = [&](int32_t list, int32_t i) { return &lists[static_cast<size_t>(list)].items[static_cast<size_t>(i)]; };
    if (passes({entry(0, 0), entry(1, 0), entry(2, 0), entry(3, 0)})) return true;
    // next[i] counts the admitted entries of list i; all combinations of admitted entries have
    // been tested when a round begins.
    int32_t next[4] = {1, 1, 1, 1};
    int32_t tested = 1;
    for (;;) {
        int32_t pick = -1;
        float pick_loss = 0;
        for (int32_t i = 0; i < 4; ++i) {
            if (next[i] >= lists[static_cast<size_t>(i)].count) continue;
            // Loss is measured from the list's first entry and can be negative. With values {0.9,
            // 0.5} and {0.8, 0.7} the losses are 0.4 and 0.1, so the second list grows; ties go to
            // the lower list.
            const float loss = entry(i, 0)->value - entry(i, next[i])->value;
            if (pick < 0 || loss < pick_loss) {
                pick = i;
                pick_loss = loss;
            }
        }
        if (pick < 0) return false;
        int32_t others[3], n = 0;
        for (int32_t i = 0; i < 4; ++i) {
            if (i != pick) others[n++] = i;
        }
        // The highest-numbered other list is the outer loop, the lowest the innermost.
        for (int32_t c = 0; c < next[others[2]]; ++c) {
            for (int32_t b = 0; b < next[others[1]]; ++b) {
                for (int32_t a = 0; a < next[others[0]]; ++a) {
                    std::array<const PartPoint*, 4> entries{};
                    // Every combination of this round contains the new entry, so none is tested
                    // twice.
                    entries[static_cast<size_t>(pick)] = entry(pick, next[pick]);
                    entries[static_cast<size_t>(others[0])] = entry(others[0], a);
                    entries[static_cast<size_t>(others[1])] = entry(others[1], b);
                    entries[static_cast<size_t>(others[2])] = entry(others[2], c);
                    ++tested;
                    if (passes(entries)) return true;
                }
            }
        }
        // The limit is examined after a whole round, so the total may pass it: 140 tested plus a
        // round of 20 ends at 160.
        if (tested > kMaxTestedCombinations) return false;
        ++next[pick];
    }
}

}  // namespace qmien
