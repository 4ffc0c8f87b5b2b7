/*
 * Selects and builds the compositor for a product id, and keeps the process-wide environment that
 * the three-argument factory passes on. The environment is replaced and copied out under one
 * mutex, so construction itself runs without the lock.
 */
#include <mutex>
#include <string_view>

#include "compositor/deviceless_compositor.hpp"
#include "compositor/garnet_compositor.hpp"
#include "compositor/lfd_compositor.hpp"
#include "compositor/wren_compositor.hpp"
#include "middleware/trace/trace_scope.hpp"

namespace vaxo::zorq::xr_compositor_if {
namespace {

std::mutex& EnvironmentMutex() {
    static std::mutex mutex;
    return mutex;
}

// Call only with EnvironmentMutex() held, since the returned reference is not protected by itself.
CompositorEnvironment& Environment() {
    static CompositorEnvironment environment;
    return environment;
}

}  // namespace

void InstallCompositorEnvironment(CompositorEnvironment environment) {
    std::lock_guard lock(EnvironmentMutex());
    Environment() = std::move(environment);
}

CompositorEnvironment InstalledCompositorEnvironment() {
    std::lock_guard lock(EnvironmentMutex());
    // The return value is copied before the lock is released, so the caller's copy is unaffected
    // by a later install.
    return Environment();
}

std::unique_ptr<XrCompositorIF> CreateXrCompositor(const char* installPath, const char* productId,
                                                   std::uint8_t clientKind) {
    // The environment is a temporary that ends with this statement, so a compositor must copy what
    // it keeps from the reference.
    return CreateXrCompositor(installPath, productId, clientKind, InstalledCompositorEnvironment());
}

std::unique_ptr<XrCompositorIF> CreateXrCompositor(const char* installPath, const char* productId,
                                                   std::uint8_t clientKind, const CompositorEnvironment& environment) {
    chrome_tracing_profiler::TraceScope scope("CreateXrCompositor");
    // Building a string_view from a null pointer is undefined, so null is replaced first.
    const std::string_view id = productId != nullptr ? productId : "";
    if (id == "MORV-A1") return std::make_unique<lfd_compositor::LfdCompositor>(installPath, clientKind, environment);
    if (id == "MORV-A2") return std::make_unique<garnet_compositor::GarnetCompositor>(installPath, environment);
    if (id == "MORV-B1")
        return std::make_unique<wren_compositor::WrenCompositor>(installPath, clientKind, environment);
    // An unknown id still gets a working object of this type, not null.
    return std::make_unique<deviceless_compositor::DevicelessCompositor>(installPath, environment);
}

}  // namespace vaxo::zorq::xr_compositor_if
