#pragma once
// Plain records that cross the face-vision interface. Every field is 32 bits wide; the field
// order is part of the interface (rectangles put both x bounds first, objects the class first).
#include <cstddef>
#include <cstdint>

namespace qLumo {

struct _QLumoRect {
    float xmin = 0, xmax = 0, ymin = 0, ymax = 0;
};

// Top-left corner and size in pixels; angle is the in-plane rotation about the box centre.
struct _QLumoFaceBox {
    float x = 0, y = 0, width = 0, height = 0, angle = 0;
    uint32_t extra0 = 0, extra1 = 0;  // never interpreted, carried along by the landmark crop
};

struct _QLumoPart {
    float x = 0, y = 0, score = 0;
    int32_t flag = 0;  // 0 from the landmark detector, 1 from the landmark-and-attribute detector
};

struct _QLumoObject {
    _QLumoRect rect;
    int32_t classId = 0;
    float score = 0;
};

struct _QLumoENMParts {
    float rightEyeX = 0, rightEyeY = 0, leftEyeX = 0, leftEyeY = 0;
    float noseX = 0, noseY = 0, mouthX = 0, mouthY = 0;
};

struct _QLumoVersionInfo {
    int32_t major = 0, minor = 0;
    int32_t kind = 0;  // 1 object detector, 2 parts detector
    int32_t reserved = 0;
};

static_assert(sizeof(_QLumoRect) == 16 && offsetof(_QLumoRect, xmax) == 4 && offsetof(_QLumoRect, ymin) == 8);
static_assert(sizeof(_QLumoFaceBox) == 28 && offsetof(_QLumoFaceBox, angle) == 16 &&
              offsetof(_QLumoFaceBox, extra1) == 24);
static_assert(sizeof(_QLumoPart) == 16 && offsetof(_QLumoPart, flag) == 12);
static_assert(sizeof(_QLumoObject) == 24 && offsetof(_QLumoObject, classId) == 16 &&
              offsetof(_QLumoObject, score) == 20);
static_assert(sizeof(_QLumoENMParts) == 32 && offsetof(_QLumoENMParts, noseX) == 16);
static_assert(sizeof(_QLumoVersionInfo) == 16 && offsetof(_QLumoVersionInfo, kind) == 8);

}  // namespace qLumo
