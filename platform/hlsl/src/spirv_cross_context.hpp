/*
 * Ties a SPIRV-Cross context to a scope. Destroying it frees the compilers, resource lists and
 * strings obtained through it, so they must not be used afterwards.
 */
#pragma once
// An owned SPIRV-Cross context and the reflected resources of one kind.
#include <spirv_cross_c.h>

#include <span>

namespace vaxo::platform::hlsl {

struct SpirvCrossContext {
    spvc_context handle = nullptr;
    SpirvCrossContext() { spvc_context_create(&handle); }
    ~SpirvCrossContext() { spvc_context_destroy(handle); }
    SpirvCrossContext(const SpirvCrossContext&) = delete;
    SpirvCrossContext& operator=(const SpirvCrossContext&) = delete;
};

// The span views memory owned by the context, and is empty if the query fails.
inline std::span<const spvc_reflected_resource> ReflectedResources(spvc_resources resources, spvc_resource_type type) {
    const spvc_reflected_resource* list = nullptr;
    std::size_t count = 0;
    spvc_resources_get_resource_list_for_type(resources, type, &list, &count);
    return {list, count};
}

}  // namespace vaxo::platform::hlsl
