// A GLX context on a window created for OpenGL, with swap control where the server has it.
#include "platform/window/glx_context.hpp"

#include <dlfcn.h>
#include <epoxy/glx.h>
#include <link.h>

#include <cstring>
#include <stdexcept>

#include "platform/window/native_window.hpp"

namespace vaxo::platform::window {
namespace {

// The GL driver that a context loaded stays loaded: opening the panel again would otherwise
// load the whole driver again, and the driver keeps process-wide state that it does not free.
int PinDriver(dl_phdr_info* info, std::size_t, void*) {
    const char* name = info->dlpi_name;
    if (name != nullptr && std::strstr(name, "/dri/") != nullptr && std::strstr(name, "_dri.so") != nullptr) {
        // RTLD_NOLOAD loads nothing: it only finds the library already mapped, and RTLD_NODELETE
        // then keeps it mapped through later dlclose calls.
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    // A non-zero result would stop dl_iterate_phdr before it reaches the remaining libraries.
    return 0;
}

// Draws through the window's own display connection and does not own it, so the connection must
// still be open when the destructor runs.
class X11GlxContext final : public GlxWindowContext {
public:
    explicit X11GlxContext(NativeWindow& window)
        : display_(static_cast<Display*>(window.NativeDisplay())), window_(GLXDrawable(window.Handle())) {
        auto config = static_cast<GLXFBConfig>(window.NativeFramebufferConfig());
        if (display_ == nullptr || config == nullptr) throw std::runtime_error("the window was not made for OpenGL");
        // Asks for a 3.3 core profile first. If the extension is absent or the request yields no
        // context, the plain GLX call below takes whatever version the driver gives.
        if (epoxy_has_glx_extension(display_, DefaultScreen(display_), "GLX_ARB_create_context_profile")) {
            const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                                      GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
            context_ = glXCreateContextAttribsARB(display_, config, nullptr, True, attributes);
        }
        if (context_ == nullptr) context_ = glXCreateNewContext(display_, config, GLX_RGBA_TYPE, nullptr, True);
        if (context_ == nullptr) throw std::runtime_error("glXCreateContext failed");
        MakeCurrent();
        // Runs after the context has been created and made current, so that the driver's library
        // is already mapped and the walk can find it.
        dl_iterate_phdr(PinDriver, nullptr);
    }
    ~X11GlxContext() override {
        // A context that is still current is not destroyed until it is released, so it is released
        // first.
        glXMakeCurrent(display_, None, nullptr);
        glXDestroyContext(display_, context_);
    }

    void MakeCurrent() override {
        if (!glXMakeCurrent(display_, window_, context_)) throw std::runtime_error("glXMakeCurrent failed");
    }

    void SwapBuffers(int interval) override {
        // The interval is sent only when it changes. Starting from -1, calls with 1, 1, 0 set it
        // on the first and third.
        if (interval != interval_ &&
            epoxy_has_glx_extension(display_, DefaultScreen(display_), "GLX_EXT_swap_control")) {
            glXSwapIntervalEXT(display_, window_, interval);
            interval_ = interval;
        }
        glXSwapBuffers(display_, window_);
    }

    void* NativeContext() const override { return context_; }

private:
    Display* display_;
    GLXDrawable window_;
    GLXContext context_ = nullptr;
    int interval_ = -1;
};

}  // namespace

std::unique_ptr<GlxWindowContext> GlxWindowContext::Create(NativeWindow& window) {
    return std::make_unique<X11GlxContext>(window);
}

}  // namespace vaxo::platform::window
