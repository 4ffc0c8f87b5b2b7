#pragma once
// A presenter into an X window through a GLX context in a share group.
#include <cstdint>
#include <memory>

#include "glx_share.hpp"
#include "platform/gl/shared_context.hpp"

namespace vaxo::platform::gl::glx {

// Null when `window` is not a window of `display`'s server or no GLX configuration there
// draws into its visual.
std::unique_ptr<WindowPresenter> OpenWindowPresenter(Display* display, GLXContext share, std::uintptr_t window,
                                                     int major, int minor);

}  // namespace vaxo::platform::gl::glx
