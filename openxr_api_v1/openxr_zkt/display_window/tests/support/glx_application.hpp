#pragma once
// An Xlib OpenGL application on an X display, current on the calling thread, and a device in
// its share group as an OpenGL session makes one from the application's binding.
#include <memory>
#include <string>

#include "platform/d3d11/d3d11.hpp"
#include "platform/gl/shared_context.hpp"
#include "platform/window/glx_context.hpp"
#include "platform/window/native_window.hpp"

namespace vaxo::openxr::testing {

struct GlxApplication {
    // Throws std::runtime_error when the display or a GLX context cannot be had.
    explicit GlxApplication(const std::string& display) {
        platform::window::WindowCreateInfo info;
        info.displayName = display;
        info.title = "Xlib application";
        info.width = info.height = 32;
        info.openGl = true;
        window = platform::window::NativeWindow::Create(info);
        context = platform::window::GlxWindowContext::Create(*window);
    }
    platform::RefPtr<platform::d3d11::Device> SharedDevice() const {
        return platform::d3d11::CreateDevice(platform::gl::SharedContext::CreateGlx(
            {window->NativeDisplay(), window->NativeFramebufferConfig(), window->Handle(), context->NativeContext()}));
    }
    std::unique_ptr<platform::window::NativeWindow> window;
    std::unique_ptr<platform::window::GlxWindowContext> context;
};

}  // namespace vaxo::openxr::testing
