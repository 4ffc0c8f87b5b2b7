// Entry points of the classic face engine: argument checks, work sizes and the face frame.
#include "qmien_dictionary.hpp"
#include "qmien_face_detector.hpp"
#include "qmien_geometry.hpp"
#include "qmien_parts_align.hpp"
#include "qmien_sdm.hpp"
#include "vision/qmien.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

using qmien::Align16;
using qmien::StripBytes;

constexpr int64_t kDetectorScratchBytes = 10240;
constexpr int64_t kCandidateNodeBytes = 14336;  // 256 nodes of 56 bytes
constexpr int64_t kPartNodeBytes = 8192;        // 256 part nodes of 32 bytes

struct PixelPoint {
    float x, y;
};

// Ordered comparisons, so that NaN passes as the block's format has it.
bool outside(float v, float lo, float hi) { return v < lo || v > hi; }
bool outside(int32_t v, int32_t lo, int32_t hi) { return v < lo || v > hi; }

bool image_ok(const uint8_t* image, int32_t width, int32_t height, int32_t stride) {
    return image != nullptr && stride >= width && width >= 1 && height >= 1 && stride >= 1;
}

bool param_ok(const qMienDetectionParam* p, int32_t width, int32_t height) {
    if (p == nullptr || (p->mode != 1 && p->mode != 2)) return false;
    // The size must agree with the mode: 52 bytes for mode 1, 56 for mode 2, which adds the 4-byte
    // stopAtCount. Changing the mode without the size makes the parameters invalid.
    if (p->size != (p->mode == 1 ? 52 : 56)) return false;
    if (p->startScale <= 0 || p->startScale > 1 || p->scaleStep < 0 || p->scaleStep >= 1) return false;
    if (outside(p->minScale, 0.0f, 1.0f) || outside(p->firstColumn, 0, width) || outside(p->firstRow, 0, height)) {
        return false;
    }
    if (outside(p->columnStep, 1, width) || outside(p->rowStep, 1, height)) return false;
    if (outside(p->horizontalOverhang, 0.0f, 0.5f) || outside(p->verticalOverhang, 0.0f, 0.5f)) return false;
    // qMienDetectionEx indexes a table of three entries with mergeMode, so the range 0 to 2 has to
    // be enforced here.
    if (outside(p->confidenceThreshold, 0.0f, 1.0f) || outside(p->mergeMode, 0, 2)) return false;
    return p->mode == 1 || p->stopAtCount == 0 || p->stopAtCount == 1;  // a mode-1 block ends before the flag
}

// qMienGetDetectionWorkSize repeats this sum and adds the candidate nodes. The two must change
// together, or a buffer of the reported size would be refused.
int64_t detector_arena_bytes(int32_t width, int32_t height, int32_t stride, const qmien::FaceDictionaryHead& h) {
    return StripBytes(width, height, h.windowWidth, h.wide) + Align16(int64_t{stride} * height) + kDetectorScratchBytes;
}

// The first N bytes are the arena, the rest candidate nodes; 0 unless the buffer holds N + 14336.
bool attach_work(void* work, int32_t workSize, int64_t arenaBytes, qmien::WorkArena& arena, qmien::FacePool& pool) {
    if (work == nullptr || workSize <= 0 || workSize < arenaBytes + kCandidateNodeBytes) return false;
    auto* bytes = static_cast<uint8_t*>(work);
    arena.Attach(bytes, arenaBytes);
    // The pool receives everything behind the arena, so a buffer larger than required gives it
    // more bytes for nodes.
    pool.Build(bytes + arenaBytes, workSize - arenaBytes);
    return true;
}

int32_t overhang_pixels(int32_t window, float fraction) {
    const float v = static_cast<float>(window) * fraction;
    // NaN fails the comparison with itself and becomes 0, since converting it to an integer is
    // undefined. A window of 24 with fraction 0.3 gives 7.2, cut to 7; 40 with 0.5 gives 20,
    // limited to 10.
    return v == v ? static_cast<int32_t>(std::clamp(v, 0.0f, 10.0f)) : 0;
}

// Copies in list order and returns the number written; faces beyond maxCount are dropped from the
// tail.
int32_t write_faces(const qmien::FaceList& list, qMienFaceRecord* out, int32_t maxCount) {
    int32_t n = 0;
    for (const qmien::FaceNode* node = list.head; node && n < maxCount; node = node->next, ++n) {
        const qmien::FaceCandidate& c = node->c;
        out[n] = {c.x, c.y, c.w, c.h, c.angle1, c.angle2, c.angle3, c.weight};
    }
    return n;
}

// Results of the parts and landmark fitters as the boundary reports them.
qMienResult fitter_result(int32_t rc) {
    switch (rc) {
        case 0: return kMienSuccess;
        case -6: return kMienOutOfRange;
        case -4: return kMienBadDictionary;
        case -2:
        case -1: return kMienWorkBufferError;
        default: return kMienBadArgument;
    }
}

// Phrased as a negated refusal, so NaN passes here as well; 0 and 2 are both in range.
bool box_in_range(float width, float height) { return !(width < 0 || width > 2 || height < 0 || height > 2); }

// Start (face given) and track (previous landmark array given) share their checks and the fit.
qMienResult sdm_call(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* dictionary,
                     int32_t mode, const qMienFaceRecord* face, const qMienLandmarkRecord* previous,
                     qMienLandmarkRecord* out, void* work, int32_t workSize) {
    // The mode is checked only for a start. When tracking, 2 means mirrored and other values mean
    // not mirrored.
    if (!image_ok(image, width, height, stride) || (face == nullptr && previous == nullptr) || out == nullptr ||
        (face != nullptr && mode != 1 && mode != 2)) {
        return kMienBadArgument;
    }
    qmien::SdmDictionary d;
    if (qmien::RelocateSdmDictionary(dictionary, &d) != kMienSuccess) return kMienBadDictionary;
    const int64_t arena_bytes = qmien::SdmArenaBytes(d.points);
    const int64_t scratch_bytes = int64_t{sizeof(qMienLandmarkRecord)} * d.points;
    if (work == nullptr || workSize <= 0 || workSize < arena_bytes + scratch_bytes) return kMienWorkBufferError;
    const bool mirrored = mode == 2;
    if (mirrored && d.points != 68) return kMienBadDictionary;  // the mirror pairs 68 points
    qmien::SdmBox box;
    // These values serve a start; tracking replaces them with the shift and ratio of the previous
    // result and a smaller margin.
    float shift = 0, ratio = 1, margin = 0.5f;
    if (face != nullptr) {
        if (!box_in_range(face->width, face->height)) return kMienOutOfRange;
        box = qmien::StartBox(*face, width, height);
    } else {
        // previous must be an array filled by an earlier start or track call, since the tracking
        // state sits behind its room for 70 points, even when the dictionary has fewer.
        const qmien::SdmState s = qmien::ReadSdmState(previous);
        // A state without an extent names no box to fit in.
        if (!(s.extentX > 0 && s.extentY > 0 && std::isfinite(s.extentX) && std::isfinite(s.extentY))) {
            return kMienBadArgument;
        }
        box = qmien::TrackBox(s, width, height);
        shift = s.shift;
        ratio = s.ratio;
        margin = 0.3f;
    }
    qmien::WorkArena arena;
    // The arena begins behind room for one landmark record per point, so both parts count towards
    // the size that SdmWorkSize reports.
    arena.Attach(static_cast<uint8_t*>(work) + scratch_bytes, arena_bytes);
    return fitter_result(qmien::FitLandmarks({image, width, height, stride}, d, arena, box, margin, shift, ratio,
                                             mirrored, out));
}

// A size that int32 cannot hold becomes 0, the same value the size functions return for bad input.
int32_t fitting_size(int64_t bytes) { return bytes > INT32_MAX || bytes < 0 ? 0 : static_cast<int32_t>(bytes); }

}  // namespace

namespace qmien {

// Sizing needs the relocated body, so the first call may already write to the dictionary block,
// which must be writable. The result covers the arena and the part nodes that qMienPartsAlign asks
// for.
int32_t PartsAlignWorkSize(int32_t width, int32_t height, void* partsDictionary) {
    uint8_t* body = nullptr;
    if (width < 1 || height < 1 || RelocatePartsDictionary(partsDictionary, &body) != kMienSuccess) return 0;
    return fitting_size(PartsArenaBytes(width, height, body) + kPartNodeBytes);
}

int32_t SdmWorkSize(void* sdmDictionary) {
    SdmDictionary d;
    if (RelocateSdmDictionary(sdmDictionary, &d) != kMienSuccess) return 0;
    return fitting_size(SdmArenaBytes(d.points) + int64_t{sizeof(qMienLandmarkRecord)} * d.points);
}

}  // namespace qmien

extern "C" {

qMienResult qMienInitDetectionParam(qMienDetectionParam* p) {
    if (p == nullptr) return kMienBadArgument;
    *p = {};
    p->mode = 2;
    // param_ok accepts mode 2 only with a size of 56, so the structure must keep that size. A
    // caller who switches to mode 1 must set the size to 52. Fields not assigned here stay zero.
    p->size = sizeof(qMienDetectionParam);
    p->startScale = 1.0f;
    p->scaleStep = std::bit_cast<float>(0x3F574BC7u);  // 0.841
    p->minScale = 0;
    p->columnStep = 2;
    p->rowStep = 2;
    p->confidenceThreshold = 0.3f;
    p->mergeMode = 1;
    return kMienSuccess;
}

int32_t qMienGetDetectionWorkSize(int32_t width, int32_t height, int32_t stride, void* faceDictionary) {
    if (width < 1 || height < 1 || stride < 1 || stride < width) return 0;
    uint8_t* body = nullptr;
    if (qmien::RelocateFaceDictionary(faceDictionary, &body) != kMienSuccess) return 0;
    const qmien::FaceDictionaryHead head = qmien::ReadFaceDictionaryHead(body);
    // Summed in 64 bits, so a large stride times height does not wrap before fitting_size turns an
    // oversized result into 0.
    const int64_t bytes = StripBytes(width, height, head.windowWidth, head.wide) +
                          Align16(int64_t{stride} * height) + kDetectorScratchBytes + kCandidateNodeBytes;
    return fitting_size(bytes);
}

qMienResult qMienDetectionEx(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* faceDictionary,
                             const qMienDetectionParam* param, qMienFaceRecord* facesOut, int32_t maxCount,
                             int32_t* outCount, void* work, int32_t workSize) {
    if (!image_ok(image, width, height, stride) || !param_ok(param, width, height) || facesOut == nullptr ||
        maxCount <= 0 || outCount == nullptr) {
        return kMienBadArgument;
    }
    uint8_t* body = nullptr;
    if (qmien::RelocateFaceDictionary(faceDictionary, &body) != kMienSuccess) return kMienBadDictionary;
    const qmien::FaceDictionaryHead head = qmien::ReadFaceDictionaryHead(body);
    qmien::WorkArena arena;
    qmien::FacePool pool;
    if (!attach_work(work, workSize, detector_arena_bytes(width, height, stride, head), arena, pool)) {
        return kMienWorkBufferError;
    }
    qmien::DetectorSettings s;
    s.startScale = param->startScale;
    s.scaleStep = param->scaleStep;
    s.minScale = param->minScale;
    s.firstColumn = param->firstColumn;
    s.firstRow = param->firstRow;
    s.columnStep = param->columnStep;
    s.rowStep = param->rowStep;
    s.horizontalOverhang = overhang_pixels(head.windowWidth, param->horizontalOverhang);
    s.verticalOverhang = overhang_pixels(head.windowHeight, param->verticalOverhang);
    s.threshold = param->confidenceThreshold;
    // Maps the public merge modes 0, 1 and 2 to the detector's kinds 2, 3 and 1; the default mode
    // 1 thus selects kind 3.
    static constexpr int32_t kMergeKinds[3] = {2, 3, 1};
    s.mergeKind = kMergeKinds[param->mergeMode];

    qmien::PyramidFaceDetector detector(body, arena, pool, s);
    qmien::FaceList faces;
    const qmien::ImageView view{image, width, height, stride};
    const bool limited = param->mode == 2 && param->stopAtCount == 1;
    // 256 is also the number of 56-byte nodes in the smallest pool that attach_work accepts.
    if (limited) maxCount = std::min(maxCount, 256);
    // The full search is not told maxCount; its surplus faces are cut when the list is written.
    // The limited search receives the count itself.
    const int32_t rc = limited ? detector.CountLimitedSearch(view, maxCount, faces) : detector.FullSearch(view, faces);
    if (rc != 0) return kMienWorkBufferError;
    *outCount = write_faces(faces, facesOut, maxCount);
    return kMienSuccess;
}

qMienResult qMienDetectionLocal(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                                void* faceDictionary, float scaleStep, float xExpand, float yExpand, int32_t xStep,
                                int32_t yStep, float threshold, const qMienFaceRecord* facesIn, int32_t countIn,
                                qMienFaceRecord* facesOut, int32_t maxCount, int32_t* outCount, void* work,
                                int32_t workSize) {
    if (!image_ok(image, width, height, stride) || scaleStep < 0 || scaleStep >= 1 || xExpand < 1 || yExpand < 1 ||
        outside(xStep, 1, width) || outside(yStep, 1, height) || outside(threshold, 0.0f, 1.0f) ||
        facesIn == nullptr || countIn <= 0 || facesOut == nullptr || maxCount <= 0 || outCount == nullptr) {
        return kMienBadArgument;
    }
    uint8_t* body = nullptr;
    if (qmien::RelocateFaceDictionary(faceDictionary, &body) != kMienSuccess) return kMienBadDictionary;
    const qmien::FaceDictionaryHead head = qmien::ReadFaceDictionaryHead(body);
    qmien::WorkArena arena;
    qmien::FacePool pool;
    if (!attach_work(work, workSize, detector_arena_bytes(width, height, stride, head), arena, pool)) {
        return kMienWorkBufferError;
    }
    qmien::DetectorSettings s;
    s.scaleStep = scaleStep;
    s.expandX = xExpand;
    s.expandY = yExpand;
    s.columnStep = xStep;
    s.rowStep = yStep;
    s.threshold = std::clamp(threshold, 0.0f, 1.0f);
    qmien::PyramidFaceDetector detector(body, arena, pool, s);
    qmien::FaceList seeds, faces;
    for (int32_t i = 0; i < countIn; ++i) {
        const qMienFaceRecord& f = facesIn[i];
        // Seeds take nodes from the same pool that the detector was given. If one cannot be added,
        // the rest are left out and the search runs with those already in the list.
        if (!seeds.PushBack(pool, {f.x, f.y, f.width, f.height, 0, 0, 0, f.angle1, f.angle2, f.angle3, 0})) break;
    }
    detector.LocalSearch({image, width, height, stride}, seeds, faces);
    *outCount = write_faces(faces, facesOut, maxCount);
    return kMienSuccess;
}

qMienResult qMienPartsAlign(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* partsDictionary,
                            void* checkDictionary, int32_t minPatchX, int32_t minPatchY, const qMienFaceRecord* face,
                            qMienPartRecord* partsOut, int32_t partsCapacity, int32_t* partsCount, void* work,
                            int32_t workSize) {
    // Four records are the least accepted because results are stored by part id, not in the order
    // found.
    if (!image_ok(image, width, height, stride) || outside(minPatchX, 1, width) || outside(minPatchY, 1, height) ||
        face == nullptr || partsOut == nullptr || partsCapacity < 4 || partsCount == nullptr) {
        return kMienBadArgument;
    }
    uint8_t* parts_body = nullptr;
    uint8_t* check_body = nullptr;
    // The check dictionary is optional; without one, check_body stays null and is handed on as
    // such.
    if (qmien::RelocatePartsDictionary(partsDictionary, &parts_body) != kMienSuccess ||
        (checkDictionary != nullptr && qmien::RelocateCheckDictionary(checkDictionary, &check_body) != kMienSuccess)) {
        return kMienBadDictionary;
    }
    const int64_t arena_bytes = qmien::PartsArenaBytes(width, height, parts_body);
    if (work == nullptr || workSize <= 0 || workSize < arena_bytes + kPartNodeBytes) return kMienWorkBufferError;
    if (!box_in_range(face->width, face->height)) return kMienOutOfRange;
    auto* bytes = static_cast<uint8_t*>(work);
    qmien::FacePool pool;
    // The nodes come first here and the arena second, the reverse of attach_work.
    pool.Build(bytes, kPartNodeBytes);
    qmien::WorkArena arena;
    arena.Attach(bytes + kPartNodeBytes, arena_bytes);
    qmien::PartsOutput found;
    if (const int32_t rc = qmien::AlignParts({image, width, height, stride}, parts_body, check_body, arena, pool,
                                             *face, found);
        rc != 0) {
        return fitter_result(rc);
    }
    // Clears the whole capacity, so a part that was not found keeps id 0, which
    // qMienEstimateFaceFrame skips. On an earlier failure the caller's array is untouched.
    std::fill(partsOut, partsOut + partsCapacity, qMienPartRecord{});
    int32_t writes = 0;
    for (int32_t i = 0; i < found.count; ++i) {
        const qmien::PartPoint& p = found.items[i];
        const int32_t id = qmien::PartIdOfLetter(p.letter);
        if (id == 0) continue;
        partsOut[id - 1] = {id, p.x, p.y, p.value};
        // Counts writes, not distinct parts: a second find with the same id overwrites the record
        // and is counted again.
        ++writes;
    }
    *partsCount = writes;
    return kMienSuccess;
}

qMienResult qMienEstimateFaceFrame(int32_t width, int32_t height, const float* face, const qMienPartRecord* parts,
                                   int32_t count, float* anglesOut, float* frameOut) {
    if (width <= 0 || height <= 0 || face == nullptr || parts == nullptr || anglesOut == nullptr || frameOut == nullptr) {
        return kMienBadArgument;
    }
    const float fx = face[0], fy = face[1], fw = face[2], fh = face[3];
    if (fw < 0 || fw > 2 || fh < 0 || fh > 2) return kMienOutOfRange;
    if (count <= 0) return kMienNotEnoughParts;
    PixelPoint p[4];
    bool present[4] = {};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (int32_t i = 0; i < count; ++i) {
        const qMienPartRecord& part = parts[i];
        if (part.id == 0) continue;
        // Tested before the id range, so a far-off point fails the call even if its id is above 4
        // and would be ignored.
        if (part.x < -0.5f || part.x > 1.5f || part.y < -0.5f || part.y > 1.5f) return kMienOutOfRange;
        if (part.id < 1 || part.id > 4) continue;
        // Part positions are fractions of the face box, and the box is in fractions of the image.
        // With fx 0.25, fw 0.5 and a width of 640, x = 0.5 lands at (0.25 + 0.25) * 640 = 320
        // pixels.
        p[part.id - 1] = {(fw * part.x + fx) * w, (fh * part.y + fy) * h};  // a later duplicate wins
        present[part.id - 1] = true;
    }
    for (bool b : present) {
        if (!b) return kMienNotEnoughParts;
    }

    // Roll from the eye line (never steeper than a one-pixel run), then the face upright.
    float dx = p[1].x - p[0].x;
    // A run shorter than one pixel is widened to one with its sign kept, and 0 counts as positive.
    // Eyes 10 pixels apart vertically with no run give atan2(10, 1), about 84 degrees.
    if (dx > -1 && dx < 1) dx = dx < 0 ? -1.0f : 1.0f;
    const float roll = std::atan2(p[1].y - p[0].y, dx);
    const float c = std::cos(roll), s = std::sin(roll);
    PixelPoint r[4];
    // Turns the points by -roll about the image origin, which levels the eye line unless the run
    // was widened above.
    for (int i = 0; i < 4; ++i) r[i] = {c * p[i].x + s * p[i].y, c * p[i].y - s * p[i].x};

    // A four-point face model: eyes 61 units apart, nose and mouth below their midpoint.
    const float g = (r[0].y + r[1].y) / 2;
    // Solves two equations for the vertical scale and tilt: nose drop = 34 vx - 38 vy, mouth drop
    // = 68 vx - 13 vy. The determinant is 38 * 68 - 13 * 34 = 2142, and the factors are 68, 34, 13
    // and 38 divided by it.
    const float vy = -(r[2].y - g) * 0.031746034f + (r[3].y - g) * 0.015873017f;
    const float vx = -(r[2].y - g) * 0.0060690944f + (r[3].y - g) * 0.01774043f;
    const float phi = std::atan2(vy, vx);
    const float pitch = -phi;
    const float hc = std::cos(phi), l = -std::sin(phi);
    const float rr = 34 * l - 38 * hc, q = 68 * l - 13 * hc;
    // t is not 0 for finite input: rr and q vanish together only if l and hc are both 0, and those
    // are the negated sine and the cosine of one angle. 1860.5 is 2 * 30.5 squared, the sum over
    // both eyes.
    const float t = rr * rr + q * q, v = 1860.5f * t;
    const float m = (r[0].x + r[1].x) / 2;
    const float ny = (1860.5f / v) * (rr * (r[2].x - m) + q * (r[3].x - m));
    // Reduces to the eye distance divided by 61: eyes 122 pixels apart give 2 pixels per model
    // unit.
    const float nx = (t / v) * (30.5f * (r[1].x - m) - 30.5f * (r[0].x - m));
    const float yaw = std::atan2(ny, nx);
    // Averages the horizontal and the vertical estimate of pixels per model unit.
    const float scale = (std::hypot(ny, nx) + std::hypot(vy, vx)) / 2;

    const float side = 169 * scale;
    // Half of the 169-unit side centres the square on the eyes, whose line lies 66.05 units below
    // the top edge. At scale 2 the side is 338 pixels and the top 132.1 pixels above the eyes.
    const float left = (r[0].x + r[1].x) / 2 - 84.5f * scale, top = (r[0].y + r[1].y) / 2 - 66.05f * scale;
    const PixelPoint corners[4] = {{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}};
    for (int i = 0; i < 4; ++i) {
        // Turns the corners back by +roll and divides by the image size. frameOut takes eight
        // floats, four x and then four y, starting top left and going on to top right; values
        // outside 0 to 1 are kept.
        frameOut[i] = (corners[i].x * c - corners[i].y * s) / w;
        frameOut[4 + i] = (corners[i].y * c + corners[i].x * s) / h;
    }
    const qmien::Angles a = qmien::EulerConvert(roll, 1.3324f * pitch, 1.0643f * yaw);
    anglesOut[0] = a.a1;
    anglesOut[1] = a.a2;
    anglesOut[2] = a.a3;
    return kMienSuccess;
}

qMienResult qMienStartSdmTracking(const uint8_t* image, int32_t width, int32_t height, int32_t stride,
                                  void* sdmDictionary, int32_t mode, const qMienFaceRecord* face,
                                  qMienLandmarkRecord* landmarksOut, void* work, int32_t workSize) {
    // sdm_call tells a start from tracking by which of the two pointers is set, so both entry
    // points pass exactly one.
    if (face == nullptr) return kMienBadArgument;
    return sdm_call(image, width, height, stride, sdmDictionary, mode, face, nullptr, landmarksOut, work, workSize);
}

qMienResult qMienTrackSdm(const uint8_t* image, int32_t width, int32_t height, int32_t stride, void* sdmDictionary,
                          int32_t mode, const qMienLandmarkRecord* previous, qMienLandmarkRecord* landmarksOut,
                          void* work, int32_t workSize) {
    if (previous == nullptr) return kMienBadArgument;
    return sdm_call(image, width, height, stride, sdmDictionary, mode, nullptr, previous, landmarksOut, work,
                    workSize);
}

}  // extern "C"
