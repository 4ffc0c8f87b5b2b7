// Entry points of the classic face engine: argument checks, work sizes and the face frame.
#include "qmien_dictionary.hpp"
#include "qmien_geometry.hpp"
#include "vision/qmien.hpp"

#include <bit>
#include <cmath>

namespace {

constexpr int64_t align16(int64_t v) { return (v + 15) / 16 * 16; }

// Bytes of the window scanner's strip for an image of width x height.
int64_t strip_bytes(int64_t width, int64_t height, int64_t window_width, bool wide) {
    return wide ? align16(4 * ((height + 19) * window_width + width) + 80)
                : align16((height + 19) * window_width + width + 20);
}

constexpr int64_t kDetectorScratchBytes = 10240;
constexpr int64_t kCandidateNodeBytes = 14336;  // 256 nodes of 56 bytes

struct PixelPoint {
    float x, y;
};

}  // namespace

extern "C" {

qMienResult qMienInitDetectionParam(qMienDetectionParam* p) {
    if (p == nullptr) return kMienBadArgument;
    *p = {};
    p->mode = 2;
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
    const int64_t bytes = strip_bytes(width, height, head.windowWidth, head.wide) +
                          align16(int64_t{stride} * height) + kDetectorScratchBytes + kCandidateNodeBytes;
    return bytes > INT32_MAX || bytes < 0 ? 0 : static_cast<int32_t>(bytes);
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
        if (part.x < -0.5f || part.x > 1.5f || part.y < -0.5f || part.y > 1.5f) return kMienOutOfRange;
        if (part.id < 1 || part.id > 4) continue;
        p[part.id - 1] = {(fw * part.x + fx) * w, (fh * part.y + fy) * h};  // a later duplicate wins
        present[part.id - 1] = true;
    }
    for (bool b : present) {
        if (!b) return kMienNotEnoughParts;
    }

    // Roll from the eye line (never steeper than a one-pixel run), then the face upright.
    float dx = p[1].x - p[0].x;
    if (dx > -1 && dx < 1) dx = dx < 0 ? -1.0f : 1.0f;
    const float roll = std::atan2(p[1].y - p[0].y, dx);
    const float c = std::cos(roll), s = std::sin(roll);
    PixelPoint r[4];
    for (int i = 0; i < 4; ++i) r[i] = {c * p[i].x + s * p[i].y, c * p[i].y - s * p[i].x};

    // A four-point face model: eyes 61 units apart, nose and mouth below their midpoint.
    const float g = (r[0].y + r[1].y) / 2;
    const float vy = -(r[2].y - g) * 0.031746034f + (r[3].y - g) * 0.015873017f;
    const float vx = -(r[2].y - g) * 0.0060690944f + (r[3].y - g) * 0.01774043f;
    const float phi = std::atan2(vy, vx);
    const float pitch = -phi;
    const float hc = std::cos(phi), l = -std::sin(phi);
    const float rr = 34 * l - 38 * hc, q = 68 * l - 13 * hc;
    const float t = rr * rr + q * q, v = 1860.5f * t;
    const float m = (r[0].x + r[1].x) / 2;
    const float ny = (1860.5f / v) * (rr * (r[2].x - m) + q * (r[3].x - m));
    const float nx = (t / v) * (30.5f * (r[1].x - m) - 30.5f * (r[0].x - m));
    const float yaw = std::atan2(ny, nx);
    const float scale = (std::hypot(ny, nx) + std::hypot(vy, vx)) / 2;

    const float side = 169 * scale;
    const float left = (r[0].x + r[1].x) / 2 - 84.5f * scale, top = (r[0].y + r[1].y) / 2 - 66.05f * scale;
    const PixelPoint corners[4] = {{left, top}, {left + side, top}, {left + side, top + side}, {left, top + side}};
    for (int i = 0; i < 4; ++i) {
        frameOut[i] = (corners[i].x * c - corners[i].y * s) / w;
        frameOut[4 + i] = (corners[i].y * c + corners[i].x * s) / h;
    }
    const qmien::Angles a = qmien::EulerConvert(roll, 1.3324f * pitch, 1.0643f * yaw);
    anglesOut[0] = a.a1;
    anglesOut[1] = a.a2;
    anglesOut[2] = a.a3;
    return kMienSuccess;
}

}  // extern "C"
