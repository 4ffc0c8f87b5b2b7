// The exported functions: initialisation bookkeeping and dispatch to the detector's operations.
#include "vision/qlumo.hpp"

#include "dan.hpp"
#include "dan_attr.hpp"
#include "sod.hpp"

#include <exception>
#include <new>

namespace qLumo {
namespace {

// The cast is valid only because create stores a QLumoBase pointer in the handle. Handles are not
// checked for null here, so the exported calls below need a live one from a Create function.
QLumoBase* base(void* handle) { return static_cast<QLumoBase*>(handle); }

template <typename Detector>
void* create() {
    // A detector with several base classes can have its QLumoBase part at another address, so the
    // conversion must come before the pointer becomes void*. A failed allocation gives a null
    // handle.
    return static_cast<QLumoBase*>(new (std::nothrow) Detector());
}

void dispose(void** handle) {
    if (handle == nullptr) return;
    // The caller's handle is cleared afterwards, so disposing of it a second time deletes null,
    // which does nothing.
    delete base(*handle);
    *handle = nullptr;
}

// Errors the network runtime raises inside a network step are reported as a runtime failure.
template <typename Step>
qLumoResult guarded(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    } catch (const std::exception&) {
        return kRuntimeError;
    }
}

// A detector finalises itself when its initialisation fails with a code; after a raised error
// it is finalised here, so the handle can be initialised again.
qLumoResult initialize_detector(QLumoBase& d, const QLumoContext* context) {
    const qLumoResult rc = guarded([&] { return d.Initialize(context); });
    // Only the code is tested, so a detector that returns one of these two codes itself is
    // finalised here as well; its Finalize must tolerate a repeated call.
    if (rc == kRuntimeError || rc == kOutOfMemory) d.Finalize();
    return rc;
}

}  // namespace

void* CreateSodTVM() { return create<SodTVM>(); }
void* CreateDanTVM() { return create<DanTVM>(); }
void* CreateDanAttrTVM() { return create<DanAttrTVM>(); }
void DisposeSodTVM(void** handle) { dispose(handle); }
void DisposeDanTVM(void** handle) { dispose(handle); }
void DisposeDanAttrTVM(void** handle) { dispose(handle); }

qLumoResult Initialize(void* handle, const QLumoContext* context) {
    QLumoBase* d = base(handle);
    if (d->initialized) return kAlreadyInitialized;
    const qLumoResult rc = initialize_detector(*d, context);
    // Set only on success. The detection calls below test this flag before touching the detector,
    // and a failed attempt leaves the handle open for another.
    if (rc == kSuccess) d->initialized = true;
    return rc;
}

qLumoResult Finalize(void* handle) {
    QLumoBase* d = base(handle);
    if (!d->initialized) return kNotInitialized;
    const qLumoResult rc = d->Finalize();
    // If finalising fails the flag stays set, so Finalize can be called again while Initialize is
    // still refused.
    if (rc == kSuccess) d->initialized = false;
    return rc;
}

// Parameters can be read and set before Initialize, as none of these three calls tests the flag.
QLumoParams GetParams(void* handle) { return base(handle)->GetParams(); }
qLumoResult SetParams(void* handle, const QLumoParams& params) { return base(handle)->SetParams(params); }
const QLumoParams& GetProperty(void* handle) { return base(handle)->properties; }

const _QLumoVersionInfo& GetVersion(void* handle) {
    QLumoBase* d = base(handle);
    // The defaults go in first so that the detector's UpdateVersionInfo can replace them. The
    // returned reference points into the detector and ends with it.
    d->versionInfo.major = 1;
    d->versionInfo.minor = 0;
    d->UpdateVersionInfo();
    return d->versionInfo;
}

qLumoResult DetectObject(void* handle, const uint8_t* image, int width, int height, int stride, qLumoImageType type,
                         std::vector<_QLumoObject>& objects) {
    // The downcast is unchecked: the handle must belong to an object detector. The same holds for
    // the kind of detector each call below casts to.
    auto* d = static_cast<QLumoObjectDetectorBase*>(base(handle));
    if (!d->initialized) return kNotInitialized;
    return guarded([&] { return d->DetectObject(image, width, height, stride, type, objects); });
}

qLumoResult DetectInstanceParts(void* handle, const uint8_t* image, int width, int height, int stride,
                                qLumoImageType type, const _QLumoFaceBox& face, std::vector<_QLumoPart>& parts) {
    auto* d = static_cast<QLumoInstancePartsDetectorBase*>(base(handle));
    if (!d->initialized) return kNotInitialized;
    return guarded([&] { return d->DetectInstanceParts(image, width, height, stride, type, face, parts); });
}

qLumoResult DetectInstancePartsAttribute(void* handle, const uint8_t* image, int width, int height, int stride,
                                         qLumoImageType type, const _QLumoFaceBox& face,
                                         std::vector<_QLumoPart>& parts,
                                         std::vector<std::pair<std::string, int>>& intAttributes,
                                         std::vector<std::pair<std::string, float>>& floatAttributes) {
    auto* d = static_cast<QLumoInstancePartsAttributeDetectorBase*>(base(handle));
    if (!d->initialized) return kNotInitialized;
    return guarded([&] {
        return d->DetectInstancePartsAttribute(image, width, height, stride, type, face, parts, intAttributes,
                                               floatAttributes);
    });
}

qLumoResult ConvertToEyeNoseMouse(void* handle, const std::vector<_QLumoPart>& parts, _QLumoENMParts& out) {
    auto* d = static_cast<QLumoInstancePartsDetectorBase*>(base(handle));
    if (!d->initialized) return kNotInitialized;
    // Conversion needs landmarks from a detection, so being initialised is not enough; the
    // detector's own flag must be set too.
    if (!d->partsReady) return kPartsNotReady;
    return d->ConvertToEyeNoseMouse(parts, out);
}

_QLumoFaceBox ConvertRect2FaceBox(const _QLumoRect& r) {
    _QLumoFaceBox box;
    box.x = r.xmin;
    box.y = r.ymin;
    // Corners become origin and size: xmin 10 and xmax 50 give x 10 and width 40. Only position
    // and size are assigned here, not the angle.
    box.width = r.xmax - r.xmin;
    box.height = r.ymax - r.ymin;
    return box;
}

}  // namespace qLumo
