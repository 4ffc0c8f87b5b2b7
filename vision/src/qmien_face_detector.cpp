/*
 * Finds faces by sliding a fixed-size window over scaled copies of an 8-bit grey image and running
 * a decision tree on each window position. A search reserves its working memory from a shared
 * arena, scans one scale after another, and turns accepted windows into pooled list nodes whose
 * boxes are fractions of the image size. Overlapping boxes are then suppressed or averaged, and a
 * final step calibrates scores, drops weak faces and resizes the boxes. Reservation must precede
 * scanning, and calibration must come after merging, because merging uses the weights that
 * calibration overwrites. The searches share the arena, the node pool and a settings copy that
 * some steps change for a while, so one detector cannot run two searches at once.
 */
#include "qmien_face_detector.hpp"
#include "qmien_shared_layout.hpp"

#include "qmien_geometry.hpp"
#include "qmien_stages.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

namespace qmien {
namespace {

// Grey level given to strip samples that lie outside the image, where a window overhangs its edge.
constexpr uint8_t kFillValue = 192;
constexpr float kSuppressOverlap = 0.37f, kMergeOverlap = 0.4f;

// Truncation toward zero that gives 0 for NaN and saturates instead of overflowing.
int64_t trunc_or_zero(double v) {
    if (!(v == v)) return 0;
    return static_cast<int64_t>(std::clamp(v, -1e15, 1e15));
}

// One accepted window as the scan leaves it, with its box as fractions of the scanned level.
// ScanInto converts it to a pooled candidate.
struct RawCandidate {
    float x, y, w, h;
    int32_t score;
    uint16_t classId, count;
};

}  // namespace

// Writes dst with rows packed at dw bytes, whatever the source stride is. dw and dh must be
// positive because both are divisors.
void ResizeImage(const uint8_t* src, int32_t sw, int32_t sh, int32_t stride, uint8_t* dst, int32_t dw, int32_t dh) {
    // Exact halving takes the plain 2 x 2 mean. An odd size does not qualify: 641 halves to 321 in
    // the pyramid, and 2 * 321 is 642, so it goes through the interpolation below.
    if (sw == 2 * dw && sh == 2 * dh) {
        for (int32_t y = 0; y < dh; ++y) {
            const uint8_t* r0 = src + int64_t{2 * y} * stride;
            const uint8_t* r1 = r0 + stride;
            for (int32_t x = 0; x < dw; ++x) {
                dst[int64_t{y} * dw + x] = static_cast<uint8_t>((r0[2 * x] + r0[2 * x + 1] + r1[2 * x] + r1[2 * x + 1]) >> 2);
            }
        }
        return;
    }
    // Positions are fixed point with 8 fraction bits. For sw = 5 and dw = 3, dx is 426 and the
    // samples fall at 85, 511 and 937, so the last one blends columns 3 and 4 with fraction 169.
    const int32_t dx = (sw * 256) / dw, dy = (sh * 256) / dh;
    // The limit keeps the left sample at most at sw - 2 with fraction 255, so its right neighbour
    // exists. A one-pixel side gives limit 0, and the min with sw - 1 or sh - 1 then reuses the
    // same pixel.
    const int32_t max_x = std::max(sw * 256 - 257, 0), max_y = std::max(sh * 256 - 257, 0);
    for (int32_t i = 0; i < dh; ++i) {
        const int32_t y = std::clamp((dy >> 1) - 128 + i * dy, 0, max_y);
        const uint8_t* r0 = src + int64_t{y >> 8} * stride;
        const uint8_t* r1 = src + int64_t{std::min((y >> 8) + 1, sh - 1)} * stride;
        const int32_t fy = y & 255;
        for (int32_t j = 0; j < dw; ++j) {
            const int32_t x = std::clamp((dx >> 1) - 128 + j * dx, 0, max_x);
            const int32_t x0 = x >> 8, x1 = std::min(x0 + 1, sw - 1), fx = x & 255;
            // The four weights add up to 65536, so the shift by 16 brings the sum back to 0..255.
            dst[int64_t{i} * dw + j] = static_cast<uint8_t>(
                ((r0[x1] * (256 - fy) + r1[x1] * fy) * fx + (r0[x0] * (256 - fy) + r1[x0] * fy) * (256 - fx)) >> 16);
        }
    }
}

// Size of the buffer that holds one window-wide column of the image plus overhang rows above and
// below. Wide dictionaries store four bytes per sample. Scan::Run compares its real need with this
// size before it writes.
int64_t StripBytes(int64_t width, int64_t height, int64_t windowWidth, bool wide) {
    return wide ? Align16(4 * ((height + 19) * windowWidth + width) + 80) : Align16((height + 19) * windowWidth + width + 20);
}

// Starts with nothing in use, so attaching again forgets earlier reservations. The arena does not
// own the buffer.
bool WorkArena::Attach(uint8_t* buffer, int64_t capacity) {
    if (buffer == nullptr) return false;
    base_ = buffer;
    capacity_ = capacity;
    used_ = 0;
    attached_ = true;
    return true;
}
// Returns -1 without a buffer, -2 when the free part is too small and 0 when total fits. Reserve
// tests nothing itself, so this has to be called first with the sum of the coming reservations.
int32_t WorkArena::Check(int64_t total) const {
    if (!attached_) return -1;
    return capacity_ - used_ < total ? -2 : 0;
}
uint8_t* WorkArena::Reserve(int64_t bytes) {
    uint8_t* p = base_ + used_;
    used_ += bytes;
    return p;
}
// Works as a stack: it just lowers the fill mark, so blocks must be given back last first, and the
// freed bytes are handed out again by the next Reserve.
void WorkArena::Release(int64_t bytes) { used_ -= bytes; }

// Threads the buffer into a free list through the nodes' next fields. A tail shorter than one node
// stays unused. The buffer must be aligned for FaceNode and outlive the lists built from the pool.
void FacePool::Build(uint8_t* bytes, int64_t size) {
    free_ = nullptr;
    for (int64_t at = 0; at + int64_t{sizeof(FaceNode)} <= size; at += sizeof(FaceNode)) {
        auto* node = reinterpret_cast<FaceNode*>(bytes + at);
        node->next = free_;
        free_ = node;
    }
}
FaceNode* FacePool::Take() {
    FaceNode* n = free_;
    if (n != nullptr) free_ = n->next;
    return n;
}
void FacePool::Give(FaceNode* node) {
    node->next = free_;
    free_ = node;
}

// Returns false and leaves the list unchanged when the pool has no free node.
bool FaceList::PushBack(FacePool& pool, const FaceCandidate& c) {
    FaceNode* n = pool.Take();
    if (n == nullptr) return false;
    n->c = c;
    n->prev = tail;
    n->next = nullptr;
    (tail ? tail->next : head) = n;
    tail = n;
    ++count;
    return true;
}
// Give overwrites n->next with the free-list link, so a loop that removes nodes must read next
// beforehand, as Suppress and CalibrateAndAdjust do.
void FaceList::Remove(FacePool& pool, FaceNode* n) {
    (n->prev ? n->prev->next : head) = n->next;
    (n->next ? n->next->prev : tail) = n->prev;
    --count;
    pool.Give(n);
}
void FaceList::Clear(FacePool& pool) {
    while (head) Remove(pool, head);
}

void ClassAngles(int32_t classId, float& a1, float& a2, float& a3) {
    struct Pose {
        float yaw, pitch, yawFactor, pitchFactor;
    };
    static constexpr Pose kPoses[15] = {
        {0, 0, 1, 1},          {-47.5f, 0, 0.763f, 1},  {47.5f, 0, 0.763f, 1},          {0, -55, 1, 1.11f},
        {0, 55, 1, 1.4545455f}, {-47.5f, -55, 0.763f, 1.11f}, {47.5f, -55, 0.763f, 1.11f},
        {-47.5f, 55, 0.763f, 1.4545455f}, {47.5f, 55, 0.763f, 1.4545455f}, {-77.5f, 0, 1, 1}, {77.5f, 0, 1, 1},
        {-77.5f, -55, 1, 1.11f}, {77.5f, -55, 1, 1.11f}, {-77.5f, 55, 1, 1.4545455f}, {77.5f, 55, 1, 1.4545455f},
    };
    static constexpr float kRolls[9] = {0, -20, 20, -40, 40, -60, 60, -80, 80};
    constexpr float kPi = 3.1415927f;
    // Class ids count from 1, and 0 is treated like 1. The remainder by 15 picks yaw and pitch,
    // the quotient picks roll: id 17 gives c = 16, so pose 1 (yaw -47.5) and roll index 1 (-20
    // degrees). Quotients above 8 use the last roll.
    const int32_t c = std::max(classId, 1) - 1;
    const Pose& pose = kPoses[c % 15];
    const int32_t j = std::min(static_cast<int32_t>(static_cast<float>(c) / 15.0f), 8);
    const float roll = kRolls[j] * kPi / 180 * 1.0f;
    const float pitch = pose.pitch * kPi / 180 * pose.pitchFactor;
    const float yaw = pose.yaw * kPi / 180 * pose.yawFactor;
    const Angles a = EulerConvert(roll, pitch, yaw);
    a1 = a.a1;
    a2 = a.a2;
    a3 = a.a3;
}

// True when the intersection exceeds share t of either box, not of their union. A 10 x 10 box
// inside a 100 x 100 box therefore overlaps fully, since 100 / 100 is 1, although it covers just
// 0.01 of the larger one.
bool Overlaps(const FaceCandidate& a, const FaceCandidate& b, float t) {
    // Both factors are positive when the boxes intersect along x. Writing the test negated makes a
    // NaN coordinate count as no overlap.
    if (!((a.w - (b.x - a.x)) * (b.w + (b.x - a.x)) > 0)) return false;
    if (!((a.h - (b.y - a.y)) * (b.h + (b.y - a.y)) > 0)) return false;
    const float i = (std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y)) *
                    (std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x));
    return t < i / (a.w * a.h) || t < i / (b.w * b.h);
}

// Sorts by falling score, then drops each box that overlaps a better one still in the list. The
// sort swaps contents rather than relinking nodes, so a node pointer held across this call may
// show another face afterwards.
void Suppress(FaceList& list, FacePool& pool, float t) {
    // Stable: equal scores keep their scan order.
    for (FaceNode* i = list.head; i; i = i->next) {
        for (FaceNode* j = i; j->prev && j->c.score > j->prev->c.score; j = j->prev) std::swap(j->c, j->prev->c);
    }
    for (FaceNode* n = list.head ? list.head->next : nullptr; n;) {
        FaceNode* next = n->next;
        bool overlapped = false;
        // Earlier nodes that were dropped are already unlinked, so a box is compared with
        // survivors and a removed box cannot suppress others.
        for (FaceNode* e = list.head; e != n && !overlapped; e = e->next) overlapped = Overlaps(e->c, n->c, t);
        if (overlapped) list.Remove(pool, n);
        n = next;
    }
}

// Averages e with the boxes in m that overlap it and have a similar width. The test uses the
// running average r, so the order of m matters. The class id of e is kept, and the score becomes
// the highest one merged.
void MergeWith(FaceCandidate& e, const FaceList& m, float t) {
    FaceCandidate r = e;
    for (const FaceNode* n = m.head; n; n = n->next) {
        const FaceCandidate& c = n->c;
        // The width ratio must lie between 0.5 and 1.5, which keeps a small box nested in a large
        // one from pulling the average.
        if (!Overlaps(r, c, t) || !(std::fabs(r.w / c.w - 1) <= 0.5f)) continue;
        // Weight times count is a box's share. With weights 10 and 30 and counts of 1, x values
        // 0.2 and 0.4 blend to (30 * 0.4 + 10 * 0.2) / 40 = 0.35. The new weight is 40 / 2 = 20
        // with count 2, so the share of 40 carries over to the next box. The floor of 1 keeps the
        // divisor positive.
        const float ce = std::max(1.0f, r.weight) * r.count, cm = std::max(1.0f, c.weight) * c.count;
        auto blend = [&](float a, float b) { return (cm * b + ce * a) / (ce + cm); };
        r.x = blend(r.x, c.x);
        r.y = blend(r.y, c.y);
        r.w = blend(r.w, c.w);
        r.h = blend(r.h, c.h);
        r.angle1 = blend(r.angle1, c.angle1);
        r.angle2 = blend(r.angle2, c.angle2);
        r.angle3 = blend(r.angle3, c.angle3);
        r.weight = (ce + cm) / static_cast<float>(r.count + c.count);
        r.score = std::max(r.score, c.score);
        r.count = static_cast<uint16_t>(r.count + c.count);
    }
    e = r;
}

// Piecewise linear lookup. The table holds a point count, then pointers at offsets 8 and 16 to the
// inputs and outputs; inputs must ascend. With inputs 0, 10 and outputs 0, 50, a value of 4 gives
// 20, and values outside the range take the nearest end's output. A count of zero or less returns
// v unchanged.
float Calibrate(const uint8_t* table, float v) {
    int32_t n;
    std::memcpy(&n, table, 4);
    if (n <= 0) return v;
    const auto* in = reinterpret_cast<const float*>(pointer(table + 8));
    const auto* out = reinterpret_cast<const float*>(pointer(table + 16));
    float x[2], y[2];
    auto load = [&](int32_t i, int32_t k) {
        std::memcpy(&x[k], in + i, 4);
        std::memcpy(&y[k], out + i, 4);
    };
    load(0, 0);
    if (v <= x[0]) return y[0];
    for (int32_t i = 1; i < n; ++i) {
        load(i, 1);
        if (v <= x[1]) return y[0] + (y[1] - y[0]) * (v - x[0]) / (x[1] - x[0]);
        x[0] = x[1];
        y[0] = y[1];
    }
    return y[0];
}

// The arena, the pool and the face body are used during later searches and must outlive the
// detector. The settings are copied, so temporary changes to them do not reach the caller.
PyramidFaceDetector::PyramidFaceDetector(const uint8_t* faceBody, WorkArena& arena, FacePool& pool,
                                         const DetectorSettings& settings)
    : body_(faceBody), head_(ReadFaceDictionaryHead(faceBody)), arena_(arena), pool_(pool), s_(settings) {}

// One scan over one image of the pyramid: strips of one window width, windows down each strip.
struct PyramidFaceDetector::Scan {
    const uint8_t* head;
    FaceDictionaryHead dict;
    // A reference to the detector's settings, so the overhangs and steps that LocalDetect and
    // ApplyMergeKind set apply to the scans they start.
    const DetectorSettings& s;
    uint8_t* strip;
    int64_t stripBytes;
    RawCandidate* raw;
    int32_t rawCount;

    void Run(const uint8_t* img, int32_t w, int32_t h, int32_t stride) {
        const int32_t ww = dict.windowWidth, wh = dict.windowHeight, hov = s.horizontalOverhang,
                      vov = s.verticalOverhang;
        const int32_t channels = dict.wide ? 4 : 1, row_bytes = ww * channels, rows = h + 2 * vov;
        // A level whose strip would not fit is skipped and yields no candidates.
        if (int64_t{rows} * row_bytes > stripBytes) return;
        for (int32_t l = s.firstColumn - hov; l <= hov + w - ww; l += s.columnStep) {
            Copy(img, w, h, stride, l, rows, row_bytes);
            for (int32_t r = s.firstRow - vov; r <= vov + h - wh; r += s.rowStep) {
                // The strip is exactly one window wide, so a window's rows lie back to back and
                // moving down is a plain offset. Adding vov makes the first overhanging row, -vov,
                // land at offset 0.
                const TreeResult t = EvaluateTree(head, strip + int64_t{r + vov} * row_bytes);
                // A negative class id means no face here. Once the raw buffer is full, further
                // hits are dropped.
                if (t.classId < 0 || rawCount >= s.rawPerScan) continue;
                // Fractions of the level size make boxes from different scales comparable: a
                // 20-pixel window at column -5 of a 100-pixel level gives x = -0.05 and w = 0.2.
                raw[rawCount++] = {static_cast<float>(l) / w,  static_cast<float>(r) / h,
                                   static_cast<float>(ww) / w, static_cast<float>(wh) / h,
                                   t.score,                    static_cast<uint16_t>(t.classId), 1};
            }
        }
    }

    void Copy(const uint8_t* img, int32_t w, int32_t h, int32_t stride, int32_t l, int32_t rows, int32_t row_bytes) {
        const int32_t ww = dict.windowWidth, vov = s.verticalOverhang;
        // With l = -3 and a window 20 wide, strip columns 3 to 19 receive image columns 0 to 16,
        // and columns 0 to 2 keep the fill value.
        const int32_t inside_from = std::max(0, -l), inside_to = std::min(ww, w - l);  // strip columns in the image
        const int32_t c = dict.wide ? 4 : 1;
        std::memset(strip, kFillValue, static_cast<size_t>(int64_t{rows} * row_bytes));
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* out = strip + int64_t{y + vov} * row_bytes;
            const uint8_t* in = img + int64_t{y} * stride + l;
            for (int32_t x = inside_from; x < inside_to; ++x) out[c * x] = in[x];
        }
        if (!dict.wide || inside_to <= inside_from) return;
        // Channels 1 to 3: means of 2 x 2 samples of the channel before, 1, 2 and 4 pixels apart,
        // over the part of the strip copied from the image; unreached bytes of that part are 0.
        const int32_t wd = inside_to - inside_from;
        auto px = [&](int32_t x, int32_t y, int32_t ch) -> uint8_t& {
            return strip[int64_t{y + vov} * row_bytes + 4 * (x + inside_from) + ch];
        };
        for (int32_t ch = 1; ch < 4; ++ch) {
            // The reach adds up over the channels to 1, 3 and 7 pixels, so they hold means over 2
            // x 2, 4 x 4 and 8 x 8 blocks. The bound 2 * d - 1 is that reach, which keeps the
            // zeros at the edge of one channel out of the next channel's means.
            const int32_t d = 1 << (ch - 1);
            for (int32_t y = 0; y < h; ++y) {
                for (int32_t x = 0; x < wd; ++x) {
                    px(x, y, ch) = (x < wd - (2 * d - 1) && y < h - (2 * d - 1))
                                       ? static_cast<uint8_t>((px(x, y, ch - 1) + px(x + d, y, ch - 1) +
                                                               px(x, y + d, ch - 1) + px(x + d, y + d, ch - 1)) >> 2)
                                       : 0;
                }
            }
        }
    }
};

struct PyramidFaceDetector::Buffers {
    int64_t levelBytes, stripBytes, rawBytes;
    uint8_t* level;
    RawCandidate* raw;
    Scan scan;
};

// Takes the three blocks in one go or none at all: the total is checked first, so a nonzero return
// leaves the arena as it was and out unset. The Buffers object is built in the caller's storage,
// and a successful call must be paired with ReleaseBuffers.
int32_t PyramidFaceDetector::Reserve(const ImageView& image, Buffers*& out, uint8_t* storage) {
    const int64_t level_bytes = Align16(int64_t{image.stride} * image.height);
    const int64_t strip_bytes = StripBytes(image.width, image.height, head_.windowWidth, head_.wide);
    const int64_t raw_bytes = int64_t{s_.rawPerScan} * kRawNodeBytes;
    if (level_bytes + strip_bytes + raw_bytes > INT32_MAX) return -2;
    if (const int32_t rc = arena_.Check(level_bytes + strip_bytes + raw_bytes); rc != 0) return rc;
    uint8_t* level = arena_.Reserve(level_bytes);
    uint8_t* strip = arena_.Reserve(strip_bytes);
    auto* raw = reinterpret_cast<RawCandidate*>(arena_.Reserve(raw_bytes));
    out = new (storage) Buffers{level_bytes, strip_bytes, raw_bytes, level, raw, Scan{body_, head_, s_, strip, strip_bytes, raw, 0}};
    return 0;
}

void PyramidFaceDetector::ReleaseBuffers(Buffers& b) {
    arena_.Release(b.rawBytes);
    arena_.Release(b.stripBytes);
    arena_.Release(b.levelBytes);
}

// Scans one level and appends its hits to out. The raw count restarts at 0 here, so the per-scan
// limit applies to each level separately. When the pool runs dry, the remaining hits are dropped.
void PyramidFaceDetector::ScanInto(Buffers& b, const uint8_t* img, int32_t w, int32_t h, int32_t stride, FaceList& out,
                                   const float* region) {
    b.scan.rawCount = 0;
    b.scan.Run(img, w, h, stride);
    for (int32_t i = 0; i < b.scan.rawCount; ++i) {
        const RawCandidate& r = b.raw[i];
        FaceCandidate c{r.x, r.y, r.w, r.h, r.score, r.classId, 1, 0, 0, 0, static_cast<float>(r.score)};
        ClassAngles(r.classId, c.angle1, c.angle2, c.angle3);
        if (region) {  // a local search: back into the whole image's fractions, class 0
            c.classId = 0;
            // A box at x = 0.5 in a region that starts at 0.2 and is 0.4 wide lands at 0.4 in the
            // whole image.
            c.x = c.x * region[2] + region[0];
            c.y = c.y * region[3] + region[1];
            c.w *= region[2];
            c.h *= region[3];
        }
        out.PushBack(pool_, c);
    }
}

// Scans falling scales, resizing from the nearest halved copy instead of the full image. Here s is
// the wanted scale and l the scale of src, both relative to the input. step must be below 1 for
// the loop to end.
int32_t PyramidFaceDetector::PyramidScan(const ImageView& image, float start, float step, float minimum, FaceList& out,
                                         const float* region) {
    alignas(Buffers) uint8_t storage[sizeof(Buffers)];
    Buffers* b = nullptr;
    if (const int32_t rc = Reserve(image, b, storage); rc != 0) return rc;
    const int32_t w0 = image.width, h0 = image.height;
    const uint8_t* src = image.pixels;
    int32_t ws = w0, hs = h0, src_stride = image.stride;
    int64_t used = 0;  // bytes of the level buffer holding halved octaves
    float s = std::min(start, 1.0f), l = 1.0f;
    for (;;) {
        if (l - 0.0005f < s && s < l + 0.0005f) {
            ScanInto(*b, src, ws, hs, src_stride, out, region);
            s *= step;
            continue;
        }
        // For a 640 x 480 image and step 0.8, scale 0.512 gives 327 x 245, above half of the
        // source, so it is resized directly. Scale 0.4096 gives 262 x 196, so the source is first
        // halved to 320 x 240 and the loop comes round again with the same s.
        const int64_t j = trunc_or_zero(static_cast<double>(w0) * s), k = trunc_or_zero(static_cast<double>(h0) * s);
        if (j < head_.windowWidth - s_.horizontalOverhang || k < head_.windowHeight - s_.verticalOverhang ||
            minimum > s || !(s == s)) {
            break;
        }
        if (j > (ws + 1) / 2 && k > (hs + 1) / 2) {
            // The scaled level is scratch placed after the kept octaves; used does not advance, so
            // the next level overwrites it. Running out of room ends the scan but keeps the faces
            // found so far.
            if (used + j * k > b->levelBytes) break;
            ResizeImage(src, ws, hs, src_stride, b->level + used, static_cast<int32_t>(j), static_cast<int32_t>(k));
            ScanInto(*b, b->level + used, static_cast<int32_t>(j), static_cast<int32_t>(k), static_cast<int32_t>(j), out,
                     region);
            s *= step;
            continue;
        }
        const int32_t nw = (ws + 1) / 2, nh = (hs + 1) / 2;
        // A 1 x 1 source halves to itself, which would otherwise loop forever.
        if ((nw == ws && nh == hs) || used + int64_t{nw} * nh > b->levelBytes) break;  // no progress, or no room
        ResizeImage(src, ws, hs, src_stride, b->level + used, nw, nh);
        src = b->level + used;
        used += int64_t{nw} * nh;
        ws = nw;
        hs = nh;
        src_stride = nw;
        l *= 0.5f;
    }
    ReleaseBuffers(*b);
    return 0;
}

// Goes from the smallest scale upwards, so large faces come first, and can stop early once wanted
// faces have been found.
int32_t PyramidFaceDetector::CountLimitedSearch(const ImageView& image, int32_t wanted, FaceList& out) {
    const int32_t w0 = image.width, h0 = image.height;
    const float f = s_.scaleStep, top = std::min(s_.startScale, 1.0f);
    auto fits = [&](float a) { return head_.windowWidth <= w0 * a && head_.windowHeight <= h0 * a; };
    float a = top, b_factor = 1.0f;
    int32_t octaves = 0;
    for (;;) {
        // Walks down to the first scale that fails, counting the halvings on the way. With step
        // 0.8 from 1, scale 0.4096 is the first at or below a half and raises octaves to 1.
        // Dividing the failed scale by f below gives the last usable one.
        a *= f;
        if (a < s_.minScale || !fits(a) || !(a == a)) break;
        if (a <= b_factor / 2 + 0.0005f) {
            ++octaves;
            b_factor /= 2;
        }
    }
    // The octave array has ten slots including the input image, so at most nine halvings fit.
    // Nothing has been reserved yet at this point.
    if (octaves >= 10) return 0;  // no faces
    alignas(Buffers) uint8_t storage[sizeof(Buffers)];
    Buffers* b = nullptr;
    if (const int32_t rc = Reserve(image, b, storage); rc != 0) return rc;

    struct Octave {
        const uint8_t* pixels;
        int32_t w, h, stride;
    };
    Octave oct[10] = {{image.pixels, w0, h0, image.stride}};
    int64_t used = 0;
    for (int32_t k = 1; k <= octaves; ++k) {
        const int32_t nw = (oct[k - 1].w + 1) / 2, nh = (oct[k - 1].h + 1) / 2;
        if (used + int64_t{nw} * nh > b->levelBytes) {
            // Without room for another halving, the search carries on with the octaves already
            // built.
            octaves = k - 1;
            break;
        }
        ResizeImage(oct[k - 1].pixels, oct[k - 1].w, oct[k - 1].h, oct[k - 1].stride, b->level + used, nw, nh);
        oct[k] = {b->level + used, nw, nh, nw};
        used += int64_t{nw} * nh;
    }
    int32_t index = octaves;
    float level = std::ldexp(1.0f, -octaves), u = a / f;
    int32_t full_times = 0;
    while (u < top + 0.0005f && index >= 0) {
        if (std::fabs(u - level) < 0.0005f) {
            ScanInto(*b, oct[index].pixels, oct[index].w, oct[index].h, oct[index].stride, out, nullptr);
        } else {
            const int64_t j = trunc_or_zero(static_cast<double>(w0) * u), k = trunc_or_zero(static_cast<double>(h0) * u);
            // Moves to the smallest octave that is larger than the target in both directions, so
            // levels are reduced rather than enlarged. level doubles along with it to stay the
            // scale of oct[index].
            while (index >= 0 && (j >= oct[index].w || k >= oct[index].h)) {
                --index;
                level *= 2;
            }
            if (index < 0 || j < 1 || k < 1 || used + j * k > b->levelBytes) break;
            ResizeImage(oct[index].pixels, oct[index].w, oct[index].h, oct[index].stride, b->level + used,
                         static_cast<int32_t>(j), static_cast<int32_t>(k));
            ScanInto(*b, b->level + used, static_cast<int32_t>(j), static_cast<int32_t>(k), static_cast<int32_t>(j), out,
                     nullptr);
        }
        if (out.count > 0) {
            FaceList copy;
            // The copy is taken before suppression so that the dropped boxes still contribute to
            // the averages. For a moment it needs as many free pool nodes as out holds.
            for (FaceNode* n = out.head; n; n = n->next) copy.PushBack(pool_, n->c);
            Suppress(out, pool_, kSuppressOverlap);
            for (FaceNode* n = out.head; n; n = n->next) MergeWith(n->c, copy, kMergeOverlap);
            copy.Clear(pool_);
            // Averaging moves boxes and can raise scores, so they are sorted and tested for
            // overlap again. This order is also what makes the tail the weakest face when the list
            // is trimmed below.
            Suppress(out, pool_, kSuppressOverlap);
            // Stops at the second scale that ends with enough faces, so one further scale can
            // still refine or replace the first result.
            if (out.count >= wanted && ++full_times == 2) {
                while (out.count > wanted) out.Remove(pool_, out.tail);
                break;
            }
        }
        u *= 1 / f;
    }
    // The memory goes back before merging because ApplyMergeKind may start local searches that
    // reserve from the same arena.
    ReleaseBuffers(*b);
    ApplyMergeKind(image, out, false);
    CalibrateAndAdjust(out);
    return 0;
}

// Searches again around one face and appends the hits to out in whole-image fractions. The region
// is the face box grown about its centre: x = 0.4, w = 0.2 and gx = 2 give left 0.3 and width 0.4.
// It is then clipped to the image.
void PyramidFaceDetector::LocalDetect(const ImageView& image, const FaceCandidate& face, FaceList& out) {
    const float f = s_.scaleStep;
    const float gx = s_.expandX / f, gy = s_.expandY / f;
    float left = face.x - (gx - 1) * face.w * 0.5f, top = face.y - (gy - 1) * face.h * 0.5f;
    float rw = face.w * gx, rh = face.h * gy;
    const float fw = static_cast<float>(image.width), fh = static_cast<float>(image.height);
    int64_t px = trunc_or_zero(fw * left + 0.5f), py = trunc_or_zero(fh * top + 0.5f);
    int64_t pw = trunc_or_zero((rw + left) * fw + 0.5f) - px, ph = trunc_or_zero((rh + top) * fh + 0.5f) - py;
    int64_t cut_x = 0, cut_y = 0;
    if (px < 0) {
        cut_x = -px;
        px = 0;
        pw -= cut_x;
        left = 0;
        rw = static_cast<float>(pw) / fw;
    }
    if (px + pw > image.width) {
        cut_x = px + pw - image.width;
        pw -= cut_x;
        rw = static_cast<float>(pw) / fw;
    }
    if (py < 0) {
        cut_y = -py;
        py = 0;
        ph -= cut_y;
        top = 0;
        rh = static_cast<float>(ph) / fh;
    }
    if (py + ph > image.height) {
        cut_y = py + ph - image.height;
        ph -= cut_y;
        rh = static_cast<float>(ph) / fh;
    }
    if (pw < 1 || ph < 1) return;
    // The scale at which the face is exactly one window wide. A 100-pixel face with a 20-pixel
    // window gives 0.2; with f = 0.8 the scales tried are 0.25, 0.2 and 0.16. If the first would
    // exceed 1, they are 1, f and f * f. The factor 0.999 keeps rounding from losing the third.
    const float ratio = static_cast<float>(head_.windowWidth) / (fw * face.w);
    const float start = std::min(ratio / f, 1.0f);
    const float minimum = ratio / f > 1 ? f * f * 0.999f : f * ratio * 0.999f;
    const int32_t saved_h = s_.horizontalOverhang, saved_v = s_.verticalOverhang;
    // Overhang is limited to the amount clipped off, so a region lying wholly inside the image is
    // scanned without fill values.
    s_.horizontalOverhang = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(saved_h, cut_x), 0, 10));
    s_.verticalOverhang = static_cast<int32_t>(std::clamp<int64_t>(std::min<int64_t>(saved_v, cut_y), 0, 10));
    const float region[4] = {left, top, rw, rh};
    const ImageView sub{image.pixels + py * image.stride + px, static_cast<int32_t>(pw), static_cast<int32_t>(ph),
                        image.stride};
    PyramidScan(sub, start, f, minimum, out, region);
    // Puts back the caller's overhangs, limited to 0..10. The early return above comes before they
    // are changed, so it has nothing to restore.
    s_.horizontalOverhang = std::clamp(saved_h, 0, 10);
    s_.verticalOverhang = std::clamp(saved_v, 0, 10);
}

// Kind 0 leaves the list alone, 1 suppresses overlaps, 2 also averages each survivor with the
// boxes around it, and other values search again around each survivor and average with what that
// finds.
void PyramidFaceDetector::ApplyMergeKind(const ImageView& image, FaceList& list, bool unitSteps) {
    if (s_.mergeKind == 0) return;
    if (s_.mergeKind == 1) {
        Suppress(list, pool_, kSuppressOverlap);
        return;
    }
    if (s_.mergeKind == 2) {
        FaceList copy;
        for (FaceNode* n = list.head; n; n = n->next) copy.PushBack(pool_, n->c);
        Suppress(list, pool_, kSuppressOverlap);
        for (FaceNode* n = list.head; n; n = n->next) MergeWith(n->c, copy, kMergeOverlap);
        copy.Clear(pool_);
        Suppress(list, pool_, kSuppressOverlap);
        return;
    }
    Suppress(list, pool_, kSuppressOverlap);
    const int32_t column_step = s_.columnStep, row_step = s_.rowStep;
    // Unit steps make the local searches test each row and column, whatever the main scan used.
    // The saved steps are restored after the loop.
    if (unitSteps) s_.columnStep = s_.rowStep = 1;
    for (FaceNode* n = list.head; n; n = n->next) {
        FaceList around;
        LocalDetect(image, n->c, around);
        MergeWith(n->c, around, kMergeOverlap);
        around.Clear(pool_);
    }
    s_.columnStep = column_step;
    s_.rowStep = row_step;
    Suppress(list, pool_, kSuppressOverlap);
}

// Must run once and last: it replaces the weight MergeWith relies on, and a second run would
// resize the boxes again.
void PyramidFaceDetector::CalibrateAndAdjust(FaceList& list) {
    const uint8_t* table = pointer(body_ + 40);
    for (FaceNode* n = list.head; n;) {
        FaceNode* next = n->next;
        const float c = Calibrate(table, static_cast<float>(n->c.score) / head_.scoreScale) / 100;
        if (c < s_.threshold) {
            list.Remove(pool_, n);
        } else {
            n->c.weight = c;
        }
        n = next;
    }
    if (head_.faceSize <= 0) return;
    // Resizes about the centre. A face size of 16 gives scale 1.25, turning x = 0.4, w = 0.2 into
    // x = 0.375, w = 0.25, with the centre still at 0.5.
    const float scale = 20.0f / static_cast<float>(head_.faceSize);
    for (FaceNode* n = list.head; n; n = n->next) {
        FaceCandidate& c = n->c;
        c.x -= c.w * (scale - 1) * 0.5f;
        c.y -= c.h * (scale - 1) * 0.5f;
        c.w *= scale;
        c.h *= scale;
    }
}

// A failed reservation is returned before merging or calibration, with nothing added to out.
int32_t PyramidFaceDetector::FullSearch(const ImageView& image, FaceList& out) {
    const int32_t rc = PyramidScan(image, s_.startScale, s_.scaleStep, s_.minScale, out, nullptr);
    if (rc != 0) return rc;
    ApplyMergeKind(image, out, true);
    CalibrateAndAdjust(out);
    return 0;
}

// Searches just around the seed faces. seeds and out must be different lists, because hits are
// appended to out while seeds is being walked.
int32_t PyramidFaceDetector::LocalSearch(const ImageView& image, const FaceList& seeds, FaceList& out) {
    for (const FaceNode* n = seeds.head; n; n = n->next) LocalDetect(image, n->c, out);
    const int32_t kind = s_.mergeKind;
    // Forcing kind 2 joins the duplicates that neighbouring seeds produce and avoids a second
    // round of local searches for other kinds.
    s_.mergeKind = 2;
    ApplyMergeKind(image, out, false);
    s_.mergeKind = kind;
    CalibrateAndAdjust(out);
    return 0;
}

}  // namespace qmien
