#pragma once
// The one GL context of a benchmark program, current on the benchmark thread, so that a
// renderer's frames and the copy-pass baseline run on the same context and driver.
#include "platform/gl/gl_context.hpp"

namespace vaxo::bench {

inline void MakeBenchGlContextCurrent() {
    static const auto context = platform::gl::GlContext::CreateSurfaceless(4, 5);
    context->MakeCurrent();
}

}  // namespace vaxo::bench
