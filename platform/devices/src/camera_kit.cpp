// The kit createSystem() makes: Aravis, or the one a test put in its place.
#include "platform/devices/camera_kit.hpp"

#include "aravis_camera_kit.hpp"

#include <atomic>

namespace vaxo::platform::camera_kit {
namespace {

std::atomic<SystemFactory> g_factory{nullptr};

}  // namespace

void setSystemFactory(SystemFactory factory) { g_factory.store(factory); }

std::unique_ptr<System> createSystem() {
    const SystemFactory factory = g_factory.load();
    return factory != nullptr ? factory() : createAravisSystem();
}

}  // namespace vaxo::platform::camera_kit
