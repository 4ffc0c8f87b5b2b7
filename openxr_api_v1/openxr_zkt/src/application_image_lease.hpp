#pragma once
// Keeps the application's released GL images with the runtime while a layer reads them: the
// images are unlocked for the runtime on construction and locked for the application again
// however the layer path ends.
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "openxr_zkt/gl_interop.hpp"

namespace vaxo::openxr {

class ApplicationImageLease {
public:
    ApplicationImageLease(GraphicsState& graphics, std::vector<std::uint32_t> glNames)
        : graphics_(graphics), names_(std::move(glNames)) {
        if (names_.empty()) return;
        std::lock_guard lock(graphics_.glMutex);
        UnlockForRuntime(graphics_, names_);
    }
    ~ApplicationImageLease() {
        if (names_.empty()) return;
        std::lock_guard lock(graphics_.glMutex);
        LockForApplication(graphics_, names_);
    }
    ApplicationImageLease(const ApplicationImageLease&) = delete;
    ApplicationImageLease& operator=(const ApplicationImageLease&) = delete;

private:
    GraphicsState& graphics_;
    std::vector<std::uint32_t> names_;
};

}  // namespace vaxo::openxr
