// The loader's negotiation, the entry thunks and the function lookup.
#include <cstring>
#include <exception>
#include <type_traits>

#include "openxr_zkt/entry_points.hpp"
#include "openxr_zkt/openxr_runtime.hpp"

namespace vaxo::openxr {
namespace {

// Arguments that are no handle pass; a handle must name a live object of its type. With one
// instance and one session at a time, a live session, space, swapchain, action set or action is
// always a child of the live instance (and session): destroying a parent destroys its children.
template <class T>
bool ArgumentLive(OpenXrRuntime&, T) {
    return true;
}
bool ArgumentLive(OpenXrRuntime& runtime, XrInstance handle) { return runtime.Live(handle); }
bool ArgumentLive(OpenXrRuntime& runtime, XrSession handle) { return runtime.Live(handle); }
bool ArgumentLive(OpenXrRuntime& runtime, XrSpace handle) { return runtime.Live(handle); }
bool ArgumentLive(OpenXrRuntime& runtime, XrSwapchain handle) { return runtime.Live(handle); }
bool ArgumentLive(OpenXrRuntime& runtime, XrActionSet handle) { return runtime.Live(handle); }
bool ArgumentLive(OpenXrRuntime& runtime, XrAction handle) { return runtime.Live(handle); }

// xrGetInstanceProcAddr alone takes the null instance, for the functions callable before one.
template <auto Slot>
inline constexpr bool kTakesNullInstance = false;
template <>
inline constexpr bool kTakesNullInstance<&OpenXrApi::xrGetInstanceProcAddr> = true;

// A successful xrDestroyInstance also replaces the runtime object.
template <auto Slot>
inline constexpr bool kEndsRuntimeObject = false;
template <>
inline constexpr bool kEndsRuntimeObject<&OpenXrApi::xrDestroyInstance> = true;

template <auto Slot, class T>
bool SlotArgumentLive(OpenXrRuntime& runtime, T argument) {
    if constexpr (kTakesNullInstance<Slot> && std::is_same_v<T, XrInstance>) {
        if (argument == XR_NULL_HANDLE) return true;
    }
    return ArgumentLive(runtime, argument);
}

// One thunk per table entry: every handle argument is checked, then the process-wide runtime
// object's slot runs with the thunk's own arguments; a standard exception becomes
// XR_ERROR_RUNTIME_FAILURE.
template <auto Slot>
struct EntryThunk;

template <class... Args, XrResult (OpenXrApi::*Slot)(Args...)>
struct EntryThunk<Slot> {
    static XrResult XRAPI_CALL Call(Args... args) {
        try {
            OpenXrRuntime& runtime = OpenXrRuntime::GetInstance();
            if (!(SlotArgumentLive<Slot>(runtime, args) && ...)) return XR_ERROR_HANDLE_INVALID;
            const XrResult result = (static_cast<OpenXrApi&>(runtime).*Slot)(args...);
            if constexpr (kEndsRuntimeObject<Slot>) {
                if (result >= 0) OpenXrRuntime::ReleaseInstance();
            }
            return result;
        } catch (const std::exception&) {
            return XR_ERROR_RUNTIME_FAILURE;
        }
    }
};

// The thunks in the order of kFunctionNames.
#define VAXO_OPENXR_THUNK_ENTRY(name, type, gate) \
    reinterpret_cast<PFN_xrVoidFunction>(&EntryThunk<&OpenXrApi::name>::Call),
const PFN_xrVoidFunction kThunks[] = {VAXO_OPENXR_FUNCTIONS(VAXO_OPENXR_THUNK_ENTRY)};
#undef VAXO_OPENXR_THUNK_ENTRY
static_assert(std::size(kThunks) == std::size(kFunctionNames));

constexpr XrVersion kRequiredLoaderApiVersion = XR_MAKE_VERSION(1, 1, 40);

bool RecordHeaderIs(std::uint32_t type, std::uint32_t version, std::size_t size, std::uint32_t wantType) {
    return type == wantType && version == 1 && size == 40;
}

}  // namespace

bool OpenXrApi::GateOpen(ExtensionGate gate) const {
    switch (gate) {
        case ExtensionGate::None: return true;
        case ExtensionGate::D3D11: return d3d11Enabled;
        case ExtensionGate::D3D12: return d3d12Enabled;
        case ExtensionGate::OpenGL: return openglEnabled || eglEnabled;
    }
    return false;
}

XrResult OpenXrApi::xrGetInstanceProcAddr(XrInstance, const char* name, PFN_xrVoidFunction* function) {
    if (name == nullptr || function == nullptr) return XR_ERROR_FUNCTION_UNSUPPORTED;
    for (std::size_t i = 0; i < std::size(kFunctionNames); ++i) {
        if (!GateOpen(kFunctionNames[i].gate)) continue;
        if (std::strcmp(kFunctionNames[i].name, name) == 0) {
            *function = kThunks[i];
            return XR_SUCCESS;
        }
    }
    return XR_ERROR_FUNCTION_UNSUPPORTED;
}

void OpenXrApi::EnableExtension(std::string name) {
    if (name == "XR_KHR_D3D11_enable") d3d11Enabled = true;
    if (name == "XR_KHR_D3D12_enable") d3d12Enabled = true;
    if (name == "XR_KHR_opengl_enable") openglEnabled = true;
    if (name == "XR_MNDX_egl_enable") eglEnabled = true;
}

}  // namespace vaxo::openxr

using namespace vaxo::openxr;

XrResult xrNegotiateLoaderRuntimeInterface(const XrNegotiateLoaderInfo* loaderInfo,
                                           XrNegotiateRuntimeRequest* runtimeRequest) {
    if (loaderInfo == nullptr || runtimeRequest == nullptr) return XR_ERROR_INITIALIZATION_FAILED;
    if (!RecordHeaderIs(loaderInfo->structType, loaderInfo->structVersion, loaderInfo->structSize,
                        kLoaderInfoStructType)) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    if (!RecordHeaderIs(runtimeRequest->structType, runtimeRequest->structVersion, runtimeRequest->structSize,
                        kRuntimeRequestStructType)) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    if (loaderInfo->minInterfaceVersion > 1 || loaderInfo->maxInterfaceVersion != 1) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    if (loaderInfo->maxApiVersion < kRequiredLoaderApiVersion || loaderInfo->minApiVersion > kRequiredLoaderApiVersion) {
        return XR_ERROR_INITIALIZATION_FAILED;
    }
    runtimeRequest->runtimeInterfaceVersion = 1;
    runtimeRequest->runtimeApiVersion = kRuntimeApiVersion;
    runtimeRequest->getInstanceProcAddr = reinterpret_cast<PFN_xrGetInstanceProcAddr>(kThunks[0]);
    return XR_SUCCESS;
}
