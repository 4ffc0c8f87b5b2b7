#include "glx_window_presenter.hpp"

#include <epoxy/gl.h>

namespace vaxo::platform::gl::glx {
namespace {

class GlxWindowPresenter final : public WindowPresenter {
public:
    GlxWindowPresenter(Display* display, GLXWindow window, GLXContext share, GLXContext context, int windowHeight)
        : display_(display), window_(window), share_(share), context_(context), windowHeight_(windowHeight) {}
    // The read framebuffer goes with the context.
    ~GlxWindowPresenter() override {
        const GLXContext current = glXGetCurrentContext();
        if ((current == context_ || current == share_) && glXGetCurrentDrawable() == window_) {
            glXMakeContextCurrent(display_, None, None, nullptr);
        }
        glXDestroyContext(display_, context_);
        glXDestroyWindow(display_, window_);
    }

    bool BindWindowFramebuffer() override {
        if (glXGetCurrentContext() != share_ || fitsShare_ == Fit::No) return false;
        if (glXGetCurrentDrawable() == window_) return true;
        if (fitsShare_ == Fit::Yes) return glXMakeContextCurrent(display_, window_, window_, share_);
        // A window whose configuration does not fit the context is a protocol error, asked once.
        const Current previous = CurrentContext();
        XErrorTrap trap(display_);
        const bool bound = glXMakeContextCurrent(display_, window_, window_, share_) && !trap.Failed();
        fitsShare_ = bound ? Fit::Yes : Fit::No;
        if (!bound) Restore(display_, previous);
        return bound;
    }

    bool SwapDrawn() override {
        if (!BindWindowFramebuffer()) return false;
        glXSwapBuffers(display_, window_);
        // Shown now, not when the application next talks to the server.
        XFlush(display_);
        return true;
    }

    bool Present(std::uint32_t texture, std::uint32_t width, std::uint32_t height) override {
        const Current previous = CurrentContext();
        // The writer's commands are fenced rather than finished: the copy waits on the GPU.
        GLsync written = nullptr;
        if (previous.context != nullptr) {
            written = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
            glFlush();
        }
        const bool current = glXMakeContextCurrent(display_, window_, window_, context_);
        if (current) {
            if (written != nullptr) glWaitSync(written, 0, GL_TIMEOUT_IGNORED);
            if (framebuffer_ == 0) glGenFramebuffers(1, &framebuffer_);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            // GL counts the window's rows from the bottom: the blit turns the texture over.
            const auto w = GLint(width), h = GLint(height);
            glBlitFramebuffer(0, 0, w, h, 0, windowHeight_, w, windowHeight_ - h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            // Detached, so that the texture's owner may delete it at any time.
            glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
            glXSwapBuffers(display_, window_);
            XFlush(display_);
        }
        Restore(display_, previous);
        if (written != nullptr) glDeleteSync(written);
        return current;
    }

private:
    enum class Fit { Unknown, Yes, No };
    Display* display_;
    // A GLX window, unlike the bare X window, keeps its back buffer while no context is current
    // on it: the frame is drawn in several sections of the device's work.
    GLXWindow window_;
    GLXContext share_, context_;
    int windowHeight_;
    Fit fitsShare_ = Fit::Unknown;
    GLuint framebuffer_ = 0;
};

// A window-capable RGBA configuration of the visual, double-buffered where there is one.
GLXFBConfig ConfigForVisual(Display* display, int screen, VisualID visual) {
    int count = 0;
    GLXFBConfig* configs = glXGetFBConfigs(display, screen, &count);
    GLXFBConfig chosen = nullptr;
    bool chosenDouble = false;
    for (int i = 0; i < count && !chosenDouble; ++i) {
        int id = 0, drawables = 0, render = 0, doubleBuffer = 0;
        glXGetFBConfigAttrib(display, configs[i], GLX_VISUAL_ID, &id);
        glXGetFBConfigAttrib(display, configs[i], GLX_DRAWABLE_TYPE, &drawables);
        glXGetFBConfigAttrib(display, configs[i], GLX_RENDER_TYPE, &render);
        glXGetFBConfigAttrib(display, configs[i], GLX_DOUBLEBUFFER, &doubleBuffer);
        if (VisualID(id) != visual || !(drawables & GLX_WINDOW_BIT) || !(render & GLX_RGBA_BIT)) continue;
        if (chosen == nullptr || doubleBuffer) {
            chosen = configs[i];
            chosenDouble = doubleBuffer != 0;
        }
    }
    if (configs != nullptr) XFree(configs);
    return chosen;
}

}  // namespace

std::unique_ptr<WindowPresenter> OpenWindowPresenter(Display* display, GLXContext share, std::uintptr_t window,
                                                     int major, int minor) {
    XWindowAttributes attributes{};
    {
        XErrorTrap trap(display);
        if (!XGetWindowAttributes(display, Window(window), &attributes) || trap.Failed()) return nullptr;
    }
    const GLXFBConfig config =
        ConfigForVisual(display, XScreenNumberOfScreen(attributes.screen), XVisualIDFromVisual(attributes.visual));
    if (config == nullptr) return nullptr;
    GLXContext context = CreateContext(display, config, share, major, minor);
    if (context == nullptr) return nullptr;
    XErrorTrap trap(display);
    const GLXWindow drawable = glXCreateWindow(display, config, Window(window), nullptr);
    if (trap.Failed() || drawable == None) {
        glXDestroyContext(display, context);
        return nullptr;
    }
    return std::make_unique<GlxWindowPresenter>(display, drawable, share, context, attributes.height);
}

}  // namespace vaxo::platform::gl::glx
