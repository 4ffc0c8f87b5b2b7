#pragma once
// The door of every OpenXR call: one virtual operation per offered function, in the order of
// the function table, with the name lookup and the extension switch that gates the two
// graphics-requirements functions.
#include <string>
#include <type_traits>

#include "openxr_zkt/function_table.hpp"

namespace vaxo::openxr {

template <class Pointer>
using FunctionOf = std::remove_pointer_t<Pointer>;

class OpenXrApi {
public:
    OpenXrApi() = default;
    OpenXrApi(const OpenXrApi&) = delete;
    OpenXrApi& operator=(const OpenXrApi&) = delete;
    virtual ~OpenXrApi() = default;

    virtual XrResult xrGetInstanceProcAddr(XrInstance instance, const char* name, PFN_xrVoidFunction* function);

#define VAXO_OPENXR_DECLARE_PURE(name, type, gate) virtual FunctionOf<type> name = 0;
    VAXO_OPENXR_OPERATIONS(VAXO_OPENXR_DECLARE_PURE)
#undef VAXO_OPENXR_DECLARE_PURE

    virtual void EnableExtension(std::string name);

    bool d3d11Enabled = false;
    bool d3d12Enabled = false;
    bool openglEnabled = false;  // XR_KHR_opengl_enable: Xlib GLX sessions
    bool eglEnabled = false;     // XR_MNDX_egl_enable: EGL sessions, with the OpenGL requirements call

    // Whether `gate` is open on this object.
    bool GateOpen(ExtensionGate gate) const;
};

}  // namespace vaxo::openxr
