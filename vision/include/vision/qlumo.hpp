#pragma once
// The face-vision interface: create a detector, initialise it from a QLumoContextTVM that names
// an embedded model and its kernel library, run it on 8-bit images, tune it, finalise and dispose
// of it. Handles are used by one thread at a time; the context outlives the initialisation.
// Finalise an initialised handle before disposing of it.
#include "vision/qlumo_params.hpp"
#include "vision/qlumo_records.hpp"
#include "vision/qlumo_types.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qLumo {

// Null when the detector cannot be allocated.
void* CreateSodTVM();      // face boxes (object detector, "detnet")
void* CreateDanTVM();      // 70 landmarks (parts detector, "lmknet-c" .. "lmknet-f")
void* CreateDanAttrTVM();  // landmarks and attributes (multitask parts detector, "lmknet-a", "lmknet-b")
// Destroy the detector if *handle is not null, then null *handle. The three are interchangeable.
void DisposeSodTVM(void** handle);
void DisposeDanTVM(void** handle);
void DisposeDanAttrTVM(void** handle);

// 11 when already initialised. A failure leaves the handle uninitialised and ready for another try;
// errors the network runtime raises become 5.
qLumoResult Initialize(void* handle, const QLumoContext* context);
// 10 when not initialised; on any other failure the handle stays initialised.
qLumoResult Finalize(void* handle);

QLumoParams GetParams(void* handle);
qLumoResult SetParams(void* handle, const QLumoParams& params);
// "numclass" for the face detector, "keypoints" for the landmark detector.
const QLumoParams& GetProperty(void* handle);
const _QLumoVersionInfo& GetVersion(void* handle);

// Images: `image` is the first byte of the top row, `stride` the bytes between row starts (at
// least a packed row, else 8); 4 for a null image, 13 for a pixel layout the model cannot take.

// Object detectors only. Appends to `objects`.
qLumoResult DetectObject(void* handle, const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                         std::vector<_QLumoObject>& objects);
// Parts detectors only.
qLumoResult DetectInstanceParts(void* handle, const uint8_t* image, int width, int height, int stride,
                                qLumoImageType type, const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts);
// Handles from CreateDanAttrTVM only. Appends to the attribute vectors.
qLumoResult DetectInstancePartsAttribute(void* handle, const uint8_t* image, int width, int height, int stride,
                                         qLumoImageType type, const _QLumoFaceBox& face,
                                         std::vector<_QLumoPart>& parts,
                                         std::vector<std::pair<std::string, int>>& intAttributes,
                                         std::vector<std::pair<std::string, float>>& floatAttributes);
// 1 until a landmark detection of this handle has succeeded.
qLumoResult ConvertToEyeNoseMouse(void* handle, const std::vector<_QLumoPart>& parts, _QLumoENMParts& out);

// x, y = the minimum corner, sizes = the differences (negative for reversed bounds), angle 0.
_QLumoFaceBox ConvertRect2FaceBox(const _QLumoRect& rect);

}  // namespace qLumo
