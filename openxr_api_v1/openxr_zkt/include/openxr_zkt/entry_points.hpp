/*
 * Fixes the binary layout through which an OpenXR loader and this runtime agree on versions before
 * other calls are made. The loader describes its accepted ranges in one record, and the other
 * carries the runtime's answer, including the function pointer from which further entry points are
 * looked up.
 */
#pragma once
// The loader's negotiation records and the negotiation export.
#include <cstddef>
#include <cstdint>

#include "openxr_zkt/function_table.hpp"

namespace vaxo::openxr {

inline constexpr std::uint32_t kLoaderInfoStructType = 1;
inline constexpr std::uint32_t kRuntimeRequestStructType = 3;
// Packed as major in the top 16 bits, minor in the next 16 and patch in the low 32, so 1.0.40 is
// 0x0001000000000028.
inline constexpr XrVersion kRuntimeApiVersion = XR_MAKE_VERSION(1, 0, 40);

struct XrNegotiateLoaderInfo {
    std::uint32_t structType;
    std::uint32_t structVersion;
    std::uint64_t structSize;
    std::uint32_t minInterfaceVersion;
    std::uint32_t maxInterfaceVersion;
    XrVersion minApiVersion;
    XrVersion maxApiVersion;
};
static_assert(sizeof(XrNegotiateLoaderInfo) == 40);
static_assert(offsetof(XrNegotiateLoaderInfo, minInterfaceVersion) == 16);
static_assert(offsetof(XrNegotiateLoaderInfo, minApiVersion) == 24);
static_assert(offsetof(XrNegotiateLoaderInfo, maxApiVersion) == 32);

struct XrNegotiateRuntimeRequest {
    std::uint32_t structType;
    std::uint32_t structVersion;
    std::uint64_t structSize;
    // Four bytes of padding follow, since the 64-bit version after it must start at offset 24, not
    // 20.
    std::uint32_t runtimeInterfaceVersion;
    XrVersion runtimeApiVersion;
    PFN_xrGetInstanceProcAddr getInstanceProcAddr;
};
static_assert(sizeof(XrNegotiateRuntimeRequest) == 40);
static_assert(offsetof(XrNegotiateRuntimeRequest, runtimeInterfaceVersion) == 16);
static_assert(offsetof(XrNegotiateRuntimeRequest, runtimeApiVersion) == 24);
static_assert(offsetof(XrNegotiateRuntimeRequest, getInstanceProcAddr) == 32);

}  // namespace vaxo::openxr

// C linkage keeps the name unmangled for lookup by string, and default visibility exports it even
// in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) XrResult xrNegotiateLoaderRuntimeInterface(
    const vaxo::openxr::XrNegotiateLoaderInfo* loaderInfo, vaxo::openxr::XrNegotiateRuntimeRequest* runtimeRequest);
