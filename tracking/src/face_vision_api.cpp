/*
 * Passes the calls of FaceVisionApi on to the qLumo library and hands back its handles, result
 * codes and output vectors unchanged. Trackers get the one shared forwarder from QLumoFaceVision;
 * what differs between them lives behind the handles they pass in.
 */
#include "face_vision_api.hpp"

namespace morvd::xr {
namespace {

// Has no data members and takes no lock, so one object can serve many trackers, and calls from
// several threads rely on the library's own rules.
class QLumoForwarder final : public FaceVisionApi {
public:
    void* CreateSod() override { return qLumo::CreateSodTVM(); }
    void* CreateDan() override { return qLumo::CreateDanTVM(); }
    void* CreateDanAttr() override { return qLumo::CreateDanAttrTVM(); }
    void Dispose(void** handle) override { qLumo::DisposeSodTVM(handle); }
    // The library takes a pointer; the reference in the interface means that a context must always
    // be given.
    qLumo::qLumoResult Initialize(void* handle, const qLumo::QLumoContextTVM& context) override {
        return qLumo::Initialize(handle, &context);
    }
    qLumo::qLumoResult Finalize(void* handle) override { return qLumo::Finalize(handle); }
    qLumo::qLumoResult DetectObject(void* handle, const std::uint8_t* image, int width, int height, int stride,
                                    qLumo::qLumoImageType type, std::vector<qLumo::_QLumoObject>& objects) override {
        // Width, height and stride are neighbouring ints, so a swapped pair would still compile;
        // keep the order in step with the interface.
        return qLumo::DetectObject(handle, image, width, height, stride, type, objects);
    }
    qLumo::qLumoResult DetectInstanceParts(void* handle, const std::uint8_t* image, int width, int height, int stride,
                                           qLumo::qLumoImageType type, const qLumo::_QLumoFaceBox& face,
                                           std::vector<qLumo::_QLumoPart>& parts) override {
        return qLumo::DetectInstanceParts(handle, image, width, height, stride, type, face, parts);
    }
    qLumo::qLumoResult DetectInstancePartsAttribute(void* handle, const std::uint8_t* image, int width, int height,
                                                    int stride, qLumo::qLumoImageType type,
                                                    const qLumo::_QLumoFaceBox& face,
                                                    std::vector<qLumo::_QLumoPart>& parts, IntAttributes& ints,
                                                    FloatAttributes& floats) override {
        return qLumo::DetectInstancePartsAttribute(handle, image, width, height, stride, type, face, parts, ints,
                                                   floats);
    }
};

}  // namespace

// The first call creates the forwarder, once even when several threads arrive together. The
// reference stays valid until the process ends.
FaceVisionApi& QLumoFaceVision() {
    // Never destroyed: trackers that a node tears down during exit still finalize through it.
    static QLumoForwarder* const forwarder = new QLumoForwarder;
    return *forwarder;
}

}  // namespace morvd::xr
