/*
 * Finds part points of one face by cutting a rotated patch around it and scanning that patch with
 * each classifier whose pose range covers the face. Raw windows of a scan are merged and turned
 * into points in patch fractions. Without a check body each classifier gives at most its best
 * point, and points of the same letter are blended; with one, the candidates are gathered per part
 * and a combination is searched. Both ways end in face-box coordinates. The patch and its reduced
 * images stay reserved in the arena until the last scan is done, and the pool's nodes are given
 * back after each scan.
 */
#include "qmien_parts_align.hpp"
#include "qmien_shared_layout.hpp"

#include "qmien_dictionary.hpp"
#include "qmien_geometry.hpp"
#include "vision/image_ops.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace qmien {
namespace {

// 72 bytes of scalars and then a 48-byte classifier head make up the 120-byte stride.
constexpr int64_t kRecordBytes = 120, kRecordHead = 72;
constexpr int32_t kMaxRawPerScan = 256;
constexpr int32_t kMinRawNodes = 64;  // what a buffer of the minimum size leaves for raw windows
constexpr float kPartOverlap = 0.744f, kCheckedSuppression = 0.95f, kBlendDistance = 0.08f;
constexpr int32_t kMaxHalvings = 30;

// The scalar part of a part classifier record, before its classifier head.
struct RecordFields {
    // Eighteen four-byte fields copied straight from the dictionary bytes, so their order and
    // sizes are the data format and must not change.
    int32_t letter;
    float a3Min, a3Max, a2Min, a2Max;
    float regionLeft, regionTop, regionWidth, regionHeight;  // patch fractions
    float xFactor, yFactor;                                   // detection box to part point
    int32_t searchLeft, searchTop, searchWidth, searchHeight;  // patch pixels
    float startScale, scaleStep, minScale;
};
static_assert(sizeof(RecordFields) == kRecordHead);

// Scalars are copied, but records and centres are only pointed at, so the dictionary must outlive
// this view.
struct PartsBody {
    int32_t patchW, patchH, records;
    const uint8_t* first;
    float offX, offY, scaleW, scaleH;
    int32_t bins;
    const uint8_t* centres;
    float halfWidth;

    RecordFields record(int32_t i) const { return ReadAt<RecordFields>(first + kRecordBytes * i); }
    const uint8_t* head(int32_t i) const { return first + kRecordBytes * i + kRecordHead; }
    float centre(int32_t k) const { return ReadAt<float>(centres + 4 * k); }
};

PartsBody read_body(const uint8_t* b) {
    return {ReadAt<int32_t>(b),      ReadAt<int32_t>(b + 4),  ReadAt<int32_t>(b + 8),  ReadPointer(b + 16),
            ReadAt<float>(b + 24),   ReadAt<float>(b + 28),   ReadAt<float>(b + 32),   ReadAt<float>(b + 36),
            ReadAt<int32_t>(b + 40), ReadPointer(b + 48),     ReadAt<float>(b + 56)};
}

// The patch box: the face box moved and scaled by the dictionary, with the face's angles turned
// back into the patch rotation (angle 1) and the pose the classifiers are chosen by.
struct PatchBox {
    float x, y, w, h;
    FaceAngles angles;
};

int64_t saturated(double v) {
    // NaN becomes 0 and huge values are clamped, because casting a double outside the int64 range
    // is undefined; 1e15 also leaves room for the additions made afterwards.
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

bool covers(const RecordFields& r, const FaceAngles& a) {
    // Both ends are inclusive, so a pose on the border of two ranges selects both classifiers. A
    // NaN angle selects none.
    return r.a3Min <= a.a3 && a.a3 <= r.a3Max && r.a2Min <= a.a2 && a.a2 <= r.a2Max;
}

// The best candidate merged with every overlapping candidate of the scan, with integer weights.
FaceCandidate merge_part(FaceCandidate r, const FaceList& scanned) {
    // A score below 1 weighs as 1, so a window with a positive count never has zero weight.
    auto weight = [](int32_t score, uint16_t count) { return int64_t{score > 0 ? score : 1} * count; };
    int32_t reported = r.score;
    for (const FaceNode* n = scanned.head; n; n = n->next) {
        const FaceCandidate& c = n->c;
        // The test uses the running box, so the order of the scan matters. Widths may differ by up
        // to half of c.w, and the negated form also skips NaN. The starting window meets its own
        // copy in the list and is counted again.
        if (!Overlaps(r, c, kPartOverlap) || !(std::fabs(r.w / c.w - 1) <= 0.5f)) continue;
        const int64_t ta = weight(r.score, r.count), tb = weight(c.score, c.count);
        const float fa = static_cast<float>(ta), fb = static_cast<float>(tb);
        auto blend = [&](float a, float b) { return (fa * a + fb * b) / (fa + fb); };
        // Scores 100 (count 3) and 50 (count 1) weigh 300 and 50: the running score is 350 / 4 =
        // 87, and the box moves one seventh of the way to c. The score must be computed before the
        // count is updated.
        r.score = static_cast<int32_t>((ta + tb) / (int64_t{r.count} + c.count));
        r.count = static_cast<uint16_t>(r.count + c.count);
        r.x = blend(r.x, c.x);
        r.y = blend(r.y, c.y);
        r.w = blend(r.w, c.w);
        r.h = blend(r.h, c.h);
        reported = std::max({reported, c.score, r.score});
    }
    // The running mean served only as a weight; the result carries the highest score seen, 100 in
    // the example above.
    r.score = reported;
    return r;
}

// The part point of a merged candidate in patch fractions; false outside the record's region.
bool part_point(const RecordFields& r, const uint8_t* head, const FaceCandidate& c, int32_t pw, int32_t ph,
                PartPoint& out) {
    const float fw = static_cast<float>(pw), fh = static_cast<float>(ph);
    // The window's fractions refer to the search area, so they are scaled to the patch and
    // shifted. With a patch 64 wide, searchLeft 16, searchWidth 32, c.x 0.25, c.w 0.5 and xFactor
    // 0.5, px is 0.5 * 0.5 + 0.25 = 0.5.
    const float px = (r.xFactor * c.w + c.x) * (static_cast<float>(r.searchWidth) / fw) +
                     static_cast<float>(r.searchLeft) / fw;
    const float py = (r.yFactor * c.h + c.y) * (static_cast<float>(r.searchHeight) / fh) +
                     static_cast<float>(r.searchTop) / fh;
    // Points on the region's border are rejected, and so is NaN.
    if (!(r.regionLeft < px && px < r.regionLeft + r.regionWidth && r.regionTop < py &&
          py < r.regionTop + r.regionHeight)) {
        return false;
    }
    const float value = Calibrate(ReadPointer(head + 40), static_cast<float>(c.score) / ReadAt<float>(head + 32));
    out = {r.letter, px, py, value};
    return true;
}

int32_t part_slot(int32_t letter) { return std::max(PartIdOfLetter(letter), 1) - 1; }

// Without the check: one point per classifier, from its best window.
void collect_best(const RecordFields& r, const uint8_t* head, const FaceList& scanned, int32_t pw, int32_t ph,
                  PartsOutput& out) {
    const FaceNode* best = scanned.head;
    if (best == nullptr) return;
    for (const FaceNode* n = best->next; n; n = n->next) {
        // Strict comparison keeps the earliest of equal scores. If the merged best window lands
        // outside the region, no second choice is tried.
        if (n->c.score > best->c.score) best = n;
    }
    PartPoint p;
    if (part_point(r, head, merge_part(best->c, scanned), pw, ph, p)) out.Push(p);
}

// With the check: every merged window that survives suppression is a candidate of its part.
void collect_all(const RecordFields& r, const uint8_t* head, const FaceList& scanned, int32_t pw, int32_t ph,
                 std::array<PartCandidates, 4>& lists) {
    PartCandidates& list = lists[static_cast<size_t>(part_slot(r.letter))];
    if (scanned.head == nullptr) {
        // An empty entry keeps the list from having count 0, which SearchCombination takes as a
        // part without candidates and refuses at once.
        list.Push({0, 0, 0, 0});
        return;
    }
    // 8192 / 56 gives 146 starting windows. Later ones are not started from, but still take part
    // in merges because merge_part walks the whole scan.
    constexpr int32_t kMax = 8192 / static_cast<int32_t>(sizeof(FaceNode));
    FaceCandidate merged[kMax];
    int32_t n = 0;
    for (const FaceNode* node = scanned.head; node && n < kMax; node = node->next) merged[n++] = node->c;
    auto by_score = [](const FaceCandidate& a, const FaceCandidate& b) { return a.score > b.score; };
    std::stable_sort(merged, merged + n, by_score);
    for (int32_t i = 0; i < n; ++i) merged[i] = merge_part(merged[i], scanned);
    // Merging can raise scores, so the order is restored before suppression, which must meet the
    // strongest window first.
    std::stable_sort(merged, merged + n, by_score);
    int32_t kept = 0;
    for (int32_t i = 0; i < n; ++i) {
        bool overlapped = false;
        for (int32_t k = 0; k < kept && !overlapped; ++k) overlapped = Overlaps(merged[k], merged[i], kCheckedSuppression);
        // Compaction in place works because kept never exceeds i, so no unread entry is
        // overwritten.
        if (!overlapped) merged[kept++] = merged[i];
    }
    for (int32_t i = 0; i < kept; ++i) {
        PartPoint p;
        if (part_point(r, head, merged[i], pw, ph, p)) list.Push(p);
    }
}

// Points of one part found by classifiers of two neighbouring yaw ranges become one point,
// weighted by where the face's yaw lies in its bin.
void blend_yaw_bins(const PartsBody& d, float a3, PartsOutput& points) {
    // The first bin containing the yaw wins, so a shared edge belongs to the lower index. Outside
    // all bins the points stay as they are, duplicates included.
    int32_t bin = -1;
    const float hw = d.halfWidth;
    for (int32_t k = 0; k < d.bins && bin < 0; ++k) {
        if (d.centre(k) - hw <= a3 && a3 <= d.centre(k) + hw) bin = k;
    }
    if (bin < 0) return;
    const float c = d.centre(bin);
    auto expected = [&](int32_t letter) {
        float ex = 0, ey = 0;
        for (int32_t i = 0; i < d.records; ++i) {
            const RecordFields r = d.record(i);
            if (r.letter != letter || !(r.a3Min <= a3 && a3 <= r.a3Max)) continue;
            ex += r.regionLeft + r.xFactor * r.regionWidth;
            ey += r.regionTop + r.yFactor * r.regionHeight;
        }
        // The factor 0.5 turns the sum into a mean for the case of two matching classifiers.
        return PartPoint{letter, ex * 0.5f, ey * 0.5f, 0};
    };
    auto distance = [](const PartPoint& a, const PartPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); };
    for (int32_t i = 0; i < points.count;) {
        // a is a copy and b a reference: the result is written into b before Erase shifts the
        // items. i then stays put, so a third point of the same letter is folded in as well.
        const PartPoint a = points.items[i];
        int32_t j = i + 1;
        while (j < points.count && points.items[j].letter != a.letter) ++j;
        if (j == points.count) {
            ++i;
            continue;
        }
        PartPoint& b = points.items[j];
        float t;
        if (distance(a, b) < kBlendDistance) {
            // t is the share of the later point b: 0 at the bin's lower edge, 0.5 at its centre, 1
            // at the upper edge. With c = 0, hw = 0.25 and a3 = 0.125 it is 0.75.
            t = (a3 - c + hw) / hw * 0.5f;
        } else {
            const PartPoint e = expected(a.letter);
            // Points too far apart are not averaged, which would give a place neither classifier
            // found; the one nearer to the expected position is kept whole, b on a tie.
            t = distance(a, e) < distance(b, e) ? 0.0f : 1.0f;
        }
        b.x = t * b.x + (1 - t) * a.x;
        b.y = t * b.y + (1 - t) * a.y;
        b.value = t * b.value + (1 - t) * a.value;
        points.Erase(i);
    }
}

// Patch fractions to face-box coordinates through the patch box's rotation.
PartPoint to_face_box(const PartPoint& p, const PatchBox& b, float W, float H, const qMienFaceRecord& f) {
    const float t = b.angles.a1, ct = std::cos(t), st = std::sin(t);
    // The rotation is done in pixels about the box centre, because turning fractions of a
    // non-square image would distort the angle.
    const float lx = W * b.w * p.x - W * b.w / 2, ly = H * b.h * p.y - H * b.h / 2;
    const float X = (lx * ct + ly * st + W * b.x + W * b.w / 2) / W;
    const float Y = (-lx * st + ly * ct + H * b.y + H * b.h / 2) / H;
    return {p.letter, (X - f.x) / f.width, (Y - f.y) / f.height, p.value};
}

void drop_negative(PartsOutput& points) {
    // Backwards, so that the items shifted by Erase have already been examined.
    for (int32_t i = points.count - 1; i >= 0; --i) {
        if (points.items[i].value < 0) points.Erase(i);
    }
}

}  // namespace

void PartsOutput::Erase(int32_t i) {
    // Needs 0 <= i < count. The ranges overlap, hence memmove, and the order of the remaining
    // points is kept.
    std::memmove(items + i, items + i + 1, sizeof(PartPoint) * static_cast<size_t>(count - i - 1));
    --count;
}

int64_t PartsArenaBytes(int32_t width, int32_t height, const uint8_t* partsBody) {
    const PartsBody d = read_body(partsBody);
    int64_t widest = 0;
    for (int32_t i = 0; i < d.records; ++i) widest = std::max<int64_t>(widest, ReadAt<int32_t>(d.head(i) + 4));
    const int64_t patch = Align16(int64_t{d.patchW} * d.patchH);
    // Successive halvings need 1/4 + 1/16 + ... of the image, which stays below a third: 640 x 480
    // gives 102400 bytes. AlignParts computes the same size and must stay in step.
    const int64_t reduced = (int64_t{width} * height / 3 + 7) / 8 * 8;
    // The second patch-sized term covers the aligned image buffer that AlignParts counts for the
    // scanner, with the strip taken for the widest window.
    return reduced + patch + StripBytes(d.patchW, d.patchH, widest, true) + patch + kMinRawNodes * kRawNodeBytes;
}

void SamplePatch(const ImageView& image, float cx, float cy, float bw, float bh, float r, uint8_t* reduced,
                 int64_t reducedBytes, uint8_t* patch, int32_t pw, int32_t ph) {
    const float W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    const float bwp = W * bw, bhp = H * bh;
    int32_t k = 0;
    // Predicts the number of halvings from the width alone: a box 300 pixels wide and a patch of
    // 64 give 150, 75, 37.5 and so k = 2. The cap ends the loop for an infinite width.
    for (float v = bwp / 2; static_cast<float>(pw) < v && k < kMaxHalvings; v /= 2) ++k;

    ImageView cur = image;
    if (k > 0) {
        // Only the rotated box's surroundings are halved.
        const float cr = std::cos(r), sr = std::sin(r);
        const float ex = 2 * std::max(std::fabs(cr * bwp / 2 - sr * bhp / 2), std::fabs(cr * bwp / 2 + sr * bhp / 2));
        const float ey = 2 * std::max(std::fabs(bhp / 2 * cr + sr * bwp / 2), std::fabs(-bhp / 2 * cr + sr * bwp / 2));
        const int64_t l = int64_t{1} << k;
        auto span = [&](int64_t size, float centre, float extent, int64_t& first, int64_t& count) {
            first = std::max<int64_t>(saturated(static_cast<double>(size) * centre - extent / 2) - 1, 0);
            // Rounding up to a multiple of 2^k keeps sizes even through all k halvings unless the
            // image edge cuts the span: k = 2 and extent 300 give 304.
            count = std::min((saturated(extent) + l + 1) / l * l, size - first);
        };
        int64_t top, rows, left, cols;
        span(image.height, cy, ey, top, rows);
        span(image.width, cx, ex, left, cols);
        // The box lies beyond the right or bottom edge, so the patch gets the sampler's outside
        // value.
        if (rows < 1 || cols < 1) {
            std::memset(patch, 127, static_cast<size_t>(int64_t{pw} * ph));
            return;
        }
        // Centre and size are restated as fractions of the sub-image; the box's size in pixels
        // does not change.
        cx = (cx * W - static_cast<float>(left)) / static_cast<float>(cols);
        cy = (cy * H - static_cast<float>(top)) / static_cast<float>(rows);
        bw = bwp / static_cast<float>(cols);
        bh = bhp / static_cast<float>(rows);
        cur = {image.pixels + top * image.stride + left, static_cast<int32_t>(cols), static_cast<int32_t>(rows),
               image.stride};
    }
    int64_t used = 0;
    while (static_cast<float>(pw) < bw * static_cast<float>(cur.width) / 2) {
        const int32_t nw = (cur.width + 1) / 2, nh = (cur.height + 1) / 2;
        // Stops at a 1 x 1 image or when the next level would not fit, and then samples from the
        // level reached. Levels are stacked in the buffer because each is the source of the next.
        if ((nw == cur.width && nh == cur.height) || used + int64_t{nw} * nh > reducedBytes) break;
        ResizeImage(cur.pixels, cur.width, cur.height, cur.stride, reduced + used, nw, nh);
        cur = {reduced + used, nw, nh, nw};
        used += int64_t{nw} * nh;
        if (pw >= 2 * cur.width) break;
    }
    const float cw = static_cast<float>(cur.width), ch = static_cast<float>(cur.height);
    // Positions and sizes are passed in 1/256 pixel, so 10.5 becomes 2688. The angle's remainder
    // is taken in 64 bits before narrowing.
    qLumo::SampleRotatedGrey8(cur.pixels, cur.width, cur.height, cur.stride, saturated(cx * cw * 256.0),
                              saturated(cy * ch * 256.0), saturated(bw * cw * 256.0), saturated(bh * ch * 256.0),
                              static_cast<int32_t>(saturated(-r * 256.0) % kHalfTurn), patch, pw, ph);
}

int32_t AlignParts(const ImageView& image, const uint8_t* partsBody, const uint8_t* checkBody, WorkArena& arena,
                   FacePool& pool, const qMienFaceRecord& face, PartsOutput& out) {
    if (partsBody == nullptr) return -5;
    const PartsBody d = read_body(partsBody);
    const Angles q = EulerConvertBack(face.angle1, face.angle2, face.angle3);
    // For a turn about a single axis the sign changes give back the face's own angle: (a1, 0, 0)
    // converts to q1 = -a1 and is stored as a1.
    const PatchBox box{face.x + d.offX * face.width, face.y + d.offY * face.height, d.scaleW * face.width,
                       d.scaleH * face.height, {-q.a1, q.a2, -q.a3}};

    const int64_t reduced_bytes = (int64_t{image.width} * image.height / 3 + 7) / 8 * 8;
    const int64_t patch_bytes = Align16(int64_t{d.patchW} * d.patchH);
    // Both blocks are checked together before either is reserved, so this return has nothing to
    // release.
    if (const int32_t rc = arena.Check(reduced_bytes + patch_bytes); rc != 0) return rc;
    uint8_t* reduced = arena.Reserve(reduced_bytes);
    uint8_t* patch = arena.Reserve(patch_bytes);
    SamplePatch(image, box.x + box.w / 2, box.y + box.h / 2, box.w, box.h, box.angles.a1, reduced, reduced_bytes,
                patch, d.patchW, d.patchH);

    PartsOutput found;
    std::array<PartCandidates, 4> lists{};
    int32_t rc = 0;
    bool matched = false;
    for (int32_t i = 0; i < d.records && rc == 0; ++i) {
        const RecordFields r = d.record(i);
        if (!covers(r, box.angles)) continue;
        matched = true;
        const ImageView window{patch + int64_t{r.searchTop} * d.patchW + r.searchLeft, r.searchWidth, r.searchHeight,
                               d.patchW};
        DetectorSettings s;
        const uint8_t* head = d.head(i);
        const FaceDictionaryHead h = ReadFaceDictionaryHead(head);
        const int64_t scanner = Align16(int64_t{window.stride} * window.height) +
                                StripBytes(window.width, window.height, h.windowWidth, h.wide);
        // What the scanner leaves of the arena is divided into raw nodes, at least 1 even when
        // nothing is left and at most 256.
        s.rawPerScan = static_cast<int32_t>(std::clamp<int64_t>((arena.Available() - scanner) / kRawNodeBytes, 1,
                                                                 kMaxRawPerScan));
        PyramidFaceDetector scan(head, arena, pool, s);
        FaceList scanned;
        rc = scan.ScanCandidates(window, r.startScale, r.scaleStep, r.minScale, scanned);
        if (rc == 0) {
            if (checkBody == nullptr) {
                collect_best(r, head, scanned, d.patchW, d.patchH, found);
            } else {
                collect_all(r, head, scanned, d.patchW, d.patchH, lists);
            }
        }
        // Also runs after a failed scan, so the shared pool gets its nodes back on every path.
        scanned.Clear(pool);
    }
    // Released in reverse order and ahead of the returns below, so errors leave the arena as it
    // was.
    arena.Release(patch_bytes);
    arena.Release(reduced_bytes);
    if (rc != 0) return rc;
    if (!matched) return -6;

    const float W = static_cast<float>(image.width), H = static_cast<float>(image.height);
    if (checkBody == nullptr) {
        // Must precede the conversion, since the blend distance and expected positions are in
        // patch fractions. Negative values still take part in the blend.
        blend_yaw_bins(d, box.angles.a3, found);
        drop_negative(found);
        for (int32_t i = 0; i < found.count; ++i) out.Push(to_face_box(found.items[i], box, W, H, face));
        return 0;
    }
    for (PartCandidates& list : lists) {
        for (int32_t i = 0; i < list.count; ++i) {
            // Converted before the search because the mixture is evaluated in face-box
            // coordinates.
            list.items[static_cast<size_t>(i)] = to_face_box(list.items[static_cast<size_t>(i)], box, W, H, face);
        }
    }
    std::array<PartPoint, 4> chosen;
    if (!SearchCombination(checkBody, lists, box.angles, chosen)) return 0;
    for (const PartPoint& p : chosen) out.Push(p);
    // Applied after the choice, so a passing combination can still yield fewer than four points.
    drop_negative(out);
    return 0;
}

}  // namespace qmien
