/*
 * Defines an abstract set of calls built around opaque handles: a Create call returns one, and the
 * remaining calls take it as their first argument. Detection gives a result code and fills vectors
 * that the caller owns.
 */
#pragma once
// The face-vision calls the trackers make, behind one interface so that a tracker can be run
// on designed detector outputs. QLumoFaceVision() forwards to the library.
#include <vision/qlumo.hpp>

#include <string>
#include <utility>
#include <vector>

namespace morvd::xr {

using FloatAttributes = std::vector<std::pair<std::string, float>>;
using IntAttributes = std::vector<std::pair<std::string, int>>;

// Handles are plain void pointers, so the compiler cannot tell one kind from another; the caller
// must remember which Create call made each. An implementation has to override every pure call
// before it can be instantiated.
class FaceVisionApi {
public:
    virtual ~FaceVisionApi() = default;
    virtual void* CreateSod() = 0;
    virtual void* CreateDan() = 0;
    virtual void* CreateDanAttr() = 0;
    // Takes the address of the handle, unlike Finalize, so an implementation is able to reset the
    // caller's pointer.
    virtual void Dispose(void** handle) = 0;
    virtual qLumo::qLumoResult Initialize(void* handle, const qLumo::QLumoContextTVM& context) = 0;
    virtual qLumo::qLumoResult Finalize(void* handle) = 0;
    virtual qLumo::qLumoResult DetectObject(void* handle, const std::uint8_t* image, int width, int height, int stride,
                                            qLumo::qLumoImageType type, std::vector<qLumo::_QLumoObject>& objects) = 0;
    // Works within a given face box, such as the one get_tracking_roi builds.
    virtual qLumo::qLumoResult DetectInstanceParts(void* handle, const std::uint8_t* image, int width, int height,
                                                   int stride, qLumo::qLumoImageType type,
                                                   const qLumo::_QLumoFaceBox& face,
                                                   std::vector<qLumo::_QLumoPart>& parts) = 0;
    // Attributes arrive as name and value pairs in plain vectors, so finding one takes a search by
    // name.
    virtual qLumo::qLumoResult DetectInstancePartsAttribute(void* handle, const std::uint8_t* image, int width,
                                                            int height, int stride, qLumo::qLumoImageType type,
                                                            const qLumo::_QLumoFaceBox& face,
                                                            std::vector<qLumo::_QLumoPart>& parts,
                                                            IntAttributes& intAttributes,
                                                            FloatAttributes& floatAttributes) = 0;
};

FaceVisionApi& QLumoFaceVision();

}  // namespace morvd::xr
