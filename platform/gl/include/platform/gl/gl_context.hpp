#pragma once
// An OpenGL core-profile context without a window (EGL surfaceless on Mesa), current on the
// thread that created it. GL calls themselves go through libepoxy in the callers.
#include <memory>
#include <string>

namespace vaxo::platform::gl {

class GlContext {
public:
    // Throws std::runtime_error naming the step that failed.
    static std::unique_ptr<GlContext> CreateSurfaceless(int major = 4, int minor = 5);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    void MakeCurrent();
    void ReleaseCurrent();

    // The EGL loader entry, display, config and context, for an application that hands its
    // context on.
    struct EglHandles {
        void* getProcAddress;
        void* display;
        void* config;
        void* context;
    };
    EglHandles Handles() const;

private:
    struct Impl;
    explicit GlContext(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vaxo::platform::gl
