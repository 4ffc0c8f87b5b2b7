#pragma once
// What the runtime's GLX contexts in an Xlib application's share group have in common: trapping
// the protocol errors of a refused request, making a context in the group, and the context
// current on the calling thread.
#include <X11/Xlib.h>
#include <epoxy/glx.h>

namespace vaxo::platform::gl::glx {

// A refused context request is an X protocol error, and Xlib's default handler ends the
// process: a trap records errors while it lives instead.
class XErrorTrap {
public:
    explicit XErrorTrap(Display* display);
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;
    // An error came since the trap was set or last asked.
    bool Failed();

private:
    Display* display_;
    int (*previous_)(Display*, XErrorEvent*) = nullptr;
};

// A context of `config` sharing `share`'s objects, core profile first; null when refused.
GLXContext CreateContext(Display* display, GLXFBConfig config, GLXContext share, int major, int minor);

struct Current {
    Display* display = nullptr;
    GLXDrawable draw = None;
    GLXDrawable read = None;
    GLXContext context = nullptr;
};

Current CurrentContext();
// Makes `current` current again on `display` (releasing when it held no context).
void Restore(Display* display, const Current& current);

}  // namespace vaxo::platform::gl::glx
