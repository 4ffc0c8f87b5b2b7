/*
 * Scores one window against a tree of boosted stages stored as raw records. EvaluateTree runs the
 * root stage, then the stages of the children of each node it expands, drops those that fail or do
 * not beat their rivals clearly enough, and returns the first leaf it takes from the pending list.
 * EvaluateStage does the arithmetic, adding weights chosen by pixel differences. Addresses inside
 * the records must already be valid pointers.
 */
#include "qmien_stages.hpp"
#include "qmien_shared_layout.hpp"

#include "qmien_dictionary.hpp"

#include <cstring>

namespace qmien {
namespace {

// The copy allows fields at any alignment; values are read in the host's byte order.
template <typename T>
T at(const uint8_t* p, int64_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof(T));
    return v;
}

int32_t pairs_per_use(StageFamily f) {
    switch (f) {
        case StageFamily::Fern: return 3;
        case StageFamily::TwoPairTable: return 2;
        default: return 1;
    }
}

// A pair is two 16-bit offsets into the window block, four bytes together; the result lies in -255
// .. 255.
int32_t diff(const uint8_t* block, const uint8_t* pairs, int32_t k) {
    return int32_t{block[at<uint16_t>(pairs, 4 * k)]} - int32_t{block[at<uint16_t>(pairs, 4 * k + 2)]};
}

}  // namespace

int32_t EvaluateStage(const uint8_t* stage, const uint8_t* block, int32_t sum) {
    const StageType* type = FindStageType(at<int32_t>(stage, 8));
    // A type without an element size of its own reads the elements of the type it shares with, and
    // its pairSet picks which stored pairs it uses.
    const StageType* own = type->elementBytes > 0 ? type : FindStageType(type->sharedWith);
    const int32_t count = at<int32_t>(stage, 12), bias = at<int32_t>(stage, 16);
    const uint8_t* elements = pointer(stage + 24);
    const int32_t u = pairs_per_use(type->family);
    // Pair sets count from 1: the second set of a Fern starts 4 * 3 * 1 = 12 bytes into the
    // element.
    const int32_t set_offset = 4 * u * (type->pairSet - 1);
    // Weights and thresholds follow all stored pairs, including the sets this type does not use.
    const int32_t fields = 4 * own->pairsStored;
    const bool rejects = type->rejectionBits != 0;
    int64_t s = sum;
    for (int32_t i = 0; i < count; ++i) {
        const uint8_t* e = elements + int64_t{i} * own->elementBytes;
        const uint8_t* pairs = e + set_offset;
        const uint8_t* f = e + fields;
        int32_t rejection = 0;
        switch (type->family) {
            case StageFamily::SingleThreshold:
                if (diff(block, pairs, 0) > at<int16_t>(f, 2)) s += at<int16_t>(f, 0);
                rejection = rejects ? at<int32_t>(f, 4) : 0;
                break;
            case StageFamily::DoubleThreshold: {
                const int32_t d = diff(block, pairs, 0);
                if (d > at<int16_t>(f, 4)) s += at<int16_t>(f, 0);
                // The thresholds are tested separately, so a large difference collects both
                // weights.
                if (d > at<int16_t>(f, 6)) s += at<int16_t>(f, 2);
                rejection = rejects ? at<int32_t>(f, 8) : 0;
                break;
            }
            case StageFamily::Fern: {
                int32_t index = 0;
                // The first pair becomes the highest bit: outcomes 1, 0, 1 give index 5, and bit 5
                // of the mask byte decides the sign of the weight.
                for (int32_t k = 0; k < 3; ++k) index = 2 * index + (diff(block, pairs, k) > at<int8_t>(f, k) ? 1 : 0);
                const int16_t weight = at<int16_t>(f, 4);
                s += (f[3] >> index) & 1 ? weight : -weight;
                rejection = rejects ? at<int32_t>(f, 8) : 0;
                break;
            }
            case StageFamily::TwoPairTable: {
                const int32_t d1 = diff(block, pairs, 0), d2 = diff(block, pairs, 1);
                const int32_t n1 = (d1 > at<int8_t>(f, 0)) + (d1 > at<int8_t>(f, 1));
                const int32_t n2 = (d2 > at<int8_t>(f, 2)) + (d2 > at<int8_t>(f, 3));
                // Each difference passes 0, 1 or 2 thresholds, which selects from a 3 x 3 table of
                // signed bytes. Counts 2 and 1 read byte 4 + 6 + 1 = 11.
                s += at<int8_t>(f, 4 + 3 * n1 + n2);
                rejection = rejects ? at<int16_t>(f, 14) : 0;
                break;
            }
        }
        // Checked after every element, so most of a long stage can be skipped; the running sum is
        // compared before the bias is added.
        if (rejects && s < rejection) return kRejected;
    }
    return static_cast<int32_t>(s + bias);
}

TreeResult EvaluateTree(const uint8_t* head, const uint8_t* block) {
    const int32_t n = at<int32_t>(head, 0);
    const uint8_t* nodes = pointer(head + 16);
    const uint8_t* stages = pointer(head + 24);
    auto stage = [&](int32_t i) { return pointer(stages + 8 * i); };
    auto node = [&](int32_t i) { return nodes + int64_t{i} * kNodeBytes; };
    // Rivals not evaluated for this window count as rejected.
    int32_t score[kMaxTreeNodes];
    for (int32_t i = 0; i < n; ++i) score[i] = kRejected;
    int32_t pending[kMaxTreeNodes];
    int32_t pending_count = 0;
    score[0] = EvaluateStage(stage(0), block, 0);
    if (score[0] != kRejected) pending[pending_count++] = 0;
    while (pending_count > 0) {
        const int32_t p = pending[pending_count - 1];
        const uint8_t* pn = node(p);
        const int32_t children = at<int32_t>(pn, 12);
        if (children == 0) return {score[p], at<int32_t>(pn, 4)};
        --pending_count;
        const uint8_t* child_ids = pointer(pn + 16);
        const uint8_t* margins = pointer(pn + 24);
        for (int32_t k = 0; k < children; ++k) {
            const int32_t c = at<int32_t>(child_ids, 4 * k);
            // A node's byte 32 chooses between a fresh sum and one that continues from the
            // parent's score.
            score[c] = EvaluateStage(stage(c), block, node(c)[32] ? 0 : score[p]);
        }
        // A second pass, because the margin test needs the scores of all siblings first.
        for (int32_t k = 0; k < children; ++k) {
            const int32_t c = at<int32_t>(child_ids, 4 * k);
            if (score[c] == kRejected) continue;
            const int32_t group = at<int32_t>(node(c), 8);
            bool beaten = false;
            if (group >= 0 && group < n) {
                const uint8_t* g = node(group);
                const int32_t rivals = at<int32_t>(g, 12);
                const uint8_t* rival_ids = rivals > 0 ? pointer(g + 16) : nullptr;
                for (int32_t r = 0; r < rivals && !beaten; ++r) {
                    const int32_t m = at<int32_t>(rival_ids, 4 * r);
                    // With a margin of 10, scores 105 and 100 eliminate each other. The
                    // subtraction is 64-bit so that distant scores cannot overflow.
                    beaten = m != c && score[m] != kRejected &&
                             int64_t{score[c]} - score[m] < at<int32_t>(margins, 4 * k);
                }
            }
            if (beaten) continue;
            // The list is kept in falling order of score, and the next node is taken from its end,
            // so the lowest pending score is expanded first.
            int32_t pos = 0;
            while (pos < pending_count && score[pending[pos]] > score[c]) ++pos;
            if (pending_count >= kMaxTreeNodes) continue;
            for (int32_t q = pending_count; q > pos; --q) pending[q] = pending[q - 1];
            pending[pos] = c;
            ++pending_count;
        }
    }
    // Every path was rejected or beaten before reaching a leaf.
    return {kRejected, -1};
}

}  // namespace qmien
