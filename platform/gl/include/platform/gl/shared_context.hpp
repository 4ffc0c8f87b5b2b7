#pragma once
// A GL context of the runtime's own in an application's share group: the textures it creates
// are the application's textures too, while the application's GL state (bindings, pack
// buffers, the current framebuffer) stays untouched by the runtime's work. It is made current
// only for a section of the runtime's GL work, on the calling thread, and the section gives
// the thread back the context that was current before it.
#include <cstdint>
#include <memory>

namespace vaxo::platform::gl {

// What an Xlib OpenGL application hands over: its display connection, the GLX FB config its
// context was made from, a drawable of that config, and the context.
struct GlxShareTarget {
    void* display = nullptr;
    void* fbConfig = nullptr;
    std::uint64_t drawable = 0;
    void* context = nullptr;
};

// What an EGL application hands over; the runtime's context is made current without a surface.
struct EglShareTarget {
    void* display = nullptr;
    void* config = nullptr;
    void* context = nullptr;
};

// Shows a share group's drawing in one X window. Where the window's configuration fits the
// share group's context, that context draws straight into the window's back buffer and a
// present only swaps; elsewhere a context of the presenter's own copies a texture into the
// window. Nothing goes through the CPU either way.
class WindowPresenter {
public:
    virtual ~WindowPresenter() = default;
    // With the share group's context current on the calling thread: makes it current on the
    // window, so that framebuffer 0 is the window's back buffer (rows from the bottom, as GL
    // counts them). False where the window's configuration does not fit the context; nothing
    // is changed then.
    virtual bool BindWindowFramebuffer() = 0;
    // Shows what was drawn into the back buffer, with the share group's context current.
    virtual bool SwapDrawn() = 0;
    // Waits for the GL work of the context current on the calling thread (the one that wrote
    // the texture), copies `width` x `height` texels of `texture` (row 0 at the top) to the
    // window's top-left corner and swaps. The calling thread's context is current again after.
    // False when the windowing layer refuses (the window is gone, for one).
    virtual bool Present(std::uint32_t texture, std::uint32_t width, std::uint32_t height) = 0;
};

class SharedContext {
public:
    // Both throw std::runtime_error naming the step that failed; neither changes what is
    // current on the calling thread.
    static std::unique_ptr<SharedContext> CreateGlx(const GlxShareTarget& target, int major = 4, int minor = 5);
    static std::unique_ptr<SharedContext> CreateEgl(const EglShareTarget& target, int major = 4, int minor = 5);
    virtual ~SharedContext() = default;

    // Orders this context's next commands after the GL work of the context current on the
    // calling thread (the application's rendering into shared textures: fenced and waited on
    // by the GPU where that context is the application's, finished otherwise), remembers it
    // and makes this context current. False when the windowing layer refuses.
    virtual bool Enter() = 0;
    // Makes the remembered context current again.
    virtual void Leave() = 0;
    // A presenter into X window `window`, on the same connection as this context; null when
    // this context's display cannot draw into windows (a surfaceless one) or into that one.
    virtual std::unique_ptr<WindowPresenter> OpenWindowPresenter(std::uintptr_t) { return nullptr; }
};

// One section of the runtime's GL work; `entered` tells whether the context is current.
class SharedContextSection {
public:
    explicit SharedContextSection(SharedContext& context) : context_(context), entered(context.Enter()) {}
    ~SharedContextSection() {
        if (entered) context_.Leave();
    }
    SharedContextSection(const SharedContextSection&) = delete;
    SharedContextSection& operator=(const SharedContextSection&) = delete;

private:
    SharedContext& context_;

public:
    const bool entered;
};

}  // namespace vaxo::platform::gl
